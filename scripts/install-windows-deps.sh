#!/bin/sh
# Installs what the Windows cross-build needs and builds the libraries
# Framsel.exe links, static, for x86_64-w64-mingw32:
#   - the MinGW-w64 cross tools, wine to run the tests, nasm for
#     libjpeg-turbo's SIMD code, zip and groff for the release archive,
#     as Debian packages (only the missing ones);
#   - zlib, libjpeg-turbo and libtiff (with JPEG and Deflate, nothing else)
#     from Debian's source packages, the versions the Linux build uses,
#     and GoogleTest from Debian's googletest package (/usr/src/googletest),
#     into build/windows-deps/prefix (FRAMSEL_WINDOWS_DEPS names another
#     folder for build/windows-deps).
# The source packages come through a private sources list with deb-src lines
# made from the system's Debian lines; the system's lists are not touched.
# Once the prefix is complete, a second run only checks it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
deps=${FRAMSEL_WINDOWS_DEPS:-$root/build/windows-deps}
prefix=$deps/prefix
toolchain=$root/cmake/toolchain-mingw64.cmake
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi

PACKAGES="
  cmake make dpkg-dev
  mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 nasm googletest zip groff-base
"

# With the packages' recommendations: the set the cross-build and its tests
# under wine were tried with.
"$root/scripts/apt-install.sh" --recommends $PACKAGES

# The stamp holds this script's and the toolchain file's checksums and the
# versions of the Linux build's libraries: a changed recipe, or a Debian
# update of a library, builds the prefix again.
recipe=$({
  cat "$0" "$toolchain" "$root/cmake/modules/FindTIFF.cmake"
  dpkg-query -W -f='${Package} ${Version}\n' zlib1g libjpeg62-turbo libtiff6 googletest 2>/dev/null || true
} | sha256sum | cut -d' ' -f1)
stamp=$prefix/.complete
# The wine prefix the tests run in, made now rather than by the first test
# program the build lists (about ten seconds).
"$root/cmake/wine-run.sh" --init

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
  echo "windows dependencies: up to date in $prefix"
  exit 0
fi
rm -rf "$prefix" "$deps/build"
mkdir -p "$prefix" "$deps/build" "$deps/src"

# --- the source packages -------------------------------------------------

# deb-src lines for the system's Debian archives, in the one-line format:
# from sources.list's "deb" lines and from the deb822 stanzas of
# sources.list.d/*.sources whose types include deb (the same URIs, suites,
# components and key).
deb_src_lines() {
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\{1,\}/deb-src /p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "" && suites != "" && enabled != "no") {
          opt = (key != "") ? "[signed-by=" key "] " : ""
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            print "deb-src " opt u[i] " " s[j] " " comps
        }
        types = uris = suites = comps = key = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        field = tolower($1); sub(/:$/, "", field)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        if (field == "types") types = value
        else if (field == "uris") uris = value
        else if (field == "suites") suites = value
        else if (field == "components") comps = value
        else if (field == "signed-by") key = value
        else if (field == "enabled") enabled = tolower(value)
      }
      END { flush() }
    ' "$f"
  done
}

# Only Debian's own archives: a third-party repository may have no sources.
apt_dir=$deps/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
# The indexes are read again once in each run that fetches a source.
rm -f "$apt_dir/updated"
deb_src_lines | grep -E '^deb-src (\[[^]]*\] )?[a-z+]+://[^ ]*debian' | sort -u >"$apt_dir/sources.list"
if [ ! -s "$apt_dir/sources.list" ]; then
  echo "no Debian archive in /etc/apt/sources.list or /etc/apt/sources.list.d/" >&2
  exit 1
fi
APT_OPTS="-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache
  -o APT::Sandbox::User=root -q"

# source_tree SOURCE BINARY: the source package unpacked in $deps/src,
# Debian's patches applied, at the version of the installed BINARY package
# while the archive has it (the newest otherwise); the folder is printed.
# A tree of another version than the installed one is fetched again.
source_tree() {
  wanted=$(dpkg-query -W -f='${source:Version}' "$2" 2>/dev/null || true)
  have=$(cat "$deps/src/$1.version" 2>/dev/null || true)
  found=$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | sort | tail -n 1)
  if [ -z "$found" ] || { [ -n "$wanted" ] && [ "$wanted" != "$have" ]; }; then
    rm -rf "$deps/src/$1-"* "$deps/src/$1_"* "$deps/src/$1.version"
    if [ ! -f "$apt_dir/updated" ]; then
      apt-get $APT_OPTS update >&2
      touch "$apt_dir/updated"
    fi
    if [ -z "$wanted" ] || ! (cd "$deps/src" && apt-get $APT_OPTS source --only-source "$1=$wanted" >&2); then
      (cd "$deps/src" && apt-get $APT_OPTS source --only-source "$1" >&2)
    fi
    found=$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | sort | tail -n 1)
    [ -n "$found" ] || { echo "apt-get source $1 unpacked nothing" >&2; exit 1; }
    dpkg-parsechangelog -l "$found/debian/changelog" -SVersion >"$deps/src/$1.version"
  fi
  echo "$found"
}

zlib_src=$(source_tree zlib zlib1g)
jpeg_src=$(source_tree libjpeg-turbo libjpeg62-turbo)
tiff_src=$(source_tree tiff libtiff6)

# --- the builds ----------------------------------------------------------

# A source package is built at the time of its newest changelog entry, as
# Debian builds it: libjpeg-turbo writes the build date into its tools.
cmake_build() {
  name=$1 src=$2
  shift 2
  if [ -f "$src/debian/changelog" ]; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -STimestamp)
    export SOURCE_DATE_EPOCH
  else
    unset SOURCE_DATE_EPOCH
  fi
  cmake -S "$src" -B "$deps/build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DFRAMSEL_WINDOWS_PREFIX="$prefix" -DFRAMSEL_WINDOWS_DEPS_BUILD=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" >"$deps/build/$name.log"
  cmake --build "$deps/build/$name" -j "$jobs" >>"$deps/build/$name.log"
  cmake --install "$deps/build/$name" >>"$deps/build/$name.log"
}

# zlib's CMake build makes a DLL with its import library beside the
# archive, and FindZLIB would take the import library first: only the
# archive is built and installed, under its usual name.
echo "windows dependencies: zlib ($zlib_src)"
cmake -S "$zlib_src" -B "$deps/build/zlib" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DFRAMSEL_WINDOWS_PREFIX="$prefix" -DFRAMSEL_WINDOWS_DEPS_BUILD=ON -DCMAKE_BUILD_TYPE=Release -Wno-deprecated >"$deps/build/zlib.log"
cmake --build "$deps/build/zlib" --target zlibstatic -j "$jobs" >>"$deps/build/zlib.log"
mkdir -p "$prefix/include" "$prefix/lib"
cp "$zlib_src/zlib.h" "$deps/build/zlib/zconf.h" "$prefix/include/"
cp "$deps/build/zlib/libzlibstatic.a" "$prefix/lib/libz.a"

echo "windows dependencies: libjpeg-turbo ($jpeg_src)"
cmake_build libjpeg-turbo "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DREQUIRE_SIMD=ON
# nasm names each object's source in a symbol, by its path in this tree:
# without the symbols, the library is the same wherever the tree is.
x86_64-w64-mingw32-strip -g "$prefix/lib/libjpeg.a"

echo "windows dependencies: libtiff ($tiff_src)"
cmake_build tiff "$tiff_src" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
  -Dtiff-docs=OFF -Dcxx=OFF -Djpeg=ON -Dzlib=ON -Djpeg12=OFF -Dzstd=OFF -Dlzma=OFF \
  -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF -Dtiff-opengl=OFF

echo "windows dependencies: googletest (/usr/src/googletest)"
cmake_build googletest /usr/src/googletest -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON

echo "$recipe" >"$stamp"
echo "windows dependencies: complete in $prefix"

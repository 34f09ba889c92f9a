#!/bin/sh
# cmake --install puts the binary, the manual and the documents in place.
# cpack -G DEB makes a package that lintian passes without an error or a
# warning, that depends on the libjpeg runtime, whose version is the one the
# banner and the manual show, whose binary clips the sample picture, and
# that comes out byte for byte the same when the commit is built again in
# another folder and packed again later.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
scratch=$(mktemp -d)
# The second build and lintian take seconds each: they run beside the
# checks, and are waited for where their results are needed.
again_pid=
lintian_pid=
trap 'for pid in $again_pid $lintian_pid; do kill "$pid" 2>/dev/null; done; rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"

# pack BUILD_DIR OUT_DIR: prints the .deb's name
pack() {
  mkdir -p "$2"
  (cd "$2" && cpack -G DEB --config "$1/CPackConfig.cmake" -B "$2" >/dev/null)
  ls "$2"/*.deb
}

# The same commit built in another folder, with the same build type and
# compiler, and packed again: compared with the package below at the end.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
( cmake -S "$src" -B "$scratch/again" -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE="$(cache_value CMAKE_BUILD_TYPE)" \
    -DCMAKE_CXX_COMPILER="$(cache_value CMAKE_CXX_COMPILER)" \
    -DCMAKE_CXX_FLAGS="$(cache_value CMAKE_CXX_FLAGS)" &&
  cmake --build "$scratch/again" -j 4 &&
  pack "$scratch/again" "$scratch/pkg-again" ) >"$scratch/again.log" 2>&1 &
again_pid=$!

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/Framsel share/man/man1/Framsel.1.gz share/doc/framsel/changelog.gz \
         share/doc/framsel/copyright; do
  [ -f "$scratch/prefix/$f" ] || fail "cmake --install made no $f"
done

deb=$(pack "$build" "$scratch/pkg") || fail "no .deb made"

( status=0
  lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 || status=$?
  echo "$status" >"$scratch/lintian.status" ) &
lintian_pid=$!

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q 'libjpeg62-turbo' || fail "the package does not depend on libjpeg"

dpkg -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin/Framsel
page=$scratch/root/usr/share/man/man1/Framsel.1.gz
[ -f "$page" ] || fail "the package has no manual page"

# One version: the banner's, the manual's and the package's.
version=$(dpkg-deb -f "$deb" Version)
banner=$("$bin" 2>&1 >/dev/null | head -n 1) || true
[ "$banner" = "Framsel Version $version" ] || fail "banner '$banner', package $version"
gzip -dc "$page" | head -n 1 | grep -q -F "\"Framsel $version\"" ||
  fail "the manual's title line does not name $version"

for path in "$build" "$src"; do
  ! grep -q -a -F "$path" "$bin" || fail "the packaged binary holds the path $path"
  ! gzip -dc "$page" | grep -q -F "$path" || fail "the manual page holds the path $path"
done

status=0
"$bin" "$src/samples/sample.raw" "$scratch/clip.raw" /H10 /V8 \
  >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || fail "installed binary answered $status: $(cat "$scratch/err")"
grep -q "Done $scratch/clip.raw" "$scratch/out" || fail "no Done line"
# 10 x 8 x 3 planes plus the 4-byte trailer
[ "$(stat -c %s "$scratch/clip.raw")" -eq 244 ] || fail "wrong clip size"

# Every entry carries the last commit's time, whenever the files were built.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time >"$scratch/list"
! grep -v -F "$stamp" "$scratch/list" || fail "entries above are not dated $stamp"

# The second build's package: the same bytes.
status=0
wait "$again_pid" || status=$?
again_pid=
if [ "$status" -ne 0 ]; then
  cat "$scratch/again.log"
  fail "no second .deb made"
fi
again=$(ls "$scratch/pkg-again"/*.deb)
if ! cmp "$deb" "$again"; then
  dpkg -x "$again" "$scratch/root-again"
  diff -r "$scratch/root" "$scratch/root-again" || true
  fail "two builds of one commit give different packages"
fi

wait "$lintian_pid"
lintian_pid=
if grep -E '^[EW]: ' "$scratch/lintian" || [ "$(cat "$scratch/lintian.status")" -ne 0 ]; then
  cat "$scratch/lintian"
  fail "lintian rejects the package"
fi
echo "package ok"

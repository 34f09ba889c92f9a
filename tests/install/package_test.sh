#!/bin/sh
# cmake --install puts the binary and the manual in place; cpack -G DEB
# makes a package that depends on the libjpeg runtime, and the binary
# unpacked from it clips the sample picture.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ -x "$scratch/prefix/bin/Framsel" ] || fail "no bin/Framsel"
[ -f "$scratch/prefix/share/man/man1/Framsel.1" ] || fail "no share/man/man1/Framsel.1"

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb) || fail "no .deb made"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q 'libjpeg62-turbo' || fail "the package does not depend on libjpeg"

dpkg -x "$deb" "$scratch/root"
[ -f "$scratch/root/usr/share/man/man1/Framsel.1" ] || fail "the package has no manual page"
status=0
"$scratch/root/usr/bin/Framsel" "$src/samples/sample.raw" "$scratch/clip.raw" /H10 /V8 \
  >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || fail "installed binary answered $status: $(cat "$scratch/err")"
grep -q "Done $scratch/clip.raw" "$scratch/out" || fail "no Done line"
# 10 x 8 x 3 planes plus the 4-byte trailer
[ "$(stat -c %s "$scratch/clip.raw")" -eq 244 ] || fail "wrong clip size"
echo "package ok"

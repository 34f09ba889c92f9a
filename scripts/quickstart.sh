#!/bin/sh
# Installs what building needs (not the test tools), builds the release
# binary in build/quickstart and clips the sample picture shipped in
# samples/ into a BMP file. The tests build apart, in build/default.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh build
cmake -S . -B build/quickstart -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/quickstart --target Framsel -j "$(nproc)"
mkdir -p build/sample
# Framsel exits with 1 after a successful save.
status=0
./build/quickstart/Framsel samples/sample.raw build/sample/clip.bmp /H48 /V32 || status=$?
if [ "$status" -ne 1 ]; then
  echo "the sample clip failed" >&2
  exit 1
fi
echo
echo "The centred 48 x 32 clip of samples/sample.raw is in $root/build/sample/clip.bmp"

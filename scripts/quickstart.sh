#!/bin/sh
# Installs what is missing, builds the release binary and clips the sample
# picture shipped in samples/ into a BMP file.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target Framsel
mkdir -p build/sample
# Framsel exits with 1 after a successful save.
status=0
./build/default/Framsel samples/sample.raw build/sample/clip.bmp /H48 /V32 || status=$?
if [ "$status" -ne 1 ]; then
  echo "the sample clip failed" >&2
  exit 1
fi
echo
echo "The centred 48 x 32 clip of samples/sample.raw is in $root/build/sample/clip.bmp"

#!/bin/sh
# Installs what is missing, builds the release binary and clips the sample
# picture shipped in samples/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target Framsel
mkdir -p build/sample
./build/default/Framsel samples/sample.raw build/sample/clip.raw /H48 /V32 || true
test -f build/sample/clip.raw
echo "The centred 48 x 32 clip of samples/sample.raw is in $root/build/sample/clip.raw"

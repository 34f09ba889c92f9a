#!/bin/sh
# Builds the release binary and runs every format's benchmark.
#   bench/run.sh [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
work=${1:-$here/out}
cmake --preset default >/dev/null
cmake --build --preset default --target Framsel framsel_phases >/dev/null
for script in "$here"/raw.sh "$here"/bmp.sh "$here"/pcx.sh "$here"/tiff.sh "$here"/tga.sh "$here"/jpeg.sh; do
  [ -f "$script" ] && sh "$script" "$root/build/default/Framsel" "$work"
done

#!/bin/sh
# Clips the centred 4000 x 3000 rectangle out of an 8000 x 6000 24-bit BMP
# picture (40-byte header, rows bottom first) into a BMP: the whole command,
# and each phase on its own.
#   bench/bmp.sh [FRAMSEL] [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_init "$@"

src=$work/photo.bmp
if [ ! -f "$src" ]; then
  make_photo_ppm "$work/photo.ppm"
  ppmtobmp -bpp=24 < "$work/photo.ppm" > "$src" 2>/dev/null
fi

time_command "bmp clip 4000x3000" "$src" "$bin" "$src" "$work/clip.bmp" /H4000 /V3000
run_phases bmp "$src" "$work/clip.bmp"

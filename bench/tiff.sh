#!/bin/sh
# Clips the centred 4000 x 3000 rectangle out of an 8000 x 6000 uncompressed
# RGB TIFF (many strips, as most programs write it) into a TIFF: the whole
# command, and each phase on its own.
#   bench/tiff.sh [FRAMSEL] [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_init "$@"

src=$work/photo.tif
if [ ! -f "$src" ]; then
  make_photo_ppm "$work/photo.ppm"
  pnmtotiff -truecolor -none < "$work/photo.ppm" > "$src"
fi

time_command "tiff clip 4000x3000" "$src" "$bin" "$src" "$work/clip.tif" /H4000 /V3000
run_phases tiff "$src" "$work/clip.tif"

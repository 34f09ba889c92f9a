#!/bin/sh
# Clips the centred 4000 x 3000 rectangle out of an 8000 x 6000 24-bit TGA
# picture (stored bottom row first, as most programs write it) into a TGA:
# the whole command, and each phase on its own.
#   bench/tga.sh [FRAMSEL] [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_init "$@"

src=$work/photo.tga
if [ ! -f "$src" ]; then
  make_photo_ppm "$work/photo.ppm"
  ppmtotga -rgb -norle < "$work/photo.ppm" > "$src"
fi

time_command "tga clip 4000x3000" "$src" "$bin" "$src" "$work/clip.tga" /H4000 /V3000
run_phases tga "$src" "$work/clip.tga"

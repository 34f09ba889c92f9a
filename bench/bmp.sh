#!/bin/sh
# Clips the centred 4000 x 3000 rectangle out of an 8000 x 6000 24-bit BMP
# picture (40-byte header, rows bottom first) into a BMP: the whole command,
# and each phase on its own.
#   bench/bmp.sh [FRAMSEL] [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/default/Framsel}
work=${2:-$here/out}
phases=$(dirname "$bin")/framsel_phases
mkdir -p "$work"
. "$here/lib.sh"

src=$work/photo.bmp
if [ ! -f "$src" ]; then
  make_photo_ppm "$work/photo.ppm"
  ppmtobmp -bpp=24 < "$work/photo.ppm" > "$src" 2>/dev/null
fi

time_command "bmp clip 4000x3000" "$src" "$bin" "$src" "$work/clip.bmp" /H4000 /V3000
if [ -x "$phases" ]; then
  "$phases" "$src" "$work/clip.bmp" 4000 3000 5 2>&1 >/dev/null | sed 's/^/bmp /'
fi

#!/bin/sh
# Clips the centred 4000 x 3000 rectangle out of an 8000 x 6000 raw planes
# picture: the whole command, and each phase on its own.
#   bench/raw.sh [FRAMSEL] [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_init "$@"

src=$work/photo.raw
if [ ! -f "$src" ]; then
  # Three planes of a smooth picture with noise, then the 16-bit trailer.
  make_photo_ppm "$work/photo.ppm"
  python3 - "$work/photo.ppm" "$src" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
# P6 header: "P6\n8000 6000\n255\n"
parts = data.split(b'\n', 3)
w, h = map(int, parts[1].split())
px = parts[3]
with open(sys.argv[2], 'wb') as f:
    for c in range(3):
        f.write(px[c::3])
    f.write(w.to_bytes(2, 'little') + h.to_bytes(2, 'little'))
PY
fi

time_command "raw clip 4000x3000" "$src" "$bin" "$src" "$work/clip.raw" /H4000 /V3000
run_phases raw "$src" "$work/clip.raw"

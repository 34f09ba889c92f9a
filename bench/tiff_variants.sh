#!/bin/sh
# Time and peak memory of the TIFF variants read through libtiff: an
# 8000 x 6000 picture as LZW with predictor (strips of 16 rows), Deflate,
# LZW tiles of 256 x 256 and one LZW strip, clipped to its centred quarter
# and saved whole, beside `vips crop` and `convert -crop` of the same file;
# then headers that declare 65535 x 65535 pixels in a file of under 200
# bytes (one strip, a strip a row, a strip byte count of 4 GiB), clipped
# small. Prints one line a run: seconds (median of RUNS, default 5) and
# peak RSS in KiB.
#
#   bench/tiff_variants.sh [FRAMSEL] [WORKDIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../build/default/Framsel}")
work=${2:-$here/out/tiff_variants}
runs=${RUNS:-5}
mkdir -p "$work"
cd "$work"

if [ ! -f lzw.tif ]; then
  /usr/bin/python3 - <<'EOF'
w, h = 8000, 6000
with open("big.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        f.write(bytes(((x * 7 + y * 3) ^ (x * y >> 9)) & 255 for x in range(w * 3)))
EOF
  pnmtotiff -lzw -rowsperstrip 6000 big.ppm > one_strip.tif 2>/dev/null
  tiffcp -c lzw:2 -r 16 one_strip.tif lzw.tif
  tiffcp -c zip -r 16 one_strip.tif deflate.tif
  tiffcp -c lzw -t -w 256 -l 256 one_strip.tif tiled.tif
  rm big.ppm
  /usr/bin/python3 - <<'EOF'
import struct

def hostile(rows_per_strip, count):
    data = b"\x80\x00\x20\x10" * 8
    bits_at = 8 + len(data)
    body = data + struct.pack("<3H", 8, 8, 8)
    entries = [(256, 4, 65535), (257, 4, 65535), (258, 3, bits_at), (259, 3, 5), (262, 3, 2),
               (273, 4, 8), (277, 3, 3), (278, 4, rows_per_strip), (279, 4, count)]
    d = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        n = 3 if tag == 258 else 1
        d += struct.pack("<HHII", tag, kind, n, value) if kind == 4 or tag == 258 else \
            struct.pack("<HHIHH", tag, kind, n, value, 0)
    return b"II*\0" + struct.pack("<I", 8 + len(body)) + body + d + b"\0\0\0\0"

open("hostile_one_strip.tif", "wb").write(hostile(65535, 32))
open("hostile_row_strips.tif", "wb").write(hostile(1, 32))
open("hostile_huge_count.tif", "wb").write(hostile(65535, 0xFFFFFFF0))
EOF
fi

# Median seconds and largest peak RSS of RUNS runs of the command.
measure() {
  label=$1
  shift
  i=0
  : > times.txt
  while [ $i -lt "$runs" ]; do
    /usr/bin/time -f "%e %M" -o one.txt "$@" >/dev/null 2>&1 || true
    tail -n 1 one.txt >> times.txt  # after a line on a non-zero status
    i=$((i + 1))
  done
  sort -n times.txt | awk -v label="$label" '{ t[NR] = $1; if ($2 > m) m = $2 }
    END { printf "%-40s %6.3f s %8d KiB\n", label, t[int((NR + 1) / 2)], m }'
}

for f in lzw deflate tiled one_strip; do
  measure "$f quarter framsel" "$bin" $f.tif out.tif /X2000 /Y1500 /H4000 /V3000
  measure "$f quarter vips" vips crop $f.tif out.tif 2000 1500 4000 3000
  measure "$f quarter convert" convert $f.tif -crop 4000x3000+2000+1500 out.tif
  measure "$f whole framsel" "$bin" $f.tif out.tif /X0 /Y0 /H8000 /V6000
  measure "$f whole vips" vips crop $f.tif out.tif 0 0 8000 6000
  measure "$f whole convert" convert $f.tif -crop 8000x6000+0+0 out.tif
done
for f in hostile_one_strip hostile_row_strips hostile_huge_count; do
  measure "$f 64x64 framsel" "$bin" $f.tif out.tga /X32000 /Y32000 /H64 /V64
  measure "$f last rows framsel" "$bin" $f.tif out.tga /X0 /Y65000 /H2000 /V535
done
rm -f out.tif out.tga one.txt times.txt

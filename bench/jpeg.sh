#!/bin/sh
# JPEG clip benchmark: an 8000 x 6000 JPEG clipped to its centred
# 4000 x 3000 rectangle as JPEG, timed beside the floor of this design,
# djpeg of the full image plus cjpeg of the clipped rectangle.
# Usage: bench/jpeg.sh [binary] [work folder]
set -eu
bin=${1:-build/default/Framsel}
work=${2:-bench/out}
runs=5
mkdir -p "$work"

big="$work/jpeg-8000x6000.jpg"
clip="$work/jpeg-4000x3000.ppm"
if [ ! -s "$big" ]; then
    # Fractal plasma, doubled in size: smooth regions and fine detail.
    convert -size 4000x3000 -seed 7 plasma:fractal ppm:- |
        pamscale -xsize 8000 -ysize 6000 | cjpeg -quality 90 > "$big.tmp"
    mv "$big.tmp" "$big"
fi
if [ ! -s "$clip" ]; then
    djpeg -pnm "$big" | pamcut -left 2000 -top 1500 -width 4000 -height 3000 > "$clip.tmp"
    mv "$clip.tmp" "$clip"
fi
bytes=$(wc -c < "$big")

now_ns() { date +%s%N; }

# Prints "<name>: <median ms> ms, <MB/s of input> MB/s" from the
# millisecond figures on standard input.
report() {
    sort -n | awk -v name="$1" -v bytes="$bytes" '
        { t[NR] = $1 }
        END {
            m = t[int((NR + 1) / 2)]
            printf "%s: %d ms, %.1f MB/s\n", name, m, bytes / 1e6 / (m / 1000)
        }'
}

out="$work/jpeg-clip.jpg"
i=0
while [ $i -lt $runs ]; do
    rm -f "$out"
    t0=$(now_ns)
    # The program's status is 1 after a successful save.
    "$bin" "$big" "$out" /H4000 /V3000 > /dev/null 2>&1 || true
    t1=$(now_ns)
    if [ ! -s "$out" ]; then
        echo "bench/jpeg.sh: $bin did not write $out" >&2
        exit 1
    fi
    echo $(((t1 - t0) / 1000000))
    i=$((i + 1))
done | report "framsel jpeg 8000x6000 -> jpeg 4000x3000"

i=0
while [ $i -lt $runs ]; do
    t0=$(now_ns)
    djpeg -pnm "$big" > /dev/null
    t1=$(now_ns)
    cjpeg -quality 75 "$clip" > /dev/null
    t2=$(now_ns)
    echo $(((t2 - t0) / 1000000))
    i=$((i + 1))
done | report "floor djpeg 8000x6000 + cjpeg 4000x3000"
rm -f "$out"

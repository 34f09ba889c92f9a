#!/bin/sh
# PCX timings on an 8000 x 6000 true-colour picture: saving it as PCX from a
# raw planes file (the popularity quantizer included) and a full-size
# PCX-to-PCX clip. Prints "<name>: <median ms> ms, <MB/s of input> MB/s".
# Usage: bench/pcx.sh [Framsel binary] [work folder]
set -eu
bin=${1:-build/default/Framsel}
work=${2:-bench/out}
runs=3
w=8000
h=6000
mkdir -p "$work"

# The picture, made once by independent programs and cached: two crossing
# gradients with noise, so that it holds many thousands of colours.
raw="$work/pcx_big.raw"
if [ ! -s "$raw" ]; then
    convert -size ${w}x$h gradient:'#ff2000-#0030ff' \
        \( -size ${w}x$h radial-gradient:'#00ff80-#200000' \) \
        -compose plus -composite -attenuate 0.3 +noise uniform -depth 8 \
        ppm:"$work/pcx_big.ppm"
    (cd "$work" && ppmtorgb3 pcx_big.ppm)
    plane=$((w * h))
    # Raw planes: red, green, blue, then width and height as little-endian u16
    # (8000 = 0x1F40, 6000 = 0x1770).
    {
        tail -c $plane "$work/pcx_big.red"
        tail -c $plane "$work/pcx_big.grn"
        tail -c $plane "$work/pcx_big.blu"
        printf '\100\037\160\027'
    } > "$raw.tmp"
    rm -f "$work/pcx_big.ppm" "$work/pcx_big.red" "$work/pcx_big.grn" "$work/pcx_big.blu"
    mv "$raw.tmp" "$raw"
fi

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# measure NAME INPUT OUTPUT: median of $runs full-size clips of INPUT.
measure() {
    times=""
    i=0
    while [ $i -lt $runs ]; do
        rm -f "$3"
        start=$(now_ms)
        "$bin" "$2" "$3" /H$w /V$h > /dev/null 2>&1 || [ $? -eq 1 ]
        end=$(now_ms)
        [ -s "$3" ] || { echo "$1: no output" >&2; exit 1; }
        times="$times $((end - start))"
        i=$((i + 1))
    done
    median=$(echo $times | tr ' ' '\n' | sort -n | sed -n "$(((runs + 1) / 2))p")
    bytes=$(wc -c < "$2")
    awk -v n="$1" -v ms="$median" -v b="$bytes" \
        'BEGIN { printf "%s: %d ms, %.1f MB/s\n", n, ms, (ms > 0 ? b / 1e6 / (ms / 1000) : 0) }'
}

measure "raw 8000x6000 true colour to pcx (quantized)" "$raw" "$work/pcx_big.pcx"
cp "$work/pcx_big.pcx" "$work/pcx_big_in.pcx"
measure "pcx 8000x6000 to pcx clip" "$work/pcx_big_in.pcx" "$work/pcx_clip.pcx"
rm -f "$work/pcx_clip.pcx"

#!/bin/sh
# Exhaustive check of the windowed JPEG reader: every window of every file
# below, and the 0 x 0 run-through, against the whole-picture read of the
# same file (pixels, answer, progress output and library warnings). The
# files are the JPEG test fixtures (every sampling layout and coding, and
# files cut short or damaged) and some more progressive ones made here, wide
# enough that a window starts behind the smoothing margin of every
# sampling. Takes some minutes: a 37 x 23 picture has 194029 windows, an
# 83 x 37 one 2450659.
# Usage: tools/equivalence/jpeg_windows.sh [build folder] [work folder] [parallel jobs]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/default}
work=${2:-$here/build/jpeg-windows}
jobs=${3:-6}
mkdir -p "$work"

cmake --build "$build" --target framsel_console > /dev/null
driver="$work/jpeg_windows"
c++ -O2 -std=c++20 -I"$here" "$here/tools/equivalence/jpeg_windows.cpp" "$here/tests/support/whole_image.cpp" \
    "$build/libframsel_console.a" "$build/libframsel_core.a" -ljpeg -pthread \
    -o "$driver"

# Red and green ramps under a fine irregular blue pattern, w x h.
picture() {
    awk -v w="$1" -v h="$2" 'BEGIN {
        print "P3"; print w, h; print 255
        for (y = 0; y < h; y++)
            for (x = 0; x < w; x++)
                print int(255 * x / (w - 1)), int(255 * y / (h - 1)),
                      ((x * 7 + y * 13) % 17) * 12 + (int(x / 5) + int(y / 3)) % 2 * 40
    }'
}
picture 83 37 > "$work/wide.ppm"
picture 136 24 > "$work/widest.ppm"
picture 37 23 > "$work/small.ppm"

printf '0,1,2: 0 0 0 0;\n' > "$work/dc_only.txt"
printf '0: 0 0 0 1;\n1: 0 0 0 1;\n2: 0 0 0 1;\n0: 1 63 0 1;\n1: 1 63 0 1;\n2: 1 63 0 1;\n' \
    > "$work/coarse.txt"
printf '0: 0 0 0 0;\n' > "$work/gray_dc_only.txt"

made="$work/made"
rm -rf "$made"
mkdir -p "$made"
q="-quality 85"
cjpeg $q -sample 4x1 -progressive "$work/widest.ppm" > "$made/progressive_411.jpg"
cjpeg $q -sample 4x2 -progressive "$work/widest.ppm" > "$made/progressive_410.jpg"
cjpeg $q -sample 4x1 -scans "$work/dc_only.txt" "$work/widest.ppm" > "$made/dc_only_411.jpg"
cjpeg $q -sample 2x1 -scans "$work/coarse.txt" "$work/wide.ppm" > "$made/coarse_422.jpg"
cjpeg $q -sample 1x2 -progressive "$work/wide.ppm" > "$made/progressive_440.jpg"
cjpeg $q -sample 1x1 -scans "$work/dc_only.txt" "$work/wide.ppm" > "$made/dc_only_444.jpg"
cjpeg $q -grayscale -sample 2x2 -scans "$work/gray_dc_only.txt" "$work/wide.ppm" \
    > "$made/dc_only_gray_2x2.jpg"
cjpeg $q -progressive -restart 1 "$work/wide.ppm" > "$made/progressive_restart.jpg"
cjpeg $q -arithmetic -scans "$work/coarse.txt" "$work/wide.ppm" > "$made/coarse_arithmetic.jpg"
cjpeg $q -arithmetic -restart 2B "$work/small.ppm" > "$made/arithmetic_restart.jpg"
cjpeg $q -sample 4x2 -restart 1 "$work/small.ppm" > "$made/restart_410.jpg"

# Cut short at fraction $3 / $4 of the data after the first scan header.
cut_scan() {
    start=$(od -An -v -tu1 "$1" | tr -s ' ' '\n' |
        awk 'NF { if (prev == 255 && $1 == 218) { print n - 1; exit } prev = $1; n++ }')
    total=$(wc -c < "$1")
    head -c $((start + (total - start) * $3 / $4)) "$1" > "$2"
}
cut_scan "$made/progressive_411.jpg" "$made/truncated_progressive_411.jpg" 1 2
cut_scan "$made/coarse_arithmetic.jpg" "$made/truncated_coarse_arithmetic.jpg" 1 2
cut_scan "$made/dc_only_444.jpg" "$made/truncated_dc_only_444.jpg" 1 2
cut_scan "$made/progressive_restart.jpg" "$made/truncated_progressive_restart.jpg" 1 3
cut_scan "$made/arithmetic_restart.jpg" "$made/truncated_arithmetic_restart.jpg" 2 3
cut_scan "$made/restart_410.jpg" "$made/truncated_restart_410.jpg" 1 2

# The CMYK fixture is refused, so it has no windows; a file that fails to
# decode fails alike in every window.
ls "$here"/tests/data/jpeg/*.jpg "$here"/tests/data/jpeg/malformed/undefined_table.jpg "$made"/*.jpg | grep -v '/cmyk\.jpg$' > "$work/files"
status=0
xargs -P "$jobs" -n 1 "$driver" < "$work/files" > "$work/result" 2>&1 || status=1
sed "s|^$here/||; s|^$made/|made/|" "$work/result" | sort
awk '/ windows, / { files++; windows += $3; differ += $5 }
     END { printf "%d files, %d windows, %d differ\n", files, windows, differ }' "$work/result"
exit $status

#!/bin/sh
# Makes the PCX fixtures with independent programs (netpbm, ImageMagick) and
# the crafted bad files under malformed/. Each accepted fixture has the
# independent decoder's picture beside it as <name>.ppm (pcxtoppm).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A w x h colour picture of at most 193 colours, with a flat band on the
# right so that the files hold runs as well as single pixels.
picture() {
    awk -v w="$1" -v h="$2" 'BEGIN {
        print "P3"; print w, h; print 255
        for (y = 0; y < h; y++)
            for (x = 0; x < w; x++)
                if (x >= w - 4) print 200, 10, 10
                else print (x % 8) * 32 + 31, (y % 8) * 32, ((x + y) % 3) * 120
    }' | pnmtopnm > "$tmp/$3.ppm" 2>/dev/null
}

picture 37 21 odd
picture 24 16 even

# netpbm: bytes per line equal to an odd width.
ppmtopcx -8bit "$tmp/odd.ppm" > pm_odd.pcx 2>/dev/null
# ImageMagick: palette files of even and odd widths.
convert "$tmp/even.ppm" -type Palette pcx:im_even.pcx
convert "$tmp/odd.ppm" -type Palette pcx:im_odd.pcx
# A grey picture saved with a grey-ramp palette.
awk 'BEGIN { print "P2"; print 19, 7; print 255
    for (y = 0; y < 7; y++) for (x = 0; x < 19; x++) print (x * 13 + y * 3) % 256 }' \
    | pnmtopnm > "$tmp/grey.pgm" 2>/dev/null
ppmtopcx -8bit "$tmp/grey.pgm" > grey.pcx 2>/dev/null

for f in pm_odd im_even im_odd grey; do
    pcxtoppm "$f.pcx" > "$f.ppm" 2>/dev/null
done

# Kinds that are refused: 24-bit three planes, 1 bit, 4 bits in four planes
# and 4 bits packed, all written by netpbm.
ppmtopcx -24bit "$tmp/even.ppm" > rgb24.pcx 2>/dev/null
printf 'P1\n9 5\n000000000\n001000100\n000101000\n001000100\n000000000\n' > "$tmp/bw.pbm"
ppmtopcx "$tmp/bw.pbm" > bit1.pcx 2>/dev/null
convert "$tmp/odd.ppm" -colors 16 ppm:"$tmp/few.ppm"
ppmtopcx "$tmp/few.ppm" > bit4_planes.pcx 2>/dev/null
ppmtopcx -packed "$tmp/few.ppm" > bit4_packed.pcx 2>/dev/null

# Crafted from the netpbm file.
size=$(wc -c < pm_odd.pcx)
# The 8-bit data complete but no palette block.
head -c $((size - 769)) pm_odd.pcx > malformed/no_palette.pcx
# Marker byte not 12.
{ head -c $((size - 769)) pm_odd.pcx; printf '\013'; tail -c 768 pm_odd.pcx; } > malformed/bad_marker.pcx
# Manufacturer byte not 10.
{ printf '\011'; tail -c $((size - 1)) pm_odd.pcx; } > malformed/bad_manufacturer.pcx
# Shorter than the palette block.
head -c 700 pm_odd.pcx > malformed/short.pcx
# Window maximum below its minimum (x-min 5, x-max 3).
{ head -c 4 pm_odd.pcx; printf '\005\000\000\000\003\000'; tail -c $((size - 10)) pm_odd.pcx; } \
    > malformed/inverted_window.pcx

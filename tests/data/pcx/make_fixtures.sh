#!/bin/sh
# Makes the PCX fixtures with independent programs (netpbm, ImageMagick,
# Pillow) and the crafted bad files under malformed/. Each accepted fixture
# has the independent decoder's picture beside it as <name>.ppm (pcxtoppm;
# for the layouts beyond 8 bits in one plane, only where ImageMagick's
# decoding agrees with it pixel for pixel).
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

# Layouts beyond 8 bits in one plane, written by netpbm: 24-bit three
# planes, 1 bit, 4 bits in four planes and 4 bits packed, 2 bits packed,
# and 1 bit of a two-colour picture, whose header palette holds its colours.
ppmtopcx -24bit "$tmp/even.ppm" > rgb24.pcx 2>/dev/null
printf 'P1\n9 5\n000000000\n001000100\n000101000\n001000100\n000000000\n' > "$tmp/bw.pbm"
ppmtopcx "$tmp/bw.pbm" > bit1.pcx 2>/dev/null
convert "$tmp/odd.ppm" -colors 16 ppm:"$tmp/few.ppm"
ppmtopcx "$tmp/few.ppm" > bit4_planes.pcx 2>/dev/null
ppmtopcx -packed "$tmp/few.ppm" > bit4_packed.pcx 2>/dev/null
convert "$tmp/odd.ppm" -colors 4 ppm:"$tmp/four.ppm"
ppmtopcx -packed "$tmp/four.ppm" > bit2_packed.pcx 2>/dev/null
convert "$tmp/odd.ppm" -colors 2 ppm:"$tmp/two.ppm"
ppmtopcx -planes 1 "$tmp/two.ppm" > bit1_colours.pcx 2>/dev/null
# ImageMagick writes true colour, 16 colours and black and white in 8-bit
# layouts: three planes, one plane with the palette block, three planes.
convert "$tmp/odd.ppm" -type truecolor pcx:im_rgb24.pcx
convert "$tmp/odd.ppm" -colors 16 pcx:im_16.pcx
convert "$tmp/odd.ppm" -monochrome pcx:im_mono.pcx
# Pillow (Debian's python3-pil, hence the system interpreter), in its modes
# 1, L, P and RGB.
/usr/bin/python3 - "$tmp/odd.ppm" <<'PY'
import sys
from PIL import Image
src = Image.open(sys.argv[1])
for mode in ("1", "L", "P", "RGB"):
    src.convert(mode).save("pil_%s.pcx" % mode.lower(), "PCX")
PY

# The reference picture <name>.ppm from the first decoder, checked against
# the second: netpbm's pcxtoppm, ImageMagick, or Pillow.
decode() {
    case $1 in
    pm) pcxtoppm "$2" > "$3" 2>/dev/null ;;
    im) convert "$2" -depth 8 ppm:"$3" ;;
    pil) /usr/bin/python3 -c 'import sys
from PIL import Image
Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], "PPM")' "$2" "$3" ;;
    esac
}
agree() {
    decode "$2" "$1.pcx" "$1.ppm"
    decode "$3" "$1.pcx" "$tmp/$1.check.ppm"
    if ! cmp -s "$1.ppm" "$tmp/$1.check.ppm"; then
        echo "the decoders disagree on $1.pcx" >&2
        exit 1
    fi
}
for f in rgb24 bit4_planes bit4_packed im_rgb24 im_16 im_mono pil_l pil_p pil_rgb; do
    agree "$f" pm im
done
# Pillow reads no 2-bit files.
agree bit2_packed pm im
# One plane of 1 bit is black and white. Pillow reads it so, and so does
# pcxtoppm where the header palette's first two entries are black and white;
# ImageMagick here inverts such files, and pcxtoppm shows bit1_colours in
# its header colours.
agree bit1 pil pm
agree pil_1 pil pm
decode pil bit1_colours.pcx bit1_colours.ppm

# ImageMagick writes a picture with alpha as 8 bits in four planes, the
# fourth alpha: all opaque, and with one pixel half clear at 30,12. Pillow
# reads no such files and pcxtoppm takes the fourth plane for colour, so the
# reference is ImageMagick's decoding, checked against the picture it was
# written from.
convert "$tmp/odd.ppm" -alpha opaque -type TrueColorAlpha pcx:im_rgba.pcx
convert "$tmp/odd.ppm" -alpha opaque -fill 'rgba(10,20,30,0.5)' -draw 'color 30,12 point' \
    -type TrueColorAlpha pcx:im_rgba_clear.pcx
decode im im_rgba.pcx im_rgba.ppm
if ! cmp -s im_rgba.ppm "$tmp/odd.ppm"; then
    echo "ImageMagick does not read back the picture it wrote as im_rgba.pcx" >&2
    exit 1
fi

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

# Crafted from the netpbm 24-bit file.
size=$(wc -c < rgb24.pcx)
# A fourth plane: the rows decoded as four planes take the next row's red
# for alpha, which is not opaque.
{ head -c 65 rgb24.pcx; printf '\004'; tail -c $((size - 66)) rgb24.pcx; } > malformed/four_planes.pcx
# Bytes per line of 23, below the 24 the width needs.
{ head -c 66 rgb24.pcx; printf '\027\000'; tail -c $((size - 68)) rgb24.pcx; } > malformed/line_short.pcx

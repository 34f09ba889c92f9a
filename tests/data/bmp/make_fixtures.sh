#!/bin/sh
# Makes the BMP fixtures with independent programs (netpbm, ImageMagick,
# GraphicsMagick, Pillow, ffmpeg) and, next to each file that should load, the pixels that
# bmptopnm decodes from it (.ppm, or .pgm for grey tables).
# A few files are patched by hand from those programs' output: the top-first
# copies, the 16-entry colour table and everything under malformed/.
# Run from anywhere; it rewrites the fixtures in its own folder.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Debian's Python, which python3-pil serves.
python=${PYTHON:-/usr/bin/python3}

# Writes the 32-bit little-endian value $3 at byte $2 of file $1.
put32() {
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)) \
        $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
put16() {
    printf "$(printf '\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
decode() {
    case "$1" in
    gray*) bmptopnm -quiet "$1" >"${1%.bmp}.pgm" ;;
    *) bmptopnm -quiet "$1" | ppmtoppm >"${1%.bmp}.ppm" ;;
    esac
}
# Copies bottom-first $1 to $2 with the rows reversed and the height negated.
# $3 is the offset of the rows, $4 the stride, $5 the number of rows.
flip() {
    head -c "$3" "$1" >"$2"
    k=$(($5 - 1))
    while [ "$k" -ge 0 ]; do
        dd if="$1" bs=1 skip=$(($3 + k * $4)) count="$4" 2>/dev/null >>"$2"
        k=$((k - 1))
    done
    put32 "$2" 22 $((4294967296 - $5))
}

rm -f ./*.bmp ./*.ppm ./*.pgm malformed/*.bmp
mkdir -p malformed

# Colourful 8-bit sources: few colours at 1..5 x 3, more at 6 x 5.
for w in 1 2 3 4 5; do
    convert -seed "$w" -size "${w}x3" plasma: -depth 8 "$tmp/src$w.ppm"
    ppmtobmp -bpp=24 "$tmp/src$w.ppm" >"rgb24_w$w.bmp" 2>/dev/null
    ppmtobmp -bpp=8 "$tmp/src$w.ppm" >"pal8_w$w.bmp" 2>/dev/null
done
convert -seed 7 -size 6x5 plasma: -depth 8 "$tmp/big.ppm"

# 108- and 124-byte information headers (ImageMagick writes the 124-byte
# one by default, and the 108-byte one when there is no rendering intent).
convert "$tmp/src5.ppm" -intent Undefined -define bmp:format=bmp4 rgb24_v4.bmp
convert "$tmp/src5.ppm" rgb24_v5.bmp
convert "$tmp/big.ppm" -colors 24 -type Palette -compress None -intent Undefined \
    -define bmp:format=bmp4 pal8_v4.bmp
convert "$tmp/big.ppm" -colors 24 -type Palette -compress None pal8_v5.bmp

# Top-first copies of bottom-first files.
flip rgb24_w5.bmp rgb24_top.bmp 54 16 3
flip pal8_w3.bmp pal8_top.bmp 1078 4 3

# A 16-entry colour table: colours used 16, rows at 54 + 64.
convert -seed 9 -size 5x4 plasma: -depth 8 -colors 16 "$tmp/c16.ppm"
ppmtobmp -bpp=8 "$tmp/c16.ppm" >"$tmp/c16.bmp" 2>/dev/null
{ head -c 118 "$tmp/c16.bmp"; tail -c +1079 "$tmp/c16.bmp"; } >pal8_16colours.bmp
put32 pal8_16colours.bmp 2 $(($(wc -c <pal8_16colours.bmp)))
put32 pal8_16colours.bmp 10 118
put32 pal8_16colours.bmp 46 16

# A grey image: GraphicsMagick writes the table as the ramp 0..255.
convert -size 16x16 xc: -fx '(i + 16 * j) / 255' -depth 8 "$tmp/gray.pgm"
gm convert "$tmp/gray.pgm" -compress None BMP3:gray8_ramp.bmp

for f in rgb24_*.bmp pal8_*.bmp gray8_*.bmp; do
    decode "$f"
done

# Depths below 8, 16- and 32-bit files, the older 12-byte header and
# run-length files, as these programs write them.
convert "$tmp/big.ppm" -monochrome -define bmp:format=bmp3 pal1_im.bmp
gm convert "$tmp/big.ppm" -colors 8 -compress None BMP3:pal4_gm.bmp
convert "$tmp/big.ppm" -define bmp:subtype=RGB565 rgb16_565_im.bmp
convert "$tmp/big.ppm" -alpha set -define bmp3:alpha=true -define bmp:format=bmp3 rgb32_im3.bmp
convert "$tmp/big.ppm" -alpha set rgb32_im5.bmp
convert "$tmp/big.ppm" -colors 24 -type Palette -compress RLE -define bmp:format=bmp3 rle8_im.bmp
convert "$tmp/big.ppm" BMP2:os2_rgb24_im.bmp

# 13 pixels a row: indices of 1, 2 and 4 bits end inside a byte.
convert -seed 3 -size 13x7 plasma: -depth 8 "$tmp/w13.ppm"
convert "$tmp/w13.ppm" -colors 2 -depth 8 "$tmp/w13c2.ppm"
convert "$tmp/w13.ppm" -colors 4 -depth 8 "$tmp/w13c4.ppm"
convert "$tmp/w13.ppm" -colors 16 -depth 8 "$tmp/w13c16.ppm"
ppmtobmp -bpp=1 "$tmp/w13c2.ppm" >pal1_w13.bmp 2>/dev/null
ppmtobmp -bpp=4 "$tmp/w13c16.ppm" >pal4_w13.bmp 2>/dev/null
ppmtobmp -os2 -bpp=1 "$tmp/w13c2.ppm" >os2_pal1.bmp 2>/dev/null
ppmtobmp -os2 -bpp=4 "$tmp/w13c16.ppm" >os2_pal4.bmp 2>/dev/null
ppmtobmp -os2 -bpp=8 "$tmp/w13c16.ppm" >os2_pal8.bmp 2>/dev/null
ppmtobmp -os2 -bpp=24 "$tmp/w13.ppm" >os2_rgb24.bmp 2>/dev/null
"$python" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("1").save(sys.argv[2])' \
    "$tmp/w13c2.ppm" pal1_pil.bmp
"$python" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).quantize(16).save(sys.argv[2])' \
    "$tmp/w13c16.ppm" pal8_pil.bmp
ffmpeg -loglevel error -i "$tmp/w13.ppm" -pix_fmt rgb555le rgb16_555_ffmpeg.bmp
ffmpeg -loglevel error -i "$tmp/w13.ppm" -pix_fmt rgb565le rgb16_565_ffmpeg.bmp
ffmpeg -loglevel error -i "$tmp/w13.ppm" -pix_fmt rgb444le rgb16_444_ffmpeg.bmp
ffmpeg -loglevel error -i "$tmp/w13.ppm" -pix_fmt bgra rgb32_ffmpeg.bmp
# Made by hand (make_by_hand.py): 2-bit indices, run-length codes with
# absolute runs, moves and an early end, and 1-5-5-5 bit fields.
"$python" make_by_hand.py pal2 "$tmp/w13c4.ppm" pal2_hand.bmp
convert -seed 5 -size 23x9 plasma: -colors 16 -depth 8 "$tmp/w23.ppm"
convert "$tmp/w23.ppm" -fill black -draw "rectangle 0,0 22,1" -draw "rectangle 0,5 6,6" \
    -colors 16 -depth 8 "$tmp/w23holes.ppm"
"$python" make_by_hand.py rle8 "$tmp/w23.ppm" rle8_hand.bmp
"$python" make_by_hand.py rle4 "$tmp/w23.ppm" rle4_hand.bmp
"$python" make_by_hand.py rle8_moves "$tmp/w23holes.ppm" rle8_moves.bmp
"$python" make_by_hand.py rle4_moves "$tmp/w23holes.ppm" rle4_moves.bmp
"$python" make_by_hand.py fields_01050505_16 "$tmp/w13.ppm" rgb16_1555_hand.bmp
# Alpha: half transparent in the top left 4 x 2 corner only.
convert "$tmp/w13.ppm" -alpha set -region 4x2+0+0 -channel A -evaluate set 50% +channel \
    +region alpha_corner_im.bmp

# The reference pixels. bmptopnm decodes the files with a colour table and
# the 24- and 32-bit ones, and ImageMagick agrees; ImageMagick decodes the
# 16-bit files (widening by repeating the bits, as this reader does; but
# 4-bit channels it widens as v << 4, where repeating the bits gives
# v x 17) and the run-length files bmptopnm does not take. Neither decodes
# the moves and the early end: their reference is the picture itself, the
# pixels the codes pass over being index 0, black there.
ppm_im() { convert "$1" -alpha off -depth 8 ppm:- >"${1%.bmp}.ppm"; }
for f in pal1_*.bmp pal2_*.bmp pal4_*.bmp pal8_pil.bmp os2_*.bmp rgb32_*.bmp rle8_hand.bmp \
    rle4_hand.bmp; do
    decode "$f"
done
for f in rgb16_*.bmp rle8_im.bmp alpha_corner_im.bmp; do ppm_im "$f"; done
"$python" make_by_hand.py widen4 rgb16_444_ffmpeg.ppm rgb16_444_ffmpeg.ppm
convert "$tmp/w23holes.ppm" -depth 8 rle8_moves.ppm
cp rle8_moves.ppm rle4_moves.ppm
for f in pal1_*.bmp pal4_*.bmp pal8_pil.bmp os2_*.bmp rgb32_*.bmp rle8_hand.bmp rle4_hand.bmp; do
    convert "$f" -alpha off -depth 8 ppm:- | cmp -s - "${f%.bmp}.ppm" ||
        { echo "$f: bmptopnm and ImageMagick differ" >&2; exit 1; }
done

# Alpha transparent everywhere; and kinds the header step refuses: channels of
# 10 bits, JPEG compression, 64 bits a pixel.
convert "$tmp/big.ppm" -alpha set -channel A -evaluate set 50% +channel alpha_all_im.bmp
"$python" make_by_hand.py fields_101010_32 "$tmp/big.ppm" refused_mask10.bmp
cp rgb24_w3.bmp refused_jpeg.bmp && put32 refused_jpeg.bmp 30 4
cp rgb24_w3.bmp refused_bpp64.bmp && put16 refused_bpp64.bmp 28 64

# Malformed files: one field of a good file changed each.
m() { cp "$1" "malformed/$2.bmp"; }
m pal8_w3.bmp bad_signature && put16 malformed/bad_signature.bmp 0 0x4D58
m pal8_w3.bmp planes_2 && put16 malformed/planes_2.bmp 26 2
m rgb24_w3.bmp header_size_39 && put32 malformed/header_size_39.bmp 14 39
m pal8_w3.bmp colours_257 && put32 malformed/colours_257.bmp 46 257
m pal8_w3.bmp colours_top_bit && put32 malformed/colours_top_bit.bmp 46 2147483648
m pal8_w3.bmp compression_rle4 && put32 malformed/compression_rle4.bmp 30 2
m rgb24_w3.bmp bpp64 && put16 malformed/bpp64.bmp 28 64
m rgb24_w3.bmp height_int_min && put32 malformed/height_int_min.bmp 22 2147483648
m pal8_w3.bmp height_zero && put32 malformed/height_zero.bmp 22 0
m rgb24_w3.bmp width_zero && put32 malformed/width_zero.bmp 18 0
m pal8_w3.bmp width_negative && put32 malformed/width_negative.bmp 18 4294967293
m rgb24_w3.bmp size_too_big && put32 malformed/size_too_big.bmp 18 65536 &&
    put32 malformed/size_too_big.bmp 22 65536
m rle8_im.bmp rle8_top_first && put32 malformed/rle8_top_first.bmp 22 $((4294967296 - 5))
m rgb24_w3.bmp bitfields_24 && put32 malformed/bitfields_24.bmp 30 3
m rgb16_565_ffmpeg.bmp masks_overlap && put32 malformed/masks_overlap.bmp 58 0x0FE0
m rgb16_565_ffmpeg.bmp mask_gap && put32 malformed/mask_gap.bmp 62 0x0019
head -c 30 rgb24_w3.bmp >malformed/header_cut.bmp
: >malformed/empty.bmp

#!/bin/sh
# Makes the BMP fixtures with independent programs (netpbm, ImageMagick,
# GraphicsMagick) and, next to each file that should load, the pixels that
# bmptopnm decodes from it (.ppm, or .pgm for grey tables).
# A few files are patched by hand from those programs' output: the top-first
# copies, the 16-entry colour table and everything under malformed/.
# Run from anywhere; it rewrites the fixtures in its own folder.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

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

# Kinds the reader refuses.
convert "$tmp/big.ppm" -monochrome -define bmp:format=bmp3 refused_bpp1.bmp
gm convert "$tmp/big.ppm" -colors 8 -compress None BMP3:refused_bpp4.bmp
convert "$tmp/big.ppm" -define bmp:subtype=RGB565 refused_bpp16_bitfields.bmp
convert "$tmp/big.ppm" -alpha set -define bmp3:alpha=true -define bmp:format=bmp3 \
    refused_bpp32.bmp
convert "$tmp/big.ppm" -alpha set refused_bpp32_bitfields.bmp
convert "$tmp/big.ppm" -colors 24 -type Palette -compress RLE -define bmp:format=bmp3 \
    refused_rle8.bmp
convert "$tmp/big.ppm" BMP2:refused_header12.bmp

# Malformed files: one field of a good file changed each.
m() { cp "$1" "malformed/$2.bmp"; }
m pal8_w3.bmp bad_signature && put16 malformed/bad_signature.bmp 0 0x4D58
m pal8_w3.bmp planes_2 && put16 malformed/planes_2.bmp 26 2
m rgb24_w3.bmp header_size_39 && put32 malformed/header_size_39.bmp 14 39
m pal8_w3.bmp colours_257 && put32 malformed/colours_257.bmp 46 257
m pal8_w3.bmp colours_top_bit && put32 malformed/colours_top_bit.bmp 46 2147483648
m pal8_w3.bmp compression_rle4 && put32 malformed/compression_rle4.bmp 30 2
m rgb24_w3.bmp bpp16 && put16 malformed/bpp16.bmp 28 16
m rgb24_w3.bmp height_int_min && put32 malformed/height_int_min.bmp 22 2147483648
m pal8_w3.bmp height_zero && put32 malformed/height_zero.bmp 22 0
m rgb24_w3.bmp width_zero && put32 malformed/width_zero.bmp 18 0
m pal8_w3.bmp width_negative && put32 malformed/width_negative.bmp 18 4294967293
m rgb24_w3.bmp size_too_big && put32 malformed/size_too_big.bmp 18 65536 &&
    put32 malformed/size_too_big.bmp 22 65536
head -c 30 rgb24_w3.bmp >malformed/header_cut.bmp
: >malformed/empty.bmp

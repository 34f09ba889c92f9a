#!/bin/sh
# Makes the TIFF fixtures with ImageMagick, libtiff's tiffcp and netpbm's
# pnmtotiff. The pictures are crops of ImageMagick's built-in rose, so the
# files stay a few hundred bytes. Run from anywhere; writes next to itself.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert rose: -crop 13x9+30+20 +repage "$tmp/rose.ppm"
convert rose: -crop 1x4+35+20 +repage "$tmp/thin.ppm"
convert rose: -crop 7x5+10+10 +repage "$tmp/second.ppm"

plain="-compress none"
# Accepted: uncompressed 8,8,8 RGB. libtiff puts the directory after the
# pixel data, so every one of these has it there.
convert "$tmp/rose.ppm" $plain -define tiff:endian=lsb -define tiff:rows-per-strip=9 ii_one_strip.tif
convert "$tmp/rose.ppm" $plain -define tiff:endian=msb -define tiff:rows-per-strip=9 mm_one_strip.tif
convert "$tmp/rose.ppm" $plain -define tiff:endian=msb -define tiff:rows-per-strip=2 mm_strips.tif
tiffcp -L -c none -r 4 ii_one_strip.tif ii_strips.tif
tiffcp -B -c none -r 1 ii_one_strip.tif mm_row_strips.tif
pnmtotiff -truecolor -none -rowsperstrip 1 "$tmp/thin.ppm" > thin_strips.tif
# Two pages: only the first is read.
convert "$tmp/rose.ppm" "$tmp/second.ppm" $plain two_pages.tif

# Refused kinds.
mkdir -p refused
convert "$tmp/rose.ppm" $plain -depth 16 refused/rgb16.tif

# Variants read through libtiff, each small and checked against tifftopnm
# by the tests, whole and windowed.
mkdir -p variants
v=variants
convert "$tmp/rose.ppm" -compress lzw $v/lzw.tif
tiffcp -c lzw:2 ii_one_strip.tif $v/lzw_predictor.tif
tiffcp -c zip -r 2 ii_one_strip.tif $v/deflate_strips.tif
tiffcp -B -c zip:2 ii_one_strip.tif $v/mm_deflate_predictor.tif
convert "$tmp/rose.ppm" -compress rle $v/packbits.tif
convert "$tmp/rose.ppm" -compress zip $v/deflate.tif
tiffcp -c jpeg -r 16 ii_one_strip.tif $v/jpeg_ycbcr.tif
tiffcp -c jpeg:r -r 16 ii_one_strip.tif $v/jpeg_rgb.tif
tiffcp -c lzw -t -w 16 -l 16 ii_one_strip.tif $v/tiled_lzw.tif
tiffcp -c none -t -w 16 -l 16 ii_one_strip.tif $v/tiled.tif
tiffcp -c zip -p separate -t -w 16 -l 16 ii_one_strip.tif $v/tiled_planar.tif
tiffcp -c lzw -p separate -r 4 ii_one_strip.tif $v/planar_lzw.tif
tiffcp -c none -p separate ii_one_strip.tif $v/planar.tif
tiffcp -8 -c lzw ii_one_strip.tif $v/bigtiff.tif
tiffcp -8 -B -c none -r 3 ii_one_strip.tif $v/bigtiff_mm.tif
convert "$tmp/rose.ppm" "$tmp/second.ppm" -compress lzw $v/two_pages_lzw.tif
# One Deflate strip of 1500 x 1000 pixels, more than is decoded whole.
convert -size 1500x1000 xc:navy -fill yellow -draw "line 0,0 1499,999" \
  -draw "rectangle 200,300 260,900" -depth 8 -type truecolor -compress zip \
  -define tiff:rows-per-strip=1000 $v/large_strip.tif
# The same in planes, whose strips take turns row by row.
tiffcp -c zip -p separate -r 1000 $v/large_strip.tif $v/large_strip_planar.tif
# Grey of 8, 4, 2 and 1 bits; WhiteIsZero; bilevel fax.
convert "$tmp/rose.ppm" -colorspace gray -compress none -type grayscale $v/grey8.tif
convert "$tmp/rose.ppm" -colorspace gray -compress lzw -depth 4 $v/grey4.tif
convert "$tmp/rose.ppm" -colorspace gray -compress none -depth 2 $v/grey2.tif
convert "$tmp/rose.ppm" -colorspace gray -monochrome -depth 1 -compress lzw $v/grey1.tif
ppmtopgm "$tmp/rose.ppm" | pnmtotiff -miniswhite > $v/miniswhite8.tif
ppmtopgm "$tmp/rose.ppm" | pgmtopbm | pnmtotiff -miniswhite > $v/miniswhite1.tif
convert "$tmp/rose.ppm" -monochrome -compress group4 $v/g4.tif
convert "$tmp/rose.ppm" -monochrome -compress fax $v/g3.tif
# Palette of 8, 4, 2 and 1 bits.
convert "$tmp/rose.ppm" -compress lzw -type palette $v/palette8.tif
convert "$tmp/rose.ppm" $plain -type palette $v/palette8_plain.tif
convert "$tmp/rose.ppm" -compress none -colors 16 -type palette -depth 4 $v/palette4.tif
convert "$tmp/rose.ppm" -compress none -colors 4 -type palette -depth 2 $v/palette2.tif
convert "$tmp/rose.ppm" -compress none -colors 2 -type palette -depth 1 $v/palette1.tif
# Deflate under its older code, 32946, which writers no longer use.
tiffcp -c zip ii_one_strip.tif $v/deflate32946.tif
tiffset -s 259 32946 $v/deflate32946.tif
/usr/bin/python3 - "$tmp/rose.ppm" $v <<'PY'
import sys
from PIL import Image
rose = Image.open(sys.argv[1])
out = sys.argv[2]
rose.quantize(200).save(out + "/palette8_pil.tif", compression="packbits")
rose.save(out + "/adobe_deflate_pil.tif", compression="tiff_adobe_deflate")
rose.convert("L").save(out + "/grey8_pil.tif", compression="tiff_lzw")
# Alpha: opaque everywhere, and clear at one pixel (2, 1).
rgba = rose.convert("RGBA")
rgba.save(out + "/rgba_opaque_pil.tif", compression="tiff_lzw")
rgba.putpixel((2, 1), (255, 0, 0, 0))
rgba.save(out + "/rgba_clear_pil.tif", compression="tiff_lzw")
la = rose.convert("LA")
la.save(out + "/grey_alpha_pil.tif")
rose.convert("F").save(out + "/../refused/float_pil.tif")
PY
convert "$tmp/rose.ppm" -alpha set -compress zip $v/rgba_opaque.tif
convert "$tmp/rose.ppm" $plain -alpha set -type TrueColorAlpha $v/rgba_opaque_plain.tif
# Refused: 16-bit, floating-point and CMYK samples.
convert "$tmp/rose.ppm" -compress lzw -depth 16 refused/rgb16_lzw.tif
convert "$tmp/rose.ppm" -compress lzw -colorspace cmyk refused/cmyk.tif
# YCbCr JPEG in planes: libtiff gives RGB only for samples together.
tiffcp -c jpeg -p separate -r 16 ii_one_strip.tif refused/ycbcr_jpeg_planar.tif

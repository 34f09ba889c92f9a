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
convert "$tmp/rose.ppm" -compress lzw refused/lzw.tif
convert "$tmp/rose.ppm" -compress rle refused/packbits.tif
convert "$tmp/rose.ppm" -compress zip refused/deflate.tif
convert "$tmp/rose.ppm" $plain -colorspace gray -type grayscale refused/grey.tif
convert "$tmp/rose.ppm" $plain -type palette refused/palette.tif
convert "$tmp/rose.ppm" $plain -depth 16 refused/rgb16.tif
convert "$tmp/rose.ppm" $plain -alpha set -type TrueColorAlpha refused/rgba.tif
tiffcp -c none -p separate ii_one_strip.tif refused/planar_separate.tif
tiffcp -c none -t -w 16 -l 16 ii_one_strip.tif refused/tiled.tif

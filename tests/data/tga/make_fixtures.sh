#!/bin/sh
# Makes the TGA fixtures with independent programs (ImageMagick convert,
# GraphicsMagick gm, netpbm) and, next to each readable one, the netpbm
# decoder's PPM of it (NAME.ppm) that the tests compare loaded pixels with.
#   tests/data/tga/make_fixtures.sh   (run from anywhere; writes beside itself)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 7 x 5 picture (odd width: 21-byte rows) with a different colour in
# every pixel, and a 3 x 4 one (9-byte rows).
convert -size 7x5 xc: -sparse-color bilinear '0,0 red 6,0 yellow 0,4 blue 6,4 lime' \
  -depth 8 "ppm:$tmp/pic.ppm"
convert -size 3x4 xc: -sparse-color bilinear '0,0 white 2,0 magenta 0,3 cyan 2,3 black' \
  -depth 8 "ppm:$tmp/narrow.ppm"

# Readable files: bottom-up and top-down, with and without an ID field.
gm convert "$tmp/pic.ppm" bottom_up_gm.tga
gm convert "$tmp/pic.ppm" -comment "framsel" bottom_up_id_gm.tga
ppmtotga -rgb -norle -name fixture "$tmp/pic.ppm" > bottom_up_id_netpbm.tga
convert "$tmp/pic.ppm" -orient TopLeft top_down_im.tga
gm convert "$tmp/narrow.ppm" narrow_gm.tga

# A true-colour file that also carries a colour map of two 15-bit entries
# (two bytes each) between the header and its 2 x 1 bottom-up pixels; no
# program at hand writes one, so it is put together byte by byte.
printf '\000\001\002\000\000\002\000\017\000\000\000\000\002\000\001\000\030\000' > colormap_ahead.tga
printf '\001\002\003\004\020\040\060\100\120\140' >> colormap_ahead.tga
# The same bytes with colour-map type 0: the length and entry size describe
# no map, so the pixels start right after the header.
printf '\000\000\002\000\000\002\000\017\000\000\000\000\002\000\001\000\030\000' > colormap_length_no_map.tga
printf '\001\002\003\004\020\040\060\100\120\140' >> colormap_length_no_map.tga

for f in bottom_up_gm bottom_up_id_gm bottom_up_id_netpbm top_down_im narrow_gm colormap_ahead \
    colormap_length_no_map; do
  tgatoppm "$f.tga" > "$f.ppm" 2>/dev/null
done
# GraphicsMagick must agree with netpbm on every file whose pixels start at
# the usual place (it does not skip a colour map in a true-colour file).
for f in bottom_up_gm bottom_up_id_gm bottom_up_id_netpbm top_down_im narrow_gm \
    colormap_length_no_map; do
  gm convert "$f.tga" ppm:- | pamtopnm > "$tmp/check.ppm"
  cmp -s "$tmp/check.ppm" "$f.ppm" || { echo "decoders disagree on $f.tga" >&2; exit 1; }
done

# Crafted damage: empty, a header cut short, and zero sizes.
: > malformed/empty.tga
head -c 10 bottom_up_gm.tga > malformed/short_header.tga
printf '\000\000\002\000\000\000\000\000\000\000\000\000\000\000\001\000\030\040' > malformed/zero_width.tga
printf '\000\000\002\000\000\000\000\000\000\000\000\000\001\000\000\000\030\040' > malformed/zero_height.tga

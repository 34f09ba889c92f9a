#!/bin/sh
# Makes the TGA fixtures of the run-length, grey, colour-mapped, 15/16-bit
# and 32-bit variants with independent programs (ImageMagick convert,
# netpbm, Pillow, ffmpeg) into variants/, and next to each readable one the
# PPM Pillow decodes from it (NAME.ppm), checked against another decoder.
#   tests/data/tga/make_variants.sh   (run from anywhere; writes beside itself)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/variants"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A 23 x 9 picture: a gradient with a flat band and a flat block, so that
# run-length packets both repeat and copy, and some run across rows.
convert -size 23x9 xc: -sparse-color bilinear '0,0 red 22,0 yellow 0,8 blue 22,8 lime' \
  -fill '#336699' -draw 'rectangle 0,3 22,4' -fill white -draw 'rectangle 15,6 22,8' \
  -depth 8 "ppm:$tmp/pic.ppm"
# The same in at most 16 colours, for colour-mapped files.
convert "$tmp/pic.ppm" -dither None -colors 16 -depth 8 "ppm:$tmp/few.ppm"
/usr/bin/python3 -c "
from PIL import Image
im = Image.open('$tmp/pic.ppm')
im.save('rle_top_pil.tga', compression='tga_rle', orientation=1)
im.save('rle_pil.tga', compression='tga_rle')
im.convert('L').save('grey_rle_pil.tga', compression='tga_rle')
a = im.convert('RGBA')
a.save('rgba_rle_pil.tga', compression='tga_rle')
a.save('rgba_pil.tga')
few = Image.open('$tmp/few.ppm').quantize(16, dither=0)
few.save('cmap_pil.tga')
few.save('cmap_rle_pil.tga', compression='tga_rle')
clear = a.copy(); clear.putpixel((5, 2), (1, 2, 3, 0))
clear.save('$tmp/clear.tga', compression='tga_rle')
im.convert('LA').save('$tmp/grey_alpha.tga')
"

convert "$tmp/pic.ppm" -compress RLE rle_im.tga                       # type 10
ppmtotga -rgb "$tmp/pic.ppm" > rle_netpbm.tga 2>/dev/null              # type 10
convert "$tmp/pic.ppm" -alpha set rgba_im.tga                         # type 2, 32 bits
convert "$tmp/pic.ppm" -type Grayscale grey_im.tga                    # type 3
convert "$tmp/pic.ppm" -type Grayscale -compress RLE grey_rle_im.tga  # type 11
ppmtotga -mono -norle "$tmp/pic.ppm" > grey_netpbm.tga 2>/dev/null     # type 3
ppmtotga -mono "$tmp/pic.ppm" > grey_rle_netpbm.tga 2>/dev/null        # type 11
convert "$tmp/few.ppm" -type Palette cmap_im.tga                      # type 1
convert "$tmp/few.ppm" -type Palette -compress RLE cmap_rle_im.tga    # type 9
ppmtotga -cmap -norle "$tmp/few.ppm" > cmap_netpbm.tga 2>/dev/null     # type 1
ppmtotga -cmap "$tmp/few.ppm" > cmap_rle_netpbm.tga 2>/dev/null        # type 9
ffm() { ffmpeg -v error -y -i "$tmp/pic.ppm" "$@"; }
ffm -pix_fmt rgb555le rgb555_ffmpeg.tga                               # type 10, 16 bits
ffm -pix_fmt rgb555le -rle 0 rgb555_plain_ffmpeg.tga                  # type 2, 16 bits
ffm -pix_fmt bgra bgra_ffmpeg.tga                                      # type 10, 32 bits
ffm -pix_fmt gray grey_ffmpeg.tga                                      # type 11
ffmpeg -v error -y -i "$tmp/few.ppm" -pix_fmt pal8 cmap_ffmpeg.tga     # type 9

# The reference is Pillow's decoding; netpbm's must agree. 5-bit channels
# are widened by bit replication, as ffmpeg's decoder does (netpbm shifts
# alone, Pillow and ImageMagick scale by 255/31): for those files ffmpeg's
# decoding is the reference, and Pillow's may differ from it by 1 at most.
# (This ImageMagick reads rows of its own files in the other order than the
# other decoders, so it is not asked.)
for f in *.tga; do
  n=${f%.tga}
  /usr/bin/python3 -c "
import sys
from PIL import Image
im = Image.open('$f').convert('RGB')
sys.stdout.buffer.write(b'P6\\n%d %d\\n255\\n' % im.size + im.tobytes())" > "$n.ppm"
  case $f in
    rgb555*)
      mv "$n.ppm" "$tmp/pil.ppm"
      ffmpeg -v error -y -i "$f" -pix_fmt rgb24 -f image2 -c:v ppm "$n.ppm"
      /usr/bin/python3 -c "
a = open('$n.ppm', 'rb').read(); b = open('$tmp/pil.ppm', 'rb').read()
assert len(a) == len(b) and max(abs(x - y) for x, y in zip(a, b)) <= 1" ||
        { echo "decoders disagree on $f" >&2; exit 1; } ;;
    *)
      tgatoppm "$f" 2>/dev/null | ppmtoppm > "$tmp/check.ppm"
      cmp -s "$tmp/check.ppm" "$n.ppm" || { echo "decoders disagree on $f" >&2; exit 1; } ;;
  esac
done

# Refused: alpha not opaque, grey with alpha (16 bits a pixel).
cp "$tmp/clear.tga" ../refused/alpha_clear_pil.tga
cp "$tmp/grey_alpha.tga" ../refused/grey_alpha_pil.tga

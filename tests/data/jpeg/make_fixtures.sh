#!/bin/sh
# Makes the JPEG fixtures with independent programs (libjpeg-turbo's cjpeg,
# ImageMagick, GraphicsMagick) from one generated 37 x 23 picture, whose odd
# size leaves partial blocks on the right and at the bottom for every
# sampling. The malformed files are patched copies of a good one.
# Run from anywhere; writes next to this script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Red rises to the right, green downwards, blue is a 4 x 4 checkerboard.
awk 'BEGIN {
    w = 37; h = 23
    print "P3"; print w, h; print 255
    for (y = 0; y < h; y++)
        for (x = 0; x < w; x++)
            print int(255 * x / (w - 1)), int(255 * y / (h - 1)),
                  (int(x / 4) + int(y / 4)) % 2 * 200 + 27
}' > "$work/source.ppm"

cjpeg -quality 85 "$work/source.ppm" > baseline_420.jpg
cjpeg -quality 85 -sample 2x1 "$work/source.ppm" > sample_422.jpg
cjpeg -quality 85 -sample 1x1 "$work/source.ppm" > sample_444.jpg
cjpeg -quality 85 -progressive "$work/source.ppm" > progressive.jpg
cjpeg -quality 85 -grayscale "$work/source.ppm" > gray.jpg
cjpeg -quality 85 -restart 1 "$work/source.ppm" > restart.jpg
pamcut -height 4 "$work/source.ppm" | cjpeg -quality 85 > four_rows.jpg
cjpeg -quality 85 -arithmetic "$work/source.ppm" > arithmetic.jpg
# Three components stored as red, green, blue, with no colour transform.
cjpeg -quality 85 -rgb "$work/source.ppm" > rgb_stored.jpg
convert "$work/source.ppm" -quality 90 -sampling-factor 2x2 magick.jpg
gm convert "$work/source.ppm" -colorspace GRAY -interlace Line -quality 80 gm_gray_progressive.jpg
convert "$work/source.ppm" -colorspace CMYK -quality 90 cmyk.jpg

# Cut off inside the compressed picture data.
size=$(wc -c < baseline_420.jpg)
head -c $((size * 3 / 5)) baseline_420.jpg > truncated.jpg

# Offset of the first marker 0xFF, $2 (decimal) in file $1.
marker_offset() {
    od -An -v -tu1 "$1" | tr -s ' ' '\n' |
        awk -v m="$2" 'NF { if (prev == 255 && $1 == m) { print n - 1; exit } prev = $1; n++ }'
}

# Files for the windowed reads: every sampling layout, restart intervals
# inside a row, and progressive files in a wider picture, 83 x 37, so that
# windows start well inside it even behind the wide margin of the block
# smoothing. Its blue adds a fine irregular pattern, which smoothing and
# upsampling would carry across any edge they treat wrongly.
awk 'BEGIN {
    w = 83; h = 37
    print "P3"; print w, h; print 255
    for (y = 0; y < h; y++)
        for (x = 0; x < w; x++)
            print int(255 * x / (w - 1)), int(255 * y / (h - 1)),
                  ((x * 7 + y * 13) % 17) * 12 + (int(x / 5) + int(y / 3)) % 2 * 40
}' > "$work/wide.ppm"

cjpeg -quality 85 -sample 1x2 "$work/source.ppm" > sample_440.jpg
cjpeg -quality 85 -sample 4x1 "$work/source.ppm" > sample_411.jpg
cjpeg -quality 85 -sample 4x2 "$work/source.ppm" > sample_410.jpg
cjpeg -quality 85 -grayscale -sample 2x2 "$work/source.ppm" > gray_2x2.jpg
cjpeg -quality 85 -restart 2B "$work/source.ppm" > restart_blocks.jpg
# Chroma sampled unlike luma and unlike each other.
cjpeg -quality 85 -sample 2x2,2x1,1x2 "$work/source.ppm" > sample_mixed.jpg

# Scan scripts: successive approximation of DC and AC, DC alone before any
# AC, DC only, bits never refined, and one sequential scan per component.
cat > "$work/approximation.txt" <<'SCANS'
0,1,2: 0 0 0 2;
0: 1 5 0 2;
2: 1 63 0 1;
1: 1 63 0 1;
0: 6 63 0 2;
0,1,2: 0 0 2 1;
0: 1 63 2 1;
0,1,2: 0 0 1 0;
2: 1 63 1 0;
1: 1 63 1 0;
0: 1 63 1 0;
SCANS
cat > "$work/dc_first.txt" <<'SCANS'
0: 0 0 0 0;
1: 0 0 0 0;
2: 0 0 0 0;
0: 1 63 0 0;
1: 1 63 0 0;
2: 1 63 0 0;
SCANS
printf '0,1,2: 0 0 0 0;\n' > "$work/dc_only.txt"
printf '0,1,2: 0 0 0 1;\n0: 1 63 0 2;\n1: 1 63 0 1;\n2: 1 63 0 1;\n' > "$work/coarse.txt"
printf '0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n' > "$work/sequential.txt"

cjpeg -quality 85 -progressive "$work/wide.ppm" > wide_progressive.jpg
cjpeg -quality 85 -scans "$work/approximation.txt" "$work/wide.ppm" > wide_approximation.jpg
cjpeg -quality 85 -sample 2x1 -scans "$work/dc_first.txt" "$work/wide.ppm" > wide_dc_first.jpg
cjpeg -quality 85 -scans "$work/dc_only.txt" "$work/wide.ppm" > wide_dc_only.jpg
cjpeg -quality 85 -sample 1x2 -scans "$work/coarse.txt" "$work/wide.ppm" > wide_coarse.jpg
cjpeg -quality 85 -sample 1x1 -progressive "$work/wide.ppm" > wide_progressive_444.jpg
cjpeg -quality 85 -progressive -arithmetic "$work/wide.ppm" > wide_progressive_arithmetic.jpg
cjpeg -quality 85 -grayscale -progressive "$work/wide.ppm" > wide_progressive_gray.jpg
cjpeg -quality 85 -scans "$work/sequential.txt" "$work/wide.ppm" > wide_sequential.jpg

# Cut short at fraction $3 / $4 of the data after the first scan header of
# file $1, into file $2.
cut_scan() {
    start=$(marker_offset "$1" 218)
    total=$(wc -c < "$1")
    head -c $((start + (total - start) * $3 / $4)) "$1" > "$2"
}
cut_scan baseline_420.jpg truncated_early.jpg 1 4
# Only the end-of-image marker missing: the shortfall shows at the very end.
head -c $((size - 2)) baseline_420.jpg > truncated_eoi.jpg
cut_scan sample_440.jpg truncated_440.jpg 1 2
cut_scan sample_410.jpg truncated_410.jpg 2 3
cut_scan gray_2x2.jpg truncated_gray_2x2.jpg 1 2
cut_scan restart.jpg truncated_restart.jpg 1 2
cut_scan arithmetic.jpg truncated_arithmetic.jpg 1 2
cut_scan wide_approximation.jpg truncated_approximation.jpg 1 2
cut_scan wide_dc_first.jpg truncated_dc_first.jpg 2 5
# Sets byte $2 of file $1 to the value $3 (decimal).
patch_byte() {
    printf "\\$(printf %03o "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

: > malformed/empty.jpg
printf 'This is a text file, not a picture.\n' > malformed/not_jpeg.jpg
# Start and end of image markers with nothing between.
printf '\377\330\377\331' > malformed/no_image.jpg

sof=$(marker_offset baseline_420.jpg 192)
sos=$(marker_offset baseline_420.jpg 218)

# Frame header width (bytes 7 and 8 after the marker) set to 0.
cp baseline_420.jpg malformed/zero_width.jpg
patch_byte malformed/zero_width.jpg $((sof + 7)) 0
patch_byte malformed/zero_width.jpg $((sof + 8)) 0

# Frame header height and width set to 65535, beyond the library's limit.
cp baseline_420.jpg malformed/too_large.jpg
for k in 5 6 7 8; do patch_byte malformed/too_large.jpg $((sof + k)) 255; done

# The scan's first component names Huffman tables 3, which are never
# defined: the header reads, the decode fails when it starts.
cp baseline_420.jpg malformed/undefined_table.jpg
patch_byte malformed/undefined_table.jpg $((sos + 6)) 51

# After the scan and before the end of image, a second frame header (a copy
# of the first) or a second start of image: libjpeg refuses either as it
# reads on to the end of image, and so must djpeg.
sof_length=$(od -An -j $((sof + 2)) -N 2 -tu1 baseline_420.jpg | awk '{ print $1 * 256 + $2 }')
head -c $((size - 2)) baseline_420.jpg > malformed/second_sof.jpg
dd if=baseline_420.jpg bs=1 skip="$sof" count=$((sof_length + 2)) 2>/dev/null >> malformed/second_sof.jpg
printf '\377\331' >> malformed/second_sof.jpg
head -c $((size - 2)) baseline_420.jpg > malformed/second_soi.jpg
printf '\377\330\377\331' >> malformed/second_soi.jpg
for f in second_sof second_soi; do
  if djpeg "malformed/$f.jpg" > /dev/null 2>&1; then
    echo "djpeg decodes malformed/$f.jpg" >&2; exit 1
  fi
done
# Damage that only a decode to the end sees. Three stray bytes before a
# table in the header: the warning comes while the header is read.
dht=$(marker_offset baseline_420.jpg 196)
{ head -c "$dht" baseline_420.jpg; printf 'abc'; tail -c +$((dht + 1)) baseline_420.jpg; } > header_junk.jpg
# Stray bytes before the end-of-image marker, more than the entropy
# decoder reads ahead: seen only once the data ends.
{ head -c $((size - 2)) baseline_420.jpg; printf 'stray bytes at the end\377\331'; } > trailing_junk.jpg
# A restart marker in a file without restart intervals, two thirds into
# the data: the entropy decoder stops there.
cp sample_440.jpg stray_marker.jpg
start=$(marker_offset stray_marker.jpg 218)
at=$((start + ($(wc -c < stray_marker.jpg) - start) * 2 / 3))
patch_byte stray_marker.jpg "$at" 255
patch_byte stray_marker.jpg $((at + 1)) 208
# A second scan header after the only scan of a sequential file: a fatal
# error that comes once every row has been decoded.
sos=$(marker_offset baseline_420.jpg 218)
{ head -c $((size - 2)) baseline_420.jpg; tail -c +$((sos + 1)) baseline_420.jpg | head -c 14
  printf '\377\331'; } > late_error.jpg
# 34 x 20 at 4:2:0: the last column starts an iMCU's second chroma sample,
# so the narrowest crop that keeps two chroma samples reaches back a
# whole sample from it.
pamcut -width 34 -height 20 "$work/source.ppm" | cjpeg -quality 85 > narrow_420.jpg
# The CMYK file with three stray bytes before its frame header: the header
# read warns, then the layout is refused.
sof=$(marker_offset cmyk.jpg 192)
{ head -c "$sof" cmyk.jpg; printf 'abc'; tail -c +$((sof + 1)) cmyk.jpg; } > malformed/cmyk_junk.jpg
# A progressive 8 x 8 grey file whose frame header declares 65500 x 65500:
# its whole-picture coefficient buffer would take 8 GiB.
printf 'P5\n8 8\n255\n' > "$work/small.pgm"
awk 'BEGIN { for (k = 0; k < 64; k++) printf "%c", 32 + (k * 37) % 95 }' >> "$work/small.pgm"
cjpeg -quality 85 -grayscale -progressive "$work/small.pgm" > malformed/huge_progressive.jpg
sof=$(marker_offset malformed/huge_progressive.jpg 194)
for k in 5 7; do patch_byte malformed/huge_progressive.jpg $((sof + k)) 255; done
for k in 6 8; do patch_byte malformed/huge_progressive.jpg $((sof + k)) 220; done
# The same 8 x 8 file declaring 15000 x 15000: 450 MB of coefficients,
# which fit the library's usual limit but not a decoder's share of a 1 GiB
# address space.
cjpeg -quality 85 -grayscale -progressive "$work/small.pgm" > progressive_15000.jpg
sof=$(marker_offset progressive_15000.jpg 194)
for k in 5 7; do patch_byte progressive_15000.jpg $((sof + k)) 58; done
for k in 6 8; do patch_byte progressive_15000.jpg $((sof + k)) 152; done

# A photo's metadata as other programs write it: Exif and IPTC (APP13)
# from exiftool, a comment from wrjpgcom, and an Adobe marker (APP14) from
# cjpeg's RGB-stored file.
cjpeg -quality 85 -rgb "$work/source.ppm" > "$work/tagged.jpg"
wrjpgcom -comment 'clip of a photo' "$work/tagged.jpg" > metadata.jpg
exiftool -q -overwrite_original -Artist='A. Photographer' -IPTC:Keywords=harbour \
    -IPTC:Keywords=boats -IPTC:By-line='A. Photographer' metadata.jpg

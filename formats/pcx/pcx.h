// PCX: 8 bits per pixel, one plane, run-length coded, 256-colour palette.
#pragma once

#include <cstdio>

#include "image/image.h"

// Header, 128 bytes; 16-bit fields are little-endian.
constexpr int PCX_HEADER_BYTES = 128;
constexpr int PCX_MANUFACTURER = 10;
constexpr int PCX_VERSION = 5;            // written; any version is read
constexpr int PCX_ENCODING_RLE = 1;       // written; data is always decoded as run-length
constexpr int PCX_BITS_PER_PIXEL = 8;
constexpr int PCX_COLOUR_PLANES = 1;
constexpr int PCX_RESOLUTION = 100;       // dots per inch, both ways
constexpr int PCX_EGA_PALETTE_BYTES = 48; // 16-colour palette, unused at 8 bits
constexpr int PCX_FILLER_BYTES = 58;
constexpr int PCX_PALETTE_TYPE_COLOUR = 1;
constexpr int PCX_PALETTE_TYPE_GREY = 2;

// The 256-colour palette block: a marker byte and 768 palette bytes, always
// the last 769 bytes of the file.
constexpr int PCX_PALETTE_MARKER = 12;
constexpr int PCX_PALETTE_BLOCK_BYTES = 1 + IMG_PALETTE_BYTES;

// Run-length code: a byte above PCX_RUN_FLAG counts (byte - PCX_RUN_FLAG)
// repeats of the byte after it; any other byte is one literal pixel.
constexpr int PCX_RUN_FLAG = 192;
constexpr int PCX_MAX_RUN = 63;

// Bytes per line, written, is the width rounded up to a multiple of this.
constexpr int PCX_LINE_ALIGN = 4;

// Largest image the 16-bit window and bytes-per-line fields can describe
// (bytes per line is the width rounded up to a multiple of 4).
constexpr int PCX_MAX_WIDTH = 65532;
constexpr int PCX_MAX_HEIGHT = 65536;

// An open file whose header and palette block have been read and checked.
struct PcxReader {
    FILE* file;  // not owned
    int width;   // from the window fields
    int height;
    int bytes_per_line;
    unsigned char palette[IMG_PALETTE_BYTES];
};

// The header step on `file`, read from its start: the window fields' size;
// the kind is IMG_INDEXED. Needs a file that seeks, for the palette block.
int pcx_open(FILE* file, PcxReader* reader, ImageInfo* info);

// Decodes rows down to the last of `window` and keeps the window's part of
// them.
int pcx_read_window(const PcxReader& reader, Image* image, ImageWindow window);

// Shows a whole read's progress and keeps nothing; the data is decoded only
// as far as needed to learn where it ends.
int pcx_pass(const PcxReader& reader);

// Writes any kind to `file`: true colour through the popularity quantizer,
// grey with a grey-ramp palette, as write_image (formats/format.h)
// describes.
int pcx_write(FILE* file, Image image);

// Whether pcx_write takes a picture of this kind and size.
bool pcx_write_accepts(Image image);

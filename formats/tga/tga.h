// TGA: uncompressed 24-bit true colour. All multi-byte header fields are
// little-endian; pixels are stored blue, green, red with no row padding.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/codec.h"
#include "image/fileio.h"
#include "image/image.h"
#include "image/rows.h"

constexpr int TGA_HEADER_BYTES = 18;
constexpr int TGA_COLORMAP_SPEC_BYTES = 5;  // first entry, length, entry size

constexpr int TGA_CMAP_NONE = 0;
constexpr int TGA_CMAP_PRESENT = 1;

constexpr int TGA_TYPE_TRUECOLOR = 2;  // uncompressed true colour
constexpr int TGA_DEPTH_24 = 24;
constexpr int TGA_BYTES_PER_PIXEL = 3;

// Image descriptor bits.
constexpr int TGA_DESC_RIGHT_FIRST = 0x10;  // each row stored right to left
constexpr int TGA_DESC_TOP_FIRST = 0x20;    // top row stored first

constexpr int TGA_MAX_SIDE = 65535;  // width and height are 16-bit fields

// An open file whose header has been read and checked.
struct TgaReader {
    FILE* file;  // not owned
    int64_t file_bytes;
    int64_t pixel_start;
    int width;
    int height;
    bool top_first;
    bool right_first;  // each row stored right to left
};

// The header step on `file`, read from its start: size, kind (IMG_RGB) and
// whether the file holds all its pixels. Only uncompressed 24-bit true
// colour is accepted.
int tga_open(FILE* file, TgaReader* reader, ImageInfo* info);

// A window read a band at a time. Declare as `TgaRows rows{};`.
struct TgaRows {
    TgaReader reader;
    ImageWindow window;
    FileRows buffer;
    bool ends_early;  // a read found fewer bytes than the header describes
    int64_t shown;    // rows in file order whose progress has been shown
};

// Starts a read of `window`, which must lie in the picture.
int tga_rows_begin(const TgaReader& reader, ImageWindow window, TgaRows* rows);

// Reads the window's rows `first` to `first + band.height - 1` into the
// band, in any order and as often as asked; shows no progress.
int tga_rows(TgaRows* rows, int first, Image band);

// Shows a whole read's progress as far as `done` of the read's `total`
// parts of work have come.
void tga_rows_shown(TgaRows* rows, int64_t done, int64_t total);

// Shows the rest of a whole read's progress, sets `ends_early` to whether
// the file held fewer of the window's bytes than the header describes, cut
// short before the read or during it (those pixels are 0), and releases the
// read.
void tga_rows_end(TgaRows* rows, int* ends_early);

// Shows a whole read's progress and reads nothing.
void tga_pass(const TgaReader& reader);

// A file written a band at a time, top band first, after its header.
using TgaWriter = RowsWriter;

// Starts a file of shape's size: the header. Refuses what tga_write_accepts
// refuses, writing nothing; shows no progress.
int tga_sink_open(FILE* file, Image shape, TgaWriter* writer);

// Writes the band, the next rows of the picture, with a progress call a
// row. A failed write answers 0, and so does every later call.
int tga_sink_rows(TgaWriter* writer, Image band);

// Flushes the stream and shows idle; IMG_OK when `ok`, every row was
// written and the flush found no error.
int tga_sink_close(TgaWriter* writer, int ok);

// Whether tga_write takes a picture of this size.
bool tga_write_accepts(Image image);

// The row of the table of formats (formats/codec.h).
extern const Codec TGA_CODEC;

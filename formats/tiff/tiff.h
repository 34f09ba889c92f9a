// TIFF: uncompressed 8-bit-per-sample RGB, either byte order; the other
// variants the image model holds are read through libtiff (tiff_libtiff.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/codec.h"
#include "image/buffer.h"
#include "image/fileio.h"
#include "image/image.h"
#include "image/rows.h"

// File header.
constexpr unsigned TIFF_ORDER_LITTLE = 0x4949;  // "II"
constexpr unsigned TIFF_ORDER_BIG = 0x4D4D;     // "MM"
constexpr unsigned TIFF_VERSION = 42;
constexpr int TIFF_HEADER_BYTES = 8;
constexpr int TIFF_ENTRY_BYTES = 12;

// Field types.
constexpr unsigned TIFF_SHORT = 3;
constexpr unsigned TIFF_LONG = 4;
constexpr unsigned TIFF_RATIONAL = 5;

// Tags.
constexpr unsigned TIFF_TAG_SUBFILE_TYPE = 255;
constexpr unsigned TIFF_TAG_IMAGE_WIDTH = 256;
constexpr unsigned TIFF_TAG_IMAGE_LENGTH = 257;
constexpr unsigned TIFF_TAG_BITS_PER_SAMPLE = 258;
constexpr unsigned TIFF_TAG_COMPRESSION = 259;
constexpr unsigned TIFF_TAG_PHOTOMETRIC = 262;
constexpr unsigned TIFF_TAG_STRIP_OFFSETS = 273;
constexpr unsigned TIFF_TAG_SAMPLES_PER_PIXEL = 277;
constexpr unsigned TIFF_TAG_ROWS_PER_STRIP = 278;
constexpr unsigned TIFF_TAG_STRIP_BYTE_COUNTS = 279;
constexpr unsigned TIFF_TAG_X_RESOLUTION = 282;
constexpr unsigned TIFF_TAG_Y_RESOLUTION = 283;
constexpr unsigned TIFF_TAG_PLANAR_CONFIG = 284;
constexpr unsigned TIFF_TAG_RESOLUTION_UNIT = 296;

// Values.
constexpr unsigned TIFF_SUBFILE_FULL = 1;        // full-resolution image
constexpr unsigned TIFF_COMPRESSION_NONE = 1;
constexpr unsigned TIFF_PHOTOMETRIC_MIN_IS_BLACK = 1;
constexpr unsigned TIFF_PHOTOMETRIC_RGB = 2;
constexpr unsigned TIFF_PHOTOMETRIC_PALETTE = 3;
constexpr unsigned TIFF_PLANAR_CONTIG = 1;       // samples of a pixel together
constexpr unsigned TIFF_RESOLUTION_INCH = 2;
constexpr unsigned TIFF_SAMPLES_RGB = 3;
constexpr unsigned TIFF_BITS_PER_SAMPLE = 8;
constexpr uint32_t TIFF_RESOLUTION_DPI = 72;

// One directory entry as stored; `field` is the four-byte value field read
// as one 32-bit number in the file's byte order.
struct TiffEntry {
    unsigned tag;
    unsigned type;
    uint32_t count;
    uint32_t field;
    bool present;
};

// An open file whose first directory has been read and checked: how many
// rows each strip holds, and the entry that lists where each starts (the
// offsets are left in the file).
struct TiffReader {
    FILE* file;  // not owned
    int width;
    int height;
    int little;
    int64_t file_bytes;
    uint64_t rows_per_strip;
    uint64_t strips;  // strips the picture needs
    uint64_t listed;  // offsets taken from the list: the strips it covers
    TiffEntry list;   // the StripOffsets entry
    uint32_t directory;  // offset of the first directory
};

// The header step on `file`, read from its start: size, kind (IMG_RGB) and
// whether every strip the picture needs lies wholly in the file. Only the
// first image of a file is read: uncompressed 8,8,8-bit RGB in strips,
// either byte order.
int tiff_open(FILE* file, TiffReader* reader, ImageInfo* info);

// A piece of the strip-offset list, the offsets of strips `first` up to
// `first + held`: the list is read a piece at a time, so that its length
// costs time but no memory.
struct TiffListPiece {
    BufferPtr bytes;  // room for a piece of offsets as stored
    uint64_t first;
    uint64_t held;
    bool ends_early;  // a read found less of the list than the file held when opened
};

// A window read a band at a time. Declare as `TiffRows rows{};`.
struct TiffRows {
    TiffReader reader;
    ImageWindow window;
    TiffListPiece piece;
    FileRows buffer;
    bool ends_early;  // a read found fewer bytes than the header describes
    int64_t shown;    // rows in file order whose progress has been shown
};

// Starts a read of `window`, which must lie in the picture.
int tiff_rows_begin(const TiffReader& reader, ImageWindow window, TiffRows* rows);

// Reads the window's rows `first` to `first + band.height - 1` into the
// band, in any order and as often as asked; shows no progress.
int tiff_rows(TiffRows* rows, int first, Image band);

// Shows a whole read's progress as far as `done` of the read's `total`
// parts of work have come.
void tiff_rows_shown(TiffRows* rows, int64_t done, int64_t total);

// Shows the rest of a whole read's progress, sets `ends_early` to whether
// the file held fewer of the window's bytes than the header describes, cut
// short before the read or during it (those pixels are 0), and releases the
// read.
void tiff_rows_end(TiffRows* rows, int* ends_early);

// Shows a whole read's progress and reads nothing.
void tiff_pass(const TiffReader& reader);

// A file written a band at a time, top band first, after its header.
using TiffWriter = RowsWriter;

// Starts a file of shape's size: the header and directory. Refuses what
// tiff_write_accepts refuses, writing nothing; shows no progress.
int tiff_sink_open(FILE* file, Image shape, TiffWriter* writer);

// Writes the band, the next rows of the strip, with a progress call a row.
// A failed write answers 0, and so does every later call.
int tiff_sink_rows(TiffWriter* writer, Image band);

// Flushes the stream and shows idle; IMG_OK when `ok`, every row was
// written and the flush found no error.
int tiff_sink_close(TiffWriter* writer, int ok);

// Whether tiff_write takes a picture of this size.
bool tiff_write_accepts(Image image);

// Writes one 12-byte directory entry in the selected byte order.
void tiff_write_entry(int tag, int type, uint32_t count, uint32_t value, FILE* file, int little);

// The row of the table of formats (formats/codec.h).
extern const Codec TIFF_CODEC;

// Windows bitmap: 1-, 2-, 4- and 8-bit files with a colour table (stored or
// run-length), 16- and 32-bit files (five bits a channel or bit fields) and
// 24-bit files; the writer writes 24-bit and 8-bit files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/codec.h"
#include "image/fileio.h"
#include "image/image.h"

// "BM" read as a little-endian 16-bit value.
constexpr unsigned BMP_SIGNATURE = 0x4D42;

constexpr int BMP_FILE_HEADER_BYTES = 14;
constexpr int BMP_INFO_HEADER_BYTES = 40;  // the smallest Windows information header
constexpr int BMP_CORE_HEADER_BYTES = 12;  // the older header: 16-bit sizes, 3-byte table entries
constexpr int BMP_HEADER_BYTES = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;

constexpr unsigned BMP_PLANES = 1;
constexpr unsigned BMP_DEPTH_RGB24 = 24;
constexpr unsigned BMP_DEPTH_INDEXED8 = 8;
constexpr unsigned BMP_COMPRESSION_NONE = 0;
constexpr unsigned BMP_COMPRESSION_RLE8 = 1;
constexpr unsigned BMP_COMPRESSION_RLE4 = 2;
constexpr unsigned BMP_COMPRESSION_BITFIELDS = 3;
constexpr unsigned BMP_COMPRESSION_ALPHA_BITFIELDS = 6;

// Colour table: up to 256 entries of blue, green, red, reserved.
constexpr int BMP_MAX_COLOURS = 256;
constexpr int BMP_TABLE_ENTRY_BYTES = 4;
constexpr int BMP_TABLE_BYTES = BMP_MAX_COLOURS * BMP_TABLE_ENTRY_BYTES;

// Every row is padded to a multiple of this many bytes.
constexpr int BMP_ROW_ALIGN = 4;

// Resolution the writers declare (about 72 dots per inch).
constexpr unsigned BMP_PIXELS_PER_METRE = 2835;

// How the pixel rows are stored.
enum BmpStorage { BMP_STORED, BMP_RLE8, BMP_RLE4 };

// One channel of a 16- or 32-bit pixel: (pixel & mask) >> shift, of `bits`
// bits (0 for no such channel).
struct BmpChannel {
    uint32_t mask;
    int shift;
    int bits;
};

// An open file whose headers have been read and checked: where the colour
// table and the pixel rows start, and how the rows lie.
struct BmpReader {
    FILE* file;  // not owned
    int64_t file_bytes;
    int64_t table_start;
    int colours;      // colour-table entries to read (files of 8 bits or fewer)
    int entry_bytes;  // 4, or 3 in files with the older header
    int64_t pixel_start;
    int64_t stride;   // bytes per stored row, padding included
    int pixel_bytes;  // 3 or 1 for 24- and 8-bit files, else 0
    int depth;        // bits a pixel
    BmpStorage storage;
    BmpChannel channels[4];  // red, green, blue and alpha of 16- and 32-bit files
    int width;
    int height;      // always positive
    bool top_first;  // a negative height: the first row in the file is the top one
};

// The header step on `file`, read from its start: size, kind (IMG_INDEXED
// for files with a colour table, IMG_RGB for the others) and whether the
// file holds all the pixel bytes it describes (a run-length file tells only
// as it is read).
int bmp_open(FILE* file, BmpReader* reader, ImageInfo* info);

// Marks a run-length read keeps of where the window's rows begin.
constexpr int BMP_RUN_MARKS = 64;

// A window read a band at a time. Declare as `BmpRows rows{};`.
struct BmpRows {
    BmpReader reader;
    ImageWindow window;
    FileRows buffer;
    bool ends_early;  // a read found fewer bytes than the header describes
    int64_t shown;    // stored rows in file order whose progress has been shown
    // A channel's values widened to 8 bits (16- and 32-bit files).
    unsigned char widen[3][256];
    // Where a run-length decoder stands: the offset of its next code, the
    // stored row and column it writes next, and whether the codes ended.
    int64_t rle_at;
    int64_t rle_row;
    int64_t rle_x;
    bool rle_over;
    // Where the codes of every `mark_every`-th stored row of the window
    // begin, from its lowest stored row up, as far as decoding has come: a
    // band asked for after the rows above it starts from the nearest one.
    int64_t mark_at[BMP_RUN_MARKS];
    int64_t mark_row[BMP_RUN_MARKS];
    int marks;
    int64_t mark_first;
    int64_t mark_every;
};

// Starts a read of `window`, which must lie in the picture; a file's colour
// table goes into `palette` (IMG_PALETTE_BYTES). A file with an alpha
// channel is refused here, before any row, unless the window is opaque.
int bmp_rows_begin(const BmpReader& reader, ImageWindow window, unsigned char* palette,
                   BmpRows* rows);

// Reads the window's rows `first` to `first + band.height - 1` into the
// band, in any order and as often as asked; shows no progress.
int bmp_rows(BmpRows* rows, int first, Image band);

// Shows a whole read's progress as far as `done` of the read's `total`
// parts of work have come.
void bmp_rows_shown(BmpRows* rows, int64_t done, int64_t total);

// Shows the rest of a whole read's progress, sets `ends_early` to whether
// the file held fewer of the window's bytes (or of the colour table) than
// the header describes, cut short before the read or during it (those
// pixels are 0), and releases the read.
void bmp_rows_end(BmpRows* rows, int* ends_early);

// Shows a whole read's progress and reads nothing.
void bmp_pass(const BmpReader& reader);

// A file written a band at a time. Declare as `BmpWriter writer;`.
struct BmpWriter {
    FILE* file;  // not owned
    Image shape;  // the picture's kind, size and palette
    size_t stride;
    uint32_t pixel_offset;
    int64_t base;     // where the stream stood when the file began
    int64_t next;     // the offset in the file a band written in turn starts at
    FileRows buffer;  // a band's rows as stored
    int64_t rows;     // rows written
    int64_t shown;    // rows in file order whose progress has been shown
    bool writing;     // no write has failed
};

// Starts a file of shape's size and kind (24 bits for IMG_RGB, 8 bits and
// a full colour table from shape.palette for IMG_INDEXED, a grey ramp for
// IMG_GRAY): the headers and the table. Refuses what bmp_write_accepts
// refuses, writing nothing. Shows no progress.
int bmp_sink_open(FILE* file, Image shape, BmpWriter* writer);

// Writes the picture's rows `first` to `first + band.height - 1`. Bands
// that come from the bottom band up are written in turn, on any stream;
// in any other order they are written at their offsets, which needs a
// regular file. A failed write answers 0, and so does every later call.
int bmp_sink_rows(BmpWriter* writer, int first, Image band);

// Shows the rows' progress, flushes the stream and shows idle; IMG_OK
// when `ok`, every row was written and the flush found no error.
int bmp_sink_close(BmpWriter* writer, int ok);

// Whether the writer that the image's kind selects (24-bit for IMG_RGB,
// 8-bit for IMG_INDEXED and IMG_GRAY) takes a picture of its kind and size.
bool bmp_write_accepts(Image image);

// The row of the table of formats (formats/codec.h).
extern const Codec BMP_CODEC;

// TGA: true colour, grey and colour-mapped pictures, stored plainly or in
// run-length packets. All multi-byte fields are little-endian; true-colour
// pixels are stored blue, green, red (and alpha), with no row padding.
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

// Image types; a run-length type is its plain type with TGA_TYPE_RLE set.
constexpr int TGA_TYPE_COLORMAPPED = 1;
constexpr int TGA_TYPE_TRUECOLOR = 2;  // uncompressed true colour
constexpr int TGA_TYPE_GREY = 3;
constexpr int TGA_TYPE_RLE = 8;
constexpr int TGA_TYPE_RLE_COLORMAPPED = 9;
constexpr int TGA_TYPE_RLE_TRUECOLOR = 10;
constexpr int TGA_TYPE_RLE_GREY = 11;

constexpr int TGA_DEPTH_8 = 8;    // grey levels or colour-map indices
constexpr int TGA_DEPTH_15 = 15;  // 5-5-5 in two bytes
constexpr int TGA_DEPTH_16 = 16;  // 5-5-5 and an attribute bit
constexpr int TGA_DEPTH_24 = 24;
constexpr int TGA_DEPTH_32 = 32;  // with a fourth byte, alpha when the descriptor says so
constexpr int TGA_BYTES_PER_PIXEL = 3;  // what the writer stores

// A run-length packet: a count byte, then one pixel repeated (top bit set)
// or that many pixels as they are; the count is one less than the pixels.
constexpr int TGA_PACKET_REPEAT = 0x80;
constexpr int TGA_PACKET_COUNT = 0x7F;

// The footer of a file with an extension area: its offset, a developer
// directory's offset and an 18-byte signature. The extension area's
// attributes type says whether the alpha bits hold alpha at all.
constexpr int TGA_FOOTER_BYTES = 26;
constexpr int TGA_SIGNATURE_BYTES = 18;
constexpr char TGA_SIGNATURE[] = "TRUEVISION-XFILE.";  // and its terminating zero
constexpr int TGA_EXTENSION_BYTES = 495;
constexpr int TGA_EXTENSION_ATTRIBUTES_AT = 494;
constexpr int TGA_ATTRIBUTES_ALPHA = 3;  // 0-2: no alpha data; 3: alpha; 4: premultiplied

constexpr int TGA_MAP_ENTRIES = 256;  // what 8-bit indices reach

// Image descriptor bits.
constexpr int TGA_DESC_ALPHA_BITS = 0x0F;   // attribute (alpha) bits a pixel
constexpr int TGA_DESC_RIGHT_FIRST = 0x10;  // each row stored right to left
constexpr int TGA_DESC_TOP_FIRST = 0x20;    // top row stored first

constexpr int TGA_MAX_SIDE = 65535;  // width and height are 16-bit fields

// How stored pixels become the picture's.
enum TgaPixels {
    TGA_PIXELS_BGR,    // 24 bits
    TGA_PIXELS_BGRA,   // 32 bits, the fourth byte alpha or unused
    TGA_PIXELS_555,    // 15 or 16 bits, little-endian, the top bit unused
    TGA_PIXELS_GREY,   // 8 bits
    TGA_PIXELS_INDEX,  // 8 bits into the colour map
};

// An open file whose header has been read and checked.
struct TgaReader {
    FILE* file;  // not owned
    int64_t file_bytes;
    int64_t pixel_start;
    int width;
    int height;
    bool top_first;
    bool right_first;  // each row stored right to left
    bool rle;          // run-length packets
    TgaPixels pixels;
    int pixel_bytes;   // 1 to 4
    // The alpha a read must find opaque in the window: the fourth byte of
    // 32-bit pixels, or that of the colour-map entries the indices name.
    bool alpha;
    unsigned char palette[IMG_PALETTE_BYTES];  // entries past the map's are black
    unsigned char clear[TGA_MAP_ENTRIES];      // nonzero: the entry is not opaque
};

// The header step on `file`, read from its start: size, kind (IMG_RGB,
// IMG_GRAY or IMG_INDEXED), the colour map, and whether the file holds all
// its pixels (for run-length files, found by following the packets through).
int tga_open(FILE* file, TgaReader* reader, ImageInfo* info);

// Where a run-length decoder stands: at `offset` in the file, inside a
// packet with `left` pixels to come.
struct TgaPacketState {
    int64_t offset;
    int left;
    bool repeat;
    unsigned char pixel[4];  // a repeat packet's pixel
};

// A window read a band at a time. Declare as `TgaRows rows{};`.
struct TgaRows {
    TgaReader reader;
    ImageWindow window;
    FileRows buffer;
    bool ends_early;  // a read found fewer bytes than the header describes
    int64_t shown;    // rows in file order whose progress has been shown

    // A run-length read: the decoder at the start of stored row `row`, and
    // one work block (one stored row, the input buffer, and the decoder as
    // it stood at the start of each stored row of the window, so that rows
    // are read again, and in any order, without decoding from the top).
    TgaPacketState run;
    int64_t row;
    bool ended;  // the file ran out of data
    unsigned char* work;  // malloc'd
    unsigned char* decoded;
    unsigned char* input;
    int64_t input_offset;  // the file offset of input[0]
    size_t input_length;
    size_t input_at;
    TgaPacketState* marks;
    bool* marked;
};

// Starts a read of `window`, which must lie in the picture, with the
// colour map into `palette` for IMG_INDEXED. A window whose alpha is not
// all opaque is refused here, before any row is given.
int tga_rows_begin(const TgaReader& reader, ImageWindow window, unsigned char* palette,
                   TgaRows* rows);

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

// Releases a read's buffers; it may be called again.
void tga_rows_free(TgaRows* rows);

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

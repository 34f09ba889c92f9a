// PCX: run-length coded scan lines of one or more planes. Read: 8 bits in
// one plane with the 256-colour palette block, 8 bits in three planes (RGB)
// or four (RGB and alpha, opaque in the window), and 1, 2 or 4 bits packed
// in one plane or 1 bit in four planes, indexing the header's 16-colour
// palette (1 bit in one plane is black and white). Written: 8 bits in one
// plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/codec.h"
#include "image/image.h"
#include "quantize/quantize.h"

// Header, 128 bytes; 16-bit fields are little-endian.
constexpr int PCX_HEADER_BYTES = 128;
constexpr int PCX_MANUFACTURER = 10;
constexpr int PCX_VERSION = 5;       // written; any version is read
constexpr int PCX_ENCODING_RLE = 1;  // written; data is always decoded as run-length
constexpr int PCX_BITS_PER_PIXEL = 8;
constexpr int PCX_COLOUR_PLANES = 1;
constexpr int PCX_RESOLUTION = 100;        // dots per inch, both ways
constexpr int PCX_EGA_PALETTE_BYTES = 48;  // 16-colour palette, unused at 8 bits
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

// Pixel layouts read beyond the 8-bit one: three 8-bit planes of red,
// green and blue, and a fourth of alpha after them; four 1-bit planes,
// plane k giving bit k of a 16-colour index; and 1, 2 or 4 bits packed in
// one plane, the leftmost pixel in the high bits of a byte.
constexpr int PCX_RGB_PLANES = 3;
constexpr int PCX_RGBA_PLANES = 4;
constexpr int PCX_EGA_PLANES = 4;
constexpr int PCX_ALPHA_OPAQUE = 255;

// An open file whose header (and, at 8 bits in one plane, palette block)
// has been read and checked.
struct PcxReader {
    FILE* file;  // not owned
    int width;   // from the window fields
    int height;
    int bytes_per_line;  // of one plane
    int bits_per_pixel;  // of one plane
    int planes;
    int kind;  // IMG_INDEXED, IMG_RGB, or IMG_GRAY for 1 bit in one plane
    bool alpha;  // a fourth 8-bit plane, which a read must find opaque in the window
    unsigned char palette[IMG_PALETTE_BYTES];
};

// The header step on `file`, read from its start: the window fields' size
// and the layout's kind. Needs a file that seeks, for the palette block.
int pcx_open(FILE* file, PcxReader* reader, ImageInfo* info);

// Encoded bytes, taken from the file a chunk at a time.
struct PcxInput {
    FILE* file;  // null past the file's end: no data at all
    int64_t file_bytes;
    unsigned char* buffer;
    size_t pos;
    size_t len;
};

// Where the decoded pixels go: the picture's pixels arrive as one stream,
// `width` to a picture row, and the window's part of each row from `first`
// up to `end` is kept in `plane`.
struct PcxOutput {
    unsigned char* line;  // a picture row being assembled from short stored rows
    int width;
    int pos;      // pixels of that row filled so far
    int64_t row;  // picture row being filled
    int x;        // the window's columns
    int columns;
    int64_t first;  // picture rows kept in the plane
    int64_t end;
    unsigned char* plane;
    // Beyond 8 bits in one plane a picture row is one whole scan line of
    // every plane (`width` is its bytes), which is unpacked into the
    // window's pixels of the band's planes; null for the 8-bit layout,
    // whose rows are copied into `plane`.
    unsigned char* planes[3];
    int bits;  // of one plane
    int plane_count;
    int plane_bytes;  // bytes per line of one plane
    int scale;        // 255 for black and white, else 1
};

// The decoding of a window, a band of its rows at a time; declare as
// `PcxRows rows{};`. The reader it began on must outlive it.
struct PcxRows {
    PcxInput in;
    PcxOutput out;
    unsigned char* row;  // a decoded stored row, with room for the splat stores
    const unsigned char* palette;
    int kind;
    int height;  // stored rows: the picture's height
    int bytes_per_line;
    int stored;  // stored rows decoded so far
    int more;    // nonzero until the data ends
    ImageWindow window;
    int delivered;  // window rows handed out so far
};

// Starts decoding `window` (inside the picture) from the first row of the
// data: shows busy and seeks to the data. Nothing is read yet, but for a
// file with alpha, whose rows down to the window's last are first decoded
// silently, with no memory beyond the decoding's own, and refused unless
// every alpha value the file holds in the window is opaque. Answers 0,
// holding and showing nothing, for a window outside the picture, for want
// of memory, or for alpha that is not opaque.
int pcx_rows_begin(const PcxReader& reader, ImageWindow window, PcxRows* rows);

// Decodes on until the window's next band.height rows are in the band's
// planes (a band of the reader's kind as wide as the window; an IMG_INDEXED
// band's palette, when it has one, gets the file's), showing progress for each stored row it
// decodes. Rows the data never reaches are 0. Answers 0, touching nothing,
// for a band of another kind or width, or taller than the rows left.
int pcx_rows(PcxRows* rows, Image band);

// Ends a decoding: once every window row was handed out, the progress of
// the rows below the window (decoded only as far as needed to learn where
// the data ends), then idle; releases the state. Safe on a state that never
// began or whose begin failed, which shows nothing and answers 0.
int pcx_rows_end(PcxRows* rows);

// Shows a whole read's progress and keeps nothing; the data is decoded only
// as far as needed to learn where it ends.
int pcx_pass(const PcxReader& reader);

// A PCX being written a band of rows at a time; declare as
// `PcxWriter writer{};`.
struct PcxWriter {
    FILE* file;  // not owned; null until open succeeds
    int kind;
    int width;
    int height;
    int bytes_per_line;
    int row;     // picture rows encoded so far
    int failed;  // a write that did not reach the stream
    // Encoded rows waiting to be written, and where each of them ends.
    unsigned char* out;
    size_t out_room;
    size_t out_len;
    uint32_t* ends;
    int pending;             // rows in `out`, from row - pending
    unsigned char* indices;  // a true-colour row through the map
    unsigned char map[QUANTIZE_BINS];
    unsigned char palette[IMG_PALETTE_BYTES];
};

// Starts a PCX of shape.width x shape.height of shape.kind (no planes
// needed; an IMG_INDEXED shape's palette is the file's, and without one the
// grey ramp is). Refuses, showing nothing, what pcx_write refuses by kind
// and size; then shows busy, for IMG_RGB chooses the palette from `counts`,
// the histogram of the whole picture (null for other kinds), with the
// quantizer's progress, and writes the header. On failure it has shown
// idle and holds nothing.
int pcx_sink_open(FILE* file, Image shape, const QuantizeCounts* counts, PcxWriter* writer);

// Encodes the band's rows, the next ones of the picture (IMG_RGB through
// the chosen palette), with a row's progress for each. A write that fails
// answers 0 and gives the picture up; a band of another kind or width, or
// taller than the rows left, answers 0 and is not taken.
int pcx_sink_rows(PcxWriter* writer, Image band);

// Ends the file: when `ok` and every row was given, the palette block and
// the flush, then idle; otherwise idle alone. Releases the writer. IMG_OK
// only when the whole file reached the stream; a writer that never opened
// answers 0 and shows nothing.
int pcx_sink_close(PcxWriter* writer, int ok);

// Whether pcx_write takes a picture of this kind and size.
bool pcx_write_accepts(Image image);

// The row of the table of formats (formats/codec.h).
extern const Codec PCX_CODEC;

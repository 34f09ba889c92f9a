// Windows bitmap reader. Files of 1, 2, 4 and 8 bits a pixel with a colour
// table load as IMG_INDEXED (smaller indices widened to 8 bits), stored or,
// at 8 and 4 bits, run-length; 24-bit files, 16-bit ones (five bits a
// channel, or bit fields) and 32-bit ones (the fourth byte unused, or bit
// fields) load as IMG_RGB, channels of fewer than 8 bits widened by
// repeating their bits. An alpha channel loads only where the window is
// opaque. Both the 40-byte (and longer) information header and the older
// 12-byte one are read. Refused: other depths, JPEG and PNG compression,
// masks wider than 8 bits (their samples do not fit the picture's bytes) or
// not one run of bits, more than one colour plane, more than 256 colours.
// A file that ends early still loads; whatever it does not hold reads as 0,
// as do the pixels a run-length file skips or leaves out.
#include <cstdint>
#include <cstring>

#include "formats/bmp/bmp.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

namespace {

// The file header and the first 40 bytes of the information header.
struct BmpHeader {
    unsigned signature;
    uint32_t file_size;
    unsigned reserved1;
    unsigned reserved2;
    uint32_t pixel_offset;
    uint32_t info_size;
    int32_t width;
    int32_t height;
    unsigned planes;
    unsigned depth;
    uint32_t compression;
    uint32_t image_size;
    uint32_t x_pixels_per_metre;
    uint32_t y_pixels_per_metre;
    uint32_t colours_used;
    uint32_t colours_important;
    int64_t cut_at;  // the file's length when it ends inside the headers, else -1
};

}  // namespace

static void bmp_read_header(FILE* f, BmpHeader* h)
{
    h->signature = read_u16(f, BYTES_LITTLE);     // signature
    h->file_size = read_u32(f, BYTES_LITTLE);     // file size
    h->reserved1 = read_u16(f, BYTES_LITTLE);     // reserved
    h->reserved2 = read_u16(f, BYTES_LITTLE);     // reserved
    h->pixel_offset = read_u32(f, BYTES_LITTLE);  // offset of the pixel data
    h->info_size = read_u32(f, BYTES_LITTLE);     // size of the information header
    if (h->info_size == (uint32_t)BMP_CORE_HEADER_BYTES && h->signature == BMP_SIGNATURE) {
        // The older header: unsigned 16-bit sizes, no compression, and a
        // colour table of every entry the depth can index.
        h->width = (int32_t)read_u16(f, BYTES_LITTLE);   // width
        h->height = (int32_t)read_u16(f, BYTES_LITTLE);  // height, bottom row first
        h->planes = read_u16(f, BYTES_LITTLE);           // colour planes
        h->depth = read_u16(f, BYTES_LITTLE);            // bits per pixel
        h->compression = BMP_COMPRESSION_NONE;
        h->image_size = 0;
        h->x_pixels_per_metre = 0;
        h->y_pixels_per_metre = 0;
        h->colours_used = 0;
        h->colours_important = 0;
        h->cut_at = feof(f) ? file_size(f) : -1;
        return;
    }
    h->width = (int32_t)read_u32(f, BYTES_LITTLE);      // width, signed
    h->height = (int32_t)read_u32(f, BYTES_LITTLE);     // height, signed: below 0 is top first
    h->planes = read_u16(f, BYTES_LITTLE);              // colour planes
    h->depth = read_u16(f, BYTES_LITTLE);               // bits per pixel
    h->compression = read_u32(f, BYTES_LITTLE);         // compression
    h->image_size = read_u32(f, BYTES_LITTLE);          // size of the pixel data
    h->x_pixels_per_metre = read_u32(f, BYTES_LITTLE);  // horizontal resolution
    h->y_pixels_per_metre = read_u32(f, BYTES_LITTLE);  // vertical resolution
    h->colours_used = read_u32(f, BYTES_LITTLE);        // colours used, 0 meaning all
    h->colours_important = read_u32(f, BYTES_LITTLE);   // important colours
    h->cut_at = feof(f) ? file_size(f) : -1;
}

// A refusal, said as a file too short for its headers when it is one: the
// fields it lacks read as all ones. A file whose signature is wrong is one
// too short when not even the signature is there.
static bool bmp_refuse(const BmpHeader& h, ReasonCode code, int64_t value)
{
    const bool cut = h.cut_at >= 0 && (code != REASON_BMP_SIGNATURE || h.cut_at < 2);
    return cut ? reason_fail(REASON_BMP_HEADER_SHORT, h.cut_at) : reason_fail(code, value);
}

static bool bmp_depth_known(const BmpHeader& h)
{
    if (h.info_size == (uint32_t)BMP_CORE_HEADER_BYTES)
        return h.depth == 1 || h.depth == 4 || h.depth == 8 || h.depth == 24;
    return h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16 ||
           h.depth == 24 || h.depth == 32;
}

// Whether the compression goes with the depth: run-length codes at 8 and
// 4 bits, bit fields at 16 and 32.
static bool bmp_compression_fits(const BmpHeader& h)
{
    switch (h.compression) {
    case BMP_COMPRESSION_NONE:
        return true;
    case BMP_COMPRESSION_RLE8:
        return h.depth == 8;
    case BMP_COMPRESSION_RLE4:
        return h.depth == 4;
    default:  // bit fields, with alpha or without
        return h.depth == 16 || h.depth == 32;
    }
}

// The checks of the header step, before anything is allocated, each
// refusal with its reason.
static bool bmp_header_ok(const BmpHeader& h)
{
    if (h.signature != BMP_SIGNATURE)
        return bmp_refuse(h, REASON_BMP_SIGNATURE, h.signature);
    if (h.info_size < (uint32_t)BMP_INFO_HEADER_BYTES &&
        h.info_size != (uint32_t)BMP_CORE_HEADER_BYTES)
        return bmp_refuse(h, REASON_BMP_INFO_HEADER, h.info_size);
    if (h.planes != BMP_PLANES)
        return bmp_refuse(h, REASON_BMP_PLANES, h.planes);
    if (!bmp_depth_known(h))
        return bmp_refuse(h, REASON_BMP_DEPTH, h.depth);
    if (h.compression != BMP_COMPRESSION_NONE && h.compression != BMP_COMPRESSION_RLE8 &&
        h.compression != BMP_COMPRESSION_RLE4 && h.compression != BMP_COMPRESSION_BITFIELDS &&
        h.compression != BMP_COMPRESSION_ALPHA_BITFIELDS)
        return bmp_refuse(h, REASON_BMP_COMPRESSION, h.compression);
    if (!bmp_compression_fits(h))
        return bmp_refuse(h, REASON_BMP_DEPTH_COMPRESSION, reason_pair(h.depth, h.compression));
    if (h.depth <= BMP_DEPTH_INDEXED8 && h.colours_used > (uint32_t)BMP_MAX_COLOURS)
        return bmp_refuse(h, REASON_BMP_COLOURS, h.colours_used);
    // The one height whose size cannot be made positive.
    if (h.height == INT32_MIN)
        return bmp_refuse(h, REASON_BMP_SIZE, reason_pair((uint32_t)h.width, (uint32_t)h.height));
    if (h.height < 0 &&
        (h.compression == BMP_COMPRESSION_RLE8 || h.compression == BMP_COMPRESSION_RLE4))
        return bmp_refuse(h, REASON_BMP_RUNS_TOP_FIRST, h.compression);
    return true;
}

// A channel from its mask: one run of 1 to 8 set bits, or none at all
// where `optional`.
static bool bmp_channel(uint32_t mask, bool optional, BmpChannel* c)
{
    *c = BmpChannel{mask, 0, 0};
    if (mask == 0)
        return optional;
    while (!(mask & 1)) {
        mask >>= 1;
        c->shift++;
    }
    while (mask & 1) {
        mask >>= 1;
        c->bits++;
    }
    return mask == 0 && c->bits <= 8;
}

// The masks of a 16- or 32-bit file: five bits a channel without bit
// fields (the fourth byte of a 32-bit pixel unused); with them, the three
// or four fields that follow the 40 bytes of the information header,
// inside a longer header or after a 40-byte one. Alpha comes from the
// fourth field where the header holds one (56 bytes or more) or the
// compression names it. Each mask is one run of at most 8 bits, within the
// pixel and apart from the others.
static bool bmp_read_masks(FILE* f, const BmpHeader& h, BmpChannel* channels)
{
    uint32_t masks[4] = {0, 0, 0, 0};
    if (h.compression == BMP_COMPRESSION_NONE) {
        if (h.depth == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
    } else {
        const bool has_alpha =
            h.compression == BMP_COMPRESSION_ALPHA_BITFIELDS || h.info_size >= 56;
        if (!file_seek(f, BMP_HEADER_BYTES))
            return false;
        masks[0] = read_u32(f, BYTES_LITTLE);  // red mask
        masks[1] = read_u32(f, BYTES_LITTLE);  // green mask
        masks[2] = read_u32(f, BYTES_LITTLE);  // blue mask
        if (has_alpha)
            masks[3] = read_u32(f, BYTES_LITTLE);  // alpha mask
        if (feof(f))
            return reason_fail(REASON_BMP_HEADER_SHORT, file_size(f));
    }
    const uint32_t within = h.depth == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    uint32_t taken = 0;
    for (int k = 0; k < 4; k++) {
        if (!bmp_channel(masks[k], k == 3, &channels[k]) || (masks[k] & ~within) ||
            (masks[k] & taken))
            return reason_fail(REASON_BMP_MASK, reason_pair((uint32_t)k, masks[k]));
        taken |= masks[k];
    }
    return true;
}

// The colour table follows the information header, whatever its size, and
// the bit fields after a 40-byte one. The rows start at the offset field
// when it points past the headers and the table and into the file, and
// right after the table otherwise.
static BmpReader bmp_layout(FILE* file, const BmpHeader& h, int64_t file_bytes)
{
    BmpReader l;
    l.file = file;
    l.file_bytes = file_bytes;
    l.table_start = (int64_t)BMP_FILE_HEADER_BYTES + h.info_size;
    if (h.info_size == (uint32_t)BMP_INFO_HEADER_BYTES) {
        if (h.compression == BMP_COMPRESSION_BITFIELDS)
            l.table_start += 12;
        else if (h.compression == BMP_COMPRESSION_ALPHA_BITFIELDS)
            l.table_start += 16;
    }
    const bool core = h.info_size == (uint32_t)BMP_CORE_HEADER_BYTES;
    l.entry_bytes = core ? 3 : BMP_TABLE_ENTRY_BYTES;
    l.colours = 0;
    if (h.depth <= BMP_DEPTH_INDEXED8)
        l.colours = h.colours_used ? (int)h.colours_used : 1 << h.depth;
    const int64_t data_end = l.table_start + (int64_t)l.entry_bytes * l.colours;
    const bool offset_usable = h.pixel_offset >= data_end && h.pixel_offset < file_bytes;
    l.pixel_start = offset_usable ? (int64_t)h.pixel_offset : data_end;
    l.depth = (int)h.depth;
    l.pixel_bytes = h.depth == BMP_DEPTH_RGB24 ? 3 : h.depth == BMP_DEPTH_INDEXED8 ? 1 : 0;
    l.storage = h.compression == BMP_COMPRESSION_RLE8   ? BMP_RLE8
                : h.compression == BMP_COMPRESSION_RLE4 ? BMP_RLE4
                                                        : BMP_STORED;
    for (BmpChannel& c : l.channels)
        c = BmpChannel{0, 0, 0};
    l.width = h.width;
    l.top_first = h.height < 0;
    l.height = l.top_first ? -h.height : h.height;
    l.stride = size_round_up((size_product(l.depth, l.width) + 7) / 8, BMP_ROW_ALIGN);
    return l;
}

static bool bmp_table_short(const BmpReader& l)
{
    return l.table_start + (int64_t)l.entry_bytes * l.colours > l.file_bytes;
}

// A whole read visits stored rows in file order until one comes up short:
// the rows it shows progress for. A colour table cut short ends it before
// the first row. A run-length file's codes are followed through every row.
static int64_t bmp_rows_visited(const BmpReader& l)
{
    if (l.colours > 0 && bmp_table_short(l))
        return 0;
    if (l.storage != BMP_STORED)
        return l.height;
    const int64_t there = l.file_bytes > l.pixel_start ? l.file_bytes - l.pixel_start : 0;
    const int64_t whole_rows = there / l.stride;
    return whole_rows < l.height ? whole_rows + 1 : l.height;
}

// Entries are blue, green, red and (but in the older header) reserved;
// those the file does not list (or does not hold) are black. `ends_early`
// is set when the file holds only part of the table.
static int bmp_read_table(FILE* f, const BmpReader& l, unsigned char* palette, bool* ends_early)
{
    BufferPtr table(buffer_alloc(BMP_TABLE_BYTES));
    if (!table)
        return 0;
    unsigned char* t = table.get();
    const int e = l.entry_bytes;
    const size_t n = (size_t)e * (size_t)l.colours;
    if (file_read_at(f, l.file_bytes, l.table_start, t, n) < n)
        *ends_early = true;
    memset(palette, 0, IMG_PALETTE_BYTES);
    for (int k = 0; k < l.colours; k++) {
        palette[3 * k] = t[e * k + 2];
        palette[3 * k + 1] = t[e * k + 1];
        palette[3 * k + 2] = t[e * k];
    }
    return IMG_OK;
}

// A channel's values widened to 8 bits by repeating their bits: 5 bits as
// (v << 3) | (v >> 2), 6 as (v << 2) | (v >> 4), 1 as 0 or 255.
static void bmp_widen_table(const BmpChannel& c, unsigned char* widen)
{
    const int top = 1 << c.bits;
    for (int v = 0; v < top; v++) {
        int out = 0;
        for (int have = 0; have < 8; have += c.bits)
            out = (out << c.bits) | v;
        widen[v] = (unsigned char)(out >> (((8 + c.bits - 1) / c.bits) * c.bits - 8));
    }
}

// Where the window's pixels of a stored row begin, and how many bytes
// they take: whole bytes, from the one that holds the first pixel.
static int64_t bmp_window_first_byte(const BmpReader& l, const ImageWindow& window)
{
    return size_product(l.depth, window.x) / 8;
}

static size_t bmp_window_span(const BmpReader& l, const ImageWindow& window)
{
    const int64_t end = (size_product(l.depth, (int64_t)window.x + window.width) + 7) / 8;
    return (size_t)(end - bmp_window_first_byte(l, window));
}

// Rows of the window's stored bytes read at once while its alpha is looked
// at: a fixed share of memory whatever the window.
constexpr size_t BMP_ALPHA_CHUNK_BYTES = (size_t)1 << 20;

// Whether every alpha value of the window's pixels that the file holds is
// full; the pixels it lacks are black, as in any file that ends early.
static int bmp_window_opaque(BmpRows* rows)
{
    const BmpReader& l = rows->reader;
    const ImageWindow& window = rows->window;
    const BmpChannel& a = l.channels[3];
    const int bytes = l.depth / 8;
    const size_t span = bmp_window_span(l, window);
    const int64_t first_byte = bmp_window_first_byte(l, window);
    int chunk = (int)(BMP_ALPHA_CHUNK_BYTES / span);
    if (chunk < 1)
        chunk = 1;
    bool short_read = false;
    for (int y = 0; y < window.height; y += chunk) {
        const int n = window.height - y < chunk ? window.height - y : chunk;
        const int64_t top = (int64_t)window.y + y;
        const int64_t low = l.top_first ? top : (int64_t)l.height - top - n;
        const int64_t at = file_rows_end(l.pixel_start, low + 1, l.stride, first_byte);
        size_t pitch;
        const unsigned char* stored = file_read_rows(l.file, l.file_bytes, &rows->buffer, at,
                                                     l.stride, span, n, &pitch, &short_read);
        if (!stored)
            return 0;
        // Top row first, so that the pixel named is the first one in the
        // picture's order.
        for (int j = 0; j < n; j++) {
            const int k = l.top_first ? j : n - 1 - j;  // the row's place in the read
            const int64_t row_at = file_rows_end(l.pixel_start, low + k + 1, l.stride, first_byte);
            const int64_t held = l.file_bytes - row_at;  // bytes of this row the file holds
            const unsigned char* src = stored + pitch * (size_t)k;
            for (int i = 0; i < window.width && (int64_t)(i + 1) * bytes <= held; i++) {
                // A 2- or 4-byte little-endian pixel.
                const unsigned char* p = src + (size_t)i * (size_t)bytes;
                uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8;
                if (bytes == 4)
                    v |= (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
                if ((v & a.mask) != a.mask)
                    return reason_fail(REASON_BMP_ALPHA,
                                       reason_pair((uint32_t)(window.x + i), (uint32_t)(top + j)));
            }
        }
    }
    return IMG_OK;
}

int bmp_rows_begin(const BmpReader& l, ImageWindow window, unsigned char* palette, BmpRows* rows)
{
    if (!image_window_inside(window, l.width, l.height))
        return 0;
    rows->reader = l;
    rows->window = window;
    rows->buffer = FileRows{};
    rows->ends_early = false;
    rows->shown = 0;
    rows->rle_at = l.pixel_start;
    rows->rle_row = 0;
    rows->rle_x = 0;
    rows->rle_over = false;
    rows->marks = 0;
    rows->mark_first = (int64_t)l.height - window.y - window.height;
    rows->mark_every = ((int64_t)window.height + BMP_RUN_MARKS - 1) / BMP_RUN_MARKS;
    if (l.colours > 0 && !bmp_read_table(l.file, l, palette, &rows->ends_early))
        return 0;
    if (l.depth == 16 || l.depth == 32) {
        for (int k = 0; k < 3; k++)
            bmp_widen_table(l.channels[k], rows->widen[k]);
        if (l.channels[3].bits > 0 && !bmp_window_opaque(rows))
            return 0;
    }
    return IMG_OK;
}

// One stored row's window of 16- or 32-bit pixels into the three planes.
static void bmp_fields_row(const BmpRows* rows, const unsigned char* src, int width,
                           unsigned char* red, unsigned char* green, unsigned char* blue)
{
    const BmpReader& l = rows->reader;
    const int bytes = l.depth / 8;
    const BmpChannel& r = l.channels[0];
    const BmpChannel& g = l.channels[1];
    const BmpChannel& b = l.channels[2];
    for (int i = 0; i < width; i++) {
        // A 2- or 4-byte little-endian pixel.
        const unsigned char* q = src + (size_t)i * (size_t)bytes;
        uint32_t p = (uint32_t)q[0] | (uint32_t)q[1] << 8;
        if (bytes == 4)
            p |= (uint32_t)q[2] << 16 | (uint32_t)q[3] << 24;
        red[i] = rows->widen[0][(p & r.mask) >> r.shift];
        green[i] = rows->widen[1][(p & g.mask) >> g.shift];
        blue[i] = rows->widen[2][(p & b.mask) >> b.shift];
    }
}

// The band's stored rows lie next to one another: one run read, or a read
// a row, of only the window's columns.
static int bmp_stored_rows(BmpRows* rows, int first, Image band)
{
    const BmpReader& l = rows->reader;
    const ImageWindow& window = rows->window;
    const int n = band.height;
    const int w = window.width;
    const int64_t top = (int64_t)window.y + first;  // picture row of the band's first row
    // The lowest stored row of the band: its top row, or its bottom one.
    const int64_t low = l.top_first ? top : (int64_t)l.height - top - n;
    const int64_t at =
        file_rows_end(l.pixel_start, low + 1, l.stride, bmp_window_first_byte(l, window));
    const size_t span = bmp_window_span(l, window);
    size_t pitch;
    const unsigned char* stored = file_read_rows(l.file, l.file_bytes, &rows->buffer, at, l.stride,
                                                 span, n, &pitch, &rows->ends_early);
    if (!stored)
        return 0;
    for (int j = 0; j < n; j++) {
        const unsigned char* src = stored + pitch * (size_t)(l.top_first ? j : n - 1 - j);
        const size_t plane_at = (size_t)j * (size_t)w;
        if (l.depth == 8)
            memcpy(band.plane0 + plane_at, src, span);
        else if (l.depth == 24)  // pixels are stored blue, green, red
            row_split3(src, w, PIXEL_BGR, band.plane0 + plane_at, band.plane1 + plane_at,
                       band.plane2 + plane_at);
        else if (l.depth < 8)
            // `src` starts at the byte that holds the window's first pixel.
            row_unpack_bits(src, l.depth, window.x % (8 / l.depth), w, band.plane0 + plane_at);
        else
            bmp_fields_row(rows, src, w, band.plane0 + plane_at, band.plane1 + plane_at,
                           band.plane2 + plane_at);
    }
    return IMG_OK;
}

// Run-length codes are read through a small buffer of this many bytes.
constexpr size_t BMP_RUNS_CHUNK_BYTES = 16384;

namespace {

// The codes of a run-length file as the decoder takes them.
struct BmpCodes {
    FILE* file;
    int64_t file_bytes;
    unsigned char* data;
    int64_t start;  // the file offset of data[0]
    size_t count;   // bytes held
    bool ended;     // the file ended where a code byte was wanted
};

}  // namespace

static unsigned bmp_code_refill(BmpCodes* c, int64_t at)
{
    c->start = at;
    c->count = 0;
    if (at < c->file_bytes) {
        const int64_t left = c->file_bytes - at;
        const size_t n = left < (int64_t)BMP_RUNS_CHUNK_BYTES ? (size_t)left : BMP_RUNS_CHUNK_BYTES;
        c->count = file_read_at(c->file, c->file_bytes, at, c->data, n);
    }
    if (c->count == 0) {
        c->ended = true;
        return 0;
    }
    return c->data[0];
}

// The code byte at `at`, which moves on; past the file's end the codes
// have ended and read as 0.
static inline unsigned bmp_code(BmpCodes* c, int64_t* at)
{
    const int64_t k = *at - c->start;
    const int64_t here = *at;
    (*at)++;
    if (k >= 0 && k < (int64_t)c->count)
        return c->data[k];
    return bmp_code_refill(c, here);
}

// Decodes run-length codes, from where the last call stopped or from the
// first code, through the band's stored rows, writing the window's pixels
// and passing over every other one. The rows before the band are decoded
// and dropped; the decoder stops at the first code of a row past it.
static int bmp_runs_rows(BmpRows* rows, int first, Image band)
{
    const BmpReader& l = rows->reader;
    const ImageWindow& window = rows->window;
    const int n = band.height;
    const int w = window.width;
    const int64_t top = (int64_t)window.y + first;
    const int64_t low = (int64_t)l.height - top - n;  // run-length files are bottom row first
    const int64_t high = low + n;                     // the first stored row past the band
    memset(band.plane0, 0, (size_t)n * (size_t)w);
    // Rows already passed, or a row begun (or ended in, where the codes
    // end part way through a run): start again from the nearest mark at or
    // below the band, or from the first code.
    if (rows->rle_row > low || (rows->rle_row == low && (rows->rle_x > 0 || rows->rle_over))) {
        int k = rows->marks;
        while (k > 0 && rows->mark_row[k - 1] > low)
            k--;
        rows->rle_at = k > 0 ? rows->mark_at[k - 1] : l.pixel_start;
        rows->rle_row = k > 0 ? rows->mark_row[k - 1] : 0;
        rows->rle_x = 0;
        rows->rle_over = false;
    }
    if (!file_rows_room(&rows->buffer, BMP_RUNS_CHUNK_BYTES))
        return reason_fail(REASON_NO_MEMORY, BMP_RUNS_CHUNK_BYTES);
    BmpCodes c{l.file, l.file_bytes, rows->buffer.data, 0, 0, false};
    int64_t at = rows->rle_at;
    int64_t row = rows->rle_row;
    int64_t x = rows->rle_x;
    const bool four = l.storage == BMP_RLE4;
    const int64_t x0 = window.x;
    const int64_t x1 = (int64_t)window.x + w;
    while (!rows->rle_over && row < high) {
        if (x == 0 && row >= rows->mark_first && (row - rows->mark_first) % rows->mark_every == 0 &&
            rows->marks < BMP_RUN_MARKS &&
            (rows->marks == 0 || row > rows->mark_row[rows->marks - 1])) {
            rows->mark_at[rows->marks] = at;
            rows->mark_row[rows->marks] = row;
            rows->marks++;
        }
        const unsigned count = bmp_code(&c, &at);
        const unsigned value = bmp_code(&c, &at);
        if (c.ended)
            break;
        unsigned char* const dst =
            row >= low ? band.plane0 + (size_t)(high - 1 - row) * (size_t)w : nullptr;
        if (count > 0) {
            // A run of `count` pixels of one value (two alternating nibbles).
            if (dst) {
                const int64_t from = x > x0 ? x : x0;
                const int64_t to = x + count < x1 ? x + count : x1;
                for (int64_t i = from; i < to; i++)
                    dst[i - x0] =
                        (unsigned char)(four ? ((i - x) & 1 ? value & 15 : value >> 4) : value);
            }
            x += count;
        } else if (value == 0) {  // end of the row
            row++;
            x = 0;
        } else if (value == 1) {  // end of the picture
            rows->rle_over = true;
        } else if (value == 2) {  // move right and up
            const unsigned dx = bmp_code(&c, &at);
            const unsigned dy = bmp_code(&c, &at);
            if (c.ended)
                break;
            x += dx;
            row += dy;
        } else {
            // `value` pixels given one by one, their bytes padded to an
            // even count.
            const unsigned bytes = four ? (value + 1) / 2 : value;
            for (unsigned k = 0; k < bytes; k++) {
                const unsigned b = bmp_code(&c, &at);
                if (four) {
                    const int64_t i = x + 2 * (int64_t)k;
                    if (dst && i >= x0 && i < x1)
                        dst[i - x0] = (unsigned char)(b >> 4);
                    if (dst && i + 1 >= x0 && i + 1 < x1 && 2 * k + 1 < value)
                        dst[i + 1 - x0] = (unsigned char)(b & 15);
                } else {
                    const int64_t i = x + k;
                    if (dst && i >= x0 && i < x1)
                        dst[i - x0] = (unsigned char)b;
                }
            }
            if (bytes & 1)
                bmp_code(&c, &at);
            if (c.ended)
                break;
            x += value;
        }
    }
    if (c.ended) {
        // The file ends inside the codes: nothing more comes from it.
        rows->ends_early = true;
        rows->rle_over = true;
    }
    rows->rle_at = at;
    rows->rle_row = row;
    rows->rle_x = x;
    return IMG_OK;
}

// Whether the file ends inside the run-length codes, before the end of the
// picture or of its last row: the codes followed through without a pixel
// kept, so that a file cut short says so at the header step, as a stored
// file does. Nothing but the codes' bytes is read.
static int bmp_runs_cut(const BmpReader& l, bool* cut)
{
    BufferPtr chunk(buffer_alloc(BMP_RUNS_CHUNK_BYTES));
    if (!chunk)
        return 0;
    BmpCodes c{l.file, l.file_bytes, chunk.get(), 0, 0, false};
    const bool four = l.storage == BMP_RLE4;
    int64_t at = l.pixel_start;
    int64_t row = 0;
    bool over = false;
    while (!over && !c.ended && row < l.height) {
        const unsigned count = bmp_code(&c, &at);
        const unsigned value = bmp_code(&c, &at);
        if (c.ended || count > 0)
            continue;
        if (value == 0) {
            row++;
        } else if (value == 1) {
            over = true;
        } else if (value == 2) {
            bmp_code(&c, &at);
            row += bmp_code(&c, &at);
        } else {
            const unsigned bytes = four ? (value + 1) / 2 : value;
            at += bytes + (bytes & 1) - 1;  // all but the last, which tells whether it is there
            bmp_code(&c, &at);
        }
    }
    *cut = c.ended;
    return IMG_OK;
}

int bmp_rows(BmpRows* rows, int first, Image band)
{
    if (rows->reader.storage == BMP_STORED)
        return bmp_stored_rows(rows, first, band);
    return bmp_runs_rows(rows, first, band);
}

// The rows a whole read visits: the texts are those of a read in file
// order, whichever rows the window takes and in whatever order, shown as
// the window's bands come, the last band bringing them to the end.
void bmp_rows_shown(BmpRows* rows, int64_t done, int64_t total)
{
    const BmpReader& l = rows->reader;
    show_progress_share(&rows->shown, bmp_rows_visited(l), l.height, done, total);
}

void bmp_rows_end(BmpRows* rows, int* ends_early)
{
    const BmpReader& l = rows->reader;
    show_progress_rows(rows->shown, bmp_rows_visited(l), l.height);
    show_progress(0);
    *ends_early = rows->ends_early;
    file_rows_free(&rows->buffer);
}

int bmp_open(FILE* file, BmpReader* reader, ImageInfo* info)
{
    BmpHeader h;
    bmp_read_header(file, &h);
    if (!bmp_header_ok(h))
        return 0;
    const int64_t file_bytes = file_size(file);
    if (file_bytes < 0)
        return 0;
    BmpReader l = bmp_layout(file, h, file_bytes);
    if (l.width <= 0 || l.height <= 0)
        return bmp_refuse(h, REASON_BMP_SIZE, reason_pair((uint32_t)h.width, (uint32_t)h.height));
    if ((l.depth == 16 || l.depth == 32) && !bmp_read_masks(file, h, l.channels))
        return 0;
    *reader = l;
    info->width = l.width;
    info->height = l.height;
    info->kind = l.colours > 0 ? IMG_INDEXED : IMG_RGB;
    const int64_t pixels_end =
        file_rows_end(l.pixel_start, l.height, l.stride, (size_product(l.depth, l.width) + 7) / 8);
    const bool table_short = l.colours > 0 && bmp_table_short(l);
    bool runs_cut = false;
    if (l.storage != BMP_STORED && !bmp_runs_cut(l, &runs_cut))
        return 0;
    info->ends_early =
        table_short || runs_cut || (l.storage == BMP_STORED && pixels_end > l.file_bytes);
    return IMG_OK;
}

void bmp_pass(const BmpReader& reader)
{
    show_progress_rows(0, bmp_rows_visited(reader), reader.height);
    show_progress(0);
}

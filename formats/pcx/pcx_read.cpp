// PCX reader, run-length coded scan lines. 8 bits per pixel in one plane
// with the 256-colour palette block at the end of the file loads as
// IMG_INDEXED, grey palettes included; such a file without the block is
// refused. 8 bits in three planes loads as IMG_RGB, and so does 8 bits in
// four, the fourth alpha, when the window is opaque. 4 bits packed, 1 bit in
// four planes and 2 bits packed load as IMG_INDEXED with the header's
// 16-colour palette read as RGB triples (its old CGA reading, a background
// and a palette number, is not made). 1 bit in one plane is monochrome:
// IMG_GRAY, 0 black and 1 white, whatever the header's palette holds.
// Other depths and plane counts are refused, and so is a window whose
// alpha is not opaque. Pixels the data never supplies (a file that ends
// early) are 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/pcx/pcx.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"

namespace {

constexpr size_t PCX_READ_CHUNK = 1 << 16;
// Room past a decoded row's pixels for the splat stores of its last codes.
constexpr int PCX_ROW_SLACK = 64;

struct PcxHeader {
    int manufacturer;
    int version;
    int encoding;
    int bits_per_pixel;
    int x_min, y_min, x_max, y_max;
    int h_resolution, v_resolution;
    unsigned char ega_palette[PCX_EGA_PALETTE_BYTES];
    int reserved;
    int colour_planes;
    int bytes_per_line;
    int palette_type;
};

}  // namespace

static void pcx_skip_bytes(FILE* f, int n)
{
    for (int i = 0; i < n; i++)
        getc(f);
}

static void pcx_read_header(FILE* f, PcxHeader* h)
{
    h->manufacturer = getc(f);                   // manufacturer
    h->version = getc(f);                        // version
    h->encoding = getc(f);                       // encoding
    h->bits_per_pixel = getc(f);                 // bits per pixel
    h->x_min = (int)read_u16(f, BYTES_LITTLE);   // window x-min
    h->y_min = (int)read_u16(f, BYTES_LITTLE);   // window y-min
    h->x_max = (int)read_u16(f, BYTES_LITTLE);   // window x-max
    h->y_max = (int)read_u16(f, BYTES_LITTLE);   // window y-max
    h->h_resolution = (int)read_u16(f, BYTES_LITTLE);  // horizontal resolution
    h->v_resolution = (int)read_u16(f, BYTES_LITTLE);  // vertical resolution
    for (int i = 0; i < PCX_EGA_PALETTE_BYTES; i++)  // 16-colour palette
        h->ega_palette[i] = (unsigned char)getc(f);
    h->reserved = getc(f);                       // reserved
    h->colour_planes = getc(f);                  // colour planes
    h->bytes_per_line = (int)read_u16(f, BYTES_LITTLE);  // bytes per line
    h->palette_type = (int)read_u16(f, BYTES_LITTLE);    // palette type
    pcx_skip_bytes(f, PCX_FILLER_BYTES);             // filler
}

// Moves the bytes not yet decoded to the front of the buffer and fills the
// rest from the file; answers how many bytes are buffered.
static size_t pcx_refill(PcxInput* in)
{
    const size_t left = in->len - in->pos;
    memmove(in->buffer, in->buffer + in->pos, left);
    in->pos = 0;
    in->len = left;
    if (in->file)
        in->len += fread(in->buffer + left, 1, PCX_READ_CHUNK - left, in->file);
    return in->len;
}

// Decodes one stored row into `row`, which has PCX_ROW_SLACK bytes beyond
// `width`. The row decodes to bytes_per_line bytes, of which the first
// `width` are pixels; a run never carries over into the next row, and the
// part of a run beyond the pixels covers pad bytes and is dropped. `*got`
// is the number of pixels the row holds: width, or fewer when bytes per
// line is below the width or the data ends. Answers false at the end of
// the data. Without a row, the codes are only counted.
//
// Every code, literal or run, is stored as a splat of PCX_ROW_SLACK bytes
// (more than the longest run) at its column: the bytes a splat writes past
// its run are overwritten by the codes that follow, or land past the
// pixels.
static bool pcx_decode_row(PcxInput* in, unsigned char* row, int width, int bytes_per_line,
                           int* got)
{
    // The input position lives in locals: stores into the row could
    // otherwise alias the record and force a reload per code.
    const unsigned char* p = in->buffer + in->pos;
    const unsigned char* end = in->buffer + in->len;
    int c = 0;
    bool more = true;
    while (c < bytes_per_line) {
        if (end - p < 2) {
            in->pos = (size_t)(p - in->buffer);
            const size_t n = pcx_refill(in);
            p = in->buffer;
            end = p + n;
            // One byte left: a literal pixel, or a run without its value.
            if (n == 0 || (n == 1 && p[0] > PCX_RUN_FLAG)) {
                p = end;
                more = false;
                break;
            }
        }
        // Arithmetic rather than branches on the code's kind, which follow
        // the picture and would be mispredicted half the time: a literal is
        // its own value, a run's value is the byte after it.
        const int code = p[0];
        const int run = code > PCX_RUN_FLAG;
        const int n = 1 + run * (code - PCX_RUN_FLAG - 1);
        const unsigned char value = p[run];
        p += 1 + run;
        if (row)
            memset(row + (c < width ? c : width), value, PCX_ROW_SLACK);
        c += n;
    }
    in->pos = (size_t)(p - in->buffer);
    *got = c < width ? c : width;
    return more;
}

// A whole scan line of every plane into the window's pixels at `at` of
// the band's planes: three 8-bit planes copied, or an index gathered from
// `bits` at the pixel's place in each plane, plane k giving the index's
// bits from k * bits up.
static void pcx_unpack(PcxOutput* out, const unsigned char* line, size_t at)
{
    const int x = out->x;
    const int columns = out->columns;
    const size_t stride = (size_t)out->plane_bytes;
    if (out->bits == 8) {
        for (int k = 0; k < PCX_RGB_PLANES; k++)
            memcpy(out->planes[k] + at, line + k * stride + x, (size_t)columns);
        return;
    }
    unsigned char* const dst = out->planes[0] + at;
    const int bits = out->bits;
    const int planes = out->plane_count;
    const int mask = (1 << bits) - 1;
    const int scale = out->scale;
    for (int i = 0; i < columns; i++) {
        const int first_bit = (x + i) * bits;
        const unsigned char* const byte = line + (first_bit >> 3);
        const int shift = 8 - bits - (first_bit & 7);
        int v = 0;
        for (int k = 0; k < planes; k++)
            v |= ((byte[k * stride] >> shift) & mask) << (k * bits);
        dst[i] = (unsigned char)(v * scale);
    }
}

// Picture row `out->row` is complete in `pixels`: the window's columns of a
// row the plane keeps go to it.
static void pcx_row_done(PcxOutput* out, const unsigned char* pixels)
{
    if (out->row >= out->first && out->row < out->end) {
        const size_t at = (size_t)(out->row - out->first) * (size_t)out->columns;
        if (!out->planes[0])
            memcpy(out->plane + at, pixels + out->x, (size_t)out->columns);
        else
            pcx_unpack(out, pixels, at);
    }
    out->row++;
    out->pos = 0;
}

// Adds a stored row's pixels to the picture. A whole row at a row start is
// the usual case; otherwise the pixels run on from one picture row into
// the next, as they do when bytes per line is below the width.
static void pcx_append(PcxOutput* out, const unsigned char* pixels, int count)
{
    if (out->pos == 0 && count == out->width) {
        pcx_row_done(out, pixels);
        return;
    }
    while (count > 0) {
        const int room = out->width - out->pos;
        const int now = count < room ? count : room;
        memcpy(out->line + out->pos, pixels, (size_t)now);
        out->pos += now;
        pixels += now;
        count -= now;
        if (out->pos == out->width)
            pcx_row_done(out, out->line);
    }
}

// Decodes stored rows in order until the plane's last picture row is
// complete or the data ends; the plane's rows the data never reaches are 0.
// A whole read shows progress for each stored row it decodes, and so does
// this, for the rows above the window too. A stored row shorter than the
// width leaves the start of the next picture row in the line, which the
// next band goes on from.
static void pcx_decode_band(PcxRows* rows)
{
    PcxInput* in = &rows->in;
    PcxOutput* out = &rows->out;
    unsigned char* row = rows->row;
    const int height = rows->height;
    const int bytes_per_line = rows->bytes_per_line;
    int r = rows->stored;
    bool more = rows->more != 0;
    for (; more && r < height && out->row < out->end; r++) {
        show_progress(progress_percent(r, height));
        int got;
        more = pcx_decode_row(in, row, out->width, bytes_per_line, &got);
        pcx_append(out, row, got);
    }
    rows->stored = r;
    rows->more = more;
    if (out->row >= out->end)
        return;
    // The data has ended. A picture row it began and did not finish keeps
    // what it got.
    if (out->pos > 0) {
        memset(out->line + out->pos, 0, (size_t)(out->width - out->pos));
        pcx_row_done(out, out->line);
    }
    // The plane's rows the data never reached are 0.
    if (out->row < out->end) {
        const int64_t from = out->row > out->first ? out->row - out->first : 0;
        const size_t at = (size_t)from * (size_t)out->columns;
        const size_t n = (size_t)(out->end - out->first - from) * (size_t)out->columns;
        memset(out->plane + at, 0, n);
        for (int k = 1; k < 3; k++)
            if (out->planes[k])
                memset(out->planes[k] + at, 0, n);
    }
}

// Progress for the stored rows below the window, shown only as far as the
// data reaches. A row takes at most two bytes per column, so when the rest
// of the file holds that much for every row left, all of them are reached;
// otherwise the codes are counted, not decoded, to find where it ends.
static void pcx_show_rows_below(PcxRows* rows)
{
    PcxInput* in = &rows->in;
    const int height = rows->height;
    const int bytes_per_line = rows->bytes_per_line;
    int r = rows->stored;
    bool more = rows->more != 0;
    if (!more)
        return;
    const int64_t here = in->file ? (int64_t)ftello(in->file) - (int64_t)(in->len - in->pos) : 0;
    const int64_t rest = in->file_bytes - here;
    if (rest / 2 / (bytes_per_line > 0 ? bytes_per_line : 1) >= (int64_t)(height - r)) {
        show_progress_rows(r, height, height);
        return;
    }
    for (; more && r < height; r++) {
        show_progress(progress_percent(r, height));
        int got;
        more = pcx_decode_row(in, nullptr, rows->out.width, bytes_per_line, &got);
    }
}

// The kind a layout of `bits` per pixel in `planes` planes loads as, or 0
// for a layout that is not read.
static int pcx_layout_kind(int bits, int planes)
{
    if (bits == PCX_BITS_PER_PIXEL && planes == PCX_COLOUR_PLANES)
        return IMG_INDEXED;
    if (bits == PCX_BITS_PER_PIXEL && (planes == PCX_RGB_PLANES || planes == PCX_RGBA_PLANES))
        return IMG_RGB;
    if (bits == 1 && planes == 1)
        return IMG_GRAY;
    if ((bits == 2 || bits == 4) && planes == 1)
        return IMG_INDEXED;
    if (bits == 1 && planes == PCX_EGA_PLANES)
        return IMG_INDEXED;
    return 0;
}

static bool pcx_depth_read(int bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == PCX_BITS_PER_PIXEL;
}

static bool pcx_planes_read(int planes)
{
    return planes == 1 || planes == PCX_RGB_PLANES || planes == PCX_EGA_PLANES;
}

// The palette block at the end of the file of 8 bits in one plane.
static int pcx_read_palette_block(FILE* f, unsigned char* palette)
{
    unsigned char block[PCX_PALETTE_BLOCK_BYTES];
    const int64_t size = file_size(f);
    if (size < 0)
        return 0;
    if (size < PCX_PALETTE_BLOCK_BYTES || !file_seek(f, size - PCX_PALETTE_BLOCK_BYTES))
        return reason_fail(REASON_PCX_NO_PALETTE);
    if (fread(block, 1, PCX_PALETTE_BLOCK_BYTES, f) != PCX_PALETTE_BLOCK_BYTES) {
        reason_fail_errno();
        return reason_fail(REASON_PCX_NO_PALETTE);
    }
    if (block[0] != PCX_PALETTE_MARKER)
        return reason_fail(REASON_PCX_NO_PALETTE);
    memcpy(palette, block + 1, IMG_PALETTE_BYTES);
    return IMG_OK;
}

int pcx_open(FILE* f, PcxReader* reader, ImageInfo* info)
{
    PcxHeader h;
    pcx_read_header(f, &h);
    // A file too short for the header: said as such when it begins as a
    // PCX file does (an empty one included).
    if (feof(f) && (h.manufacturer == PCX_MANUFACTURER || h.manufacturer == EOF))
        return reason_fail(REASON_PCX_HEADER_SHORT, file_size(f));
    if (h.manufacturer != PCX_MANUFACTURER)
        return reason_fail(REASON_PCX_MANUFACTURER, h.manufacturer);
    if (!pcx_depth_read(h.bits_per_pixel))
        return reason_fail(REASON_PCX_DEPTH, h.bits_per_pixel);
    if (!pcx_planes_read(h.colour_planes))
        return reason_fail(REASON_PCX_PLANES, h.colour_planes);
    const int kind = pcx_layout_kind(h.bits_per_pixel, h.colour_planes);
    if (!kind)
        return reason_fail(REASON_PCX_LAYOUT,
                           reason_pair((uint32_t)h.colour_planes, (uint32_t)h.bits_per_pixel));
    const bool bytes_layout =
        h.bits_per_pixel == PCX_BITS_PER_PIXEL && h.colour_planes == PCX_COLOUR_PLANES;
    // Entries past those the header lists are black.
    memset(reader->palette, 0, IMG_PALETTE_BYTES);
    if (bytes_layout && !pcx_read_palette_block(f, reader->palette))
        return 0;
    if (!bytes_layout)
        memcpy(reader->palette, h.ega_palette, PCX_EGA_PALETTE_BYTES);
    // A window whose maximum lies below its minimum describes no picture.
    if (h.x_max < h.x_min || h.y_max < h.y_min)
        return reason_fail(REASON_PCX_WINDOW, reason_pair((uint32_t)(h.x_max - h.x_min + 1),
                                                          (uint32_t)(h.y_max - h.y_min + 1)));
    const int width = h.x_max - h.x_min + 1;
    // The 8-bit layout runs short lines on into the next picture row; the
    // others must hold a whole row of pixels in each plane's line.
    if (!bytes_layout && (int64_t)h.bytes_per_line * 8 < (int64_t)width * h.bits_per_pixel)
        return reason_fail(REASON_PCX_LINE_SHORT,
                           reason_pair((uint32_t)h.bytes_per_line, (uint32_t)width));
    reader->file = f;
    reader->width = width;
    reader->height = h.y_max - h.y_min + 1;
    reader->bytes_per_line = h.bytes_per_line;
    reader->bits_per_pixel = h.bits_per_pixel;
    reader->planes = h.colour_planes;
    reader->kind = kind;
    reader->alpha = h.bits_per_pixel == PCX_BITS_PER_PIXEL && h.colour_planes == PCX_RGBA_PLANES;
    info->width = reader->width;
    info->height = reader->height;
    info->kind = kind;
    info->ends_early = 0;
    return IMG_OK;
}

// Beyond the 8-bit layout a picture row is a scan line of every plane.
static bool pcx_planar(const PcxReader& r)
{
    return !(r.bits_per_pixel == PCX_BITS_PER_PIXEL && r.planes == PCX_COLOUR_PLANES);
}

// The bytes a picture row is decoded from: its width at 8 bits in one
// plane, else a whole scan line of every plane.
static int pcx_row_bytes(const PcxReader& r)
{
    return pcx_planar(r) ? r.bytes_per_line * r.planes : r.width;
}

// The decoding's buffers. The chunk has a byte of slack: a literal at its
// very end may read the byte after it, unused.
static int pcx_rows_alloc(const PcxReader& r, PcxRows* rows)
{
    *rows = PcxRows{};
    BufferPtr chunk(buffer_alloc(PCX_READ_CHUNK + 1, true));
    BufferPtr line(buffer_alloc((size_t)pcx_row_bytes(r)));
    BufferPtr row(buffer_alloc((size_t)pcx_row_bytes(r) + PCX_ROW_SLACK));
    if (!chunk || !line || !row)
        return 0;
    rows->in.buffer = chunk.release();
    rows->out.line = line.release();
    rows->row = row.release();
    return IMG_OK;
}

static void pcx_rows_release(PcxRows* rows)
{
    free(rows->in.buffer);
    free(rows->out.line);
    free(rows->row);
    *rows = PcxRows{};
}

// Shows busy and goes to the data; past its end the file reads as no data
// at all. A pass has a window of no rows: every row is below it.
static void pcx_rows_start(const PcxReader& r, ImageWindow window, PcxRows* rows)
{
    show_progress(PROGRESS_BUSY);
    FILE* const f = r.file;
    rows->in.file = file_seek(f, PCX_HEADER_BYTES) ? f : nullptr;
    rows->in.file_bytes = file_size(f);
    // A scan line of planes decodes as one row: a run may go on from one
    // plane's line into the next, but never into the next scan line.
    rows->out.width = pcx_row_bytes(r);
    rows->out.x = window.x;
    rows->out.columns = window.width;
    rows->out.bits = r.bits_per_pixel;
    rows->out.plane_count = r.planes;
    rows->out.plane_bytes = r.bytes_per_line;
    rows->out.scale = r.kind == IMG_GRAY ? 255 : 1;
    rows->palette = r.palette;
    rows->kind = r.kind;
    rows->height = r.height;
    rows->bytes_per_line = pcx_planar(r) ? pcx_row_bytes(r) : r.bytes_per_line;
    rows->more = 1;
    rows->window = window;
}

// Whether every alpha value the file holds for the window is opaque: the
// rows down to the window's last are decoded once, silently, into the
// stored-row buffer, and the input is left to be read again from the
// start. Pixels the data never supplies are black, not clear. A refusal
// names the first pixel that is not opaque, in the picture's order.
static int pcx_window_opaque(const PcxReader& r, ImageWindow window, PcxRows* rows)
{
    PcxInput* in = &rows->in;
    in->file = file_seek(r.file, PCX_HEADER_BYTES) ? r.file : nullptr;
    const int line = pcx_row_bytes(r);
    const int alpha_at = PCX_RGB_PLANES * r.bytes_per_line + window.x;
    const unsigned char* alpha = rows->row + alpha_at;
    const int64_t end = (int64_t)window.y + window.height;
    bool more = true;
    int64_t clear_x = -1, clear_y = -1;
    for (int64_t y = 0; more && y < end && clear_x < 0; y++) {
        int got;
        more = pcx_decode_row(in, rows->row, line, line, &got);
        if (y < window.y || got <= alpha_at)
            continue;
        const int held = got - alpha_at < window.width ? got - alpha_at : window.width;
        unsigned char all = PCX_ALPHA_OPAQUE;
        for (int i = 0; i < held; i++)
            all &= alpha[i];
        if (all == PCX_ALPHA_OPAQUE)
            continue;
        for (int i = 0; clear_x < 0; i++)
            if (alpha[i] != PCX_ALPHA_OPAQUE) {
                clear_x = window.x + i;
                clear_y = y;
            }
    }
    in->pos = 0;
    in->len = 0;
    if (clear_x >= 0)
        return reason_fail(REASON_PCX_ALPHA, reason_pair((uint32_t)clear_x, (uint32_t)clear_y));
    return IMG_OK;
}

int pcx_rows_begin(const PcxReader& reader, ImageWindow window, PcxRows* rows)
{
    *rows = PcxRows{};
    if (!image_window_inside(window, reader.width, reader.height) || !pcx_rows_alloc(reader, rows))
        return 0;
    if (reader.alpha && !pcx_window_opaque(reader, window, rows)) {
        pcx_rows_release(rows);
        return 0;
    }
    pcx_rows_start(reader, window, rows);
    return IMG_OK;
}

int pcx_rows(PcxRows* rows, Image band)
{
    const ImageWindow& w = rows->window;
    if (!rows->in.buffer || band.kind != rows->kind || band.width != w.width || band.height <= 0 ||
        band.height > w.height - rows->delivered || !band.plane0 ||
        (band.kind == IMG_RGB && (!band.plane1 || !band.plane2)))
        return 0;
    if (band.kind == IMG_INDEXED && band.palette)
        memcpy(band.palette, rows->palette, IMG_PALETTE_BYTES);
    PcxOutput* out = &rows->out;
    out->first = (int64_t)w.y + rows->delivered;
    out->end = out->first + band.height;
    out->plane = band.plane0;
    const bool planar = out->bits != PCX_BITS_PER_PIXEL || out->plane_count != PCX_COLOUR_PLANES;
    if (planar) {
        out->planes[0] = band.plane0;
        out->planes[1] = band.plane1;
        out->planes[2] = band.plane2;
    }
    pcx_decode_band(rows);
    out->plane = nullptr;
    out->planes[0] = out->planes[1] = out->planes[2] = nullptr;
    rows->delivered += band.height;
    return IMG_OK;
}

int pcx_rows_end(PcxRows* rows)
{
    if (!rows->in.buffer) {
        *rows = PcxRows{};
        return 0;
    }
    if (rows->delivered == rows->window.height)
        pcx_show_rows_below(rows);
    show_progress(0);
    pcx_rows_release(rows);
    return IMG_OK;
}

int pcx_pass(const PcxReader& reader)
{
    PcxRows rows{};
    if (!pcx_rows_alloc(reader, &rows))
        return 0;
    pcx_rows_start(reader, ImageWindow{0, 0, 0, 0}, &rows);
    return pcx_rows_end(&rows);
}

// PCX reader: 8 bits per pixel in one plane, run-length coded, with the
// 256-colour palette block at the end of the file; loads as IMG_INDEXED,
// grey palettes included. Other depths, multi-plane (24-bit) files and files
// without the palette block are refused. Pixels the data never supplies
// (a file that ends early) are 0.
#include <cstdint>
#include <cstring>

#include "formats/pcx/pcx.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"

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
    int reserved;
    int colour_planes;
    int bytes_per_line;
    int palette_type;
};

// Encoded bytes are taken from the file a block at a time.
struct PcxInput {
    FILE* file;
    int64_t file_bytes;
    unsigned char* buffer;
    size_t pos;
    size_t len;
};

// Where the decoded pixels go: the picture's pixels arrive as one stream,
// `width` to a picture row, and the window's part of each row is kept.
struct PcxOutput {
    unsigned char* line;  // a picture row being assembled from short stored rows
    int width;
    int pos;              // pixels of that row filled so far
    int64_t row;          // picture row being filled
    ImageWindow window;
    unsigned char* plane; // the window's plane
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
    h->x_min = (int)read_u16(f, IMG_OK);         // window x-min
    h->y_min = (int)read_u16(f, IMG_OK);         // window y-min
    h->x_max = (int)read_u16(f, IMG_OK);         // window x-max
    h->y_max = (int)read_u16(f, IMG_OK);         // window y-max
    h->h_resolution = (int)read_u16(f, IMG_OK);  // horizontal resolution
    h->v_resolution = (int)read_u16(f, IMG_OK);  // vertical resolution
    pcx_skip_bytes(f, PCX_EGA_PALETTE_BYTES);        // 16-colour palette
    h->reserved = getc(f);                       // reserved
    h->colour_planes = getc(f);                  // colour planes
    h->bytes_per_line = (int)read_u16(f, IMG_OK);// bytes per line
    h->palette_type = (int)read_u16(f, IMG_OK);  // palette type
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

// Picture row `out->row` is complete in `pixels`: its window columns go to
// the plane.
static void pcx_row_done(PcxOutput* out, const unsigned char* pixels)
{
    const ImageWindow& w = out->window;
    if (out->row >= w.y && out->row < (int64_t)w.y + w.height)
        memcpy(out->plane + (size_t)(out->row - w.y) * (size_t)w.width, pixels + w.x,
               (size_t)w.width);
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

// Decodes stored rows in order until the window's last picture row is
// complete or the data ends; the window's rows the data never reaches are
// 0. A whole read shows progress for each stored row it decodes, and so does
// this, for the rows below the window too.
static void pcx_decode_window(PcxInput* in, PcxOutput* out, unsigned char* row, int height,
                              int bytes_per_line)
{
    const int64_t window_end = (int64_t)out->window.y + out->window.height;
    int r = 0;
    bool more = true;
    for (; more && r < height && out->row < window_end; r++) {
        show_progress(progress_percent(r, height));
        int got;
        more = pcx_decode_row(in, row, out->width, bytes_per_line, &got);
        pcx_append(out, row, got);
    }
    // A picture row the data began and did not finish keeps what it got.
    if (out->pos > 0 && out->row < window_end) {
        memset(out->line + out->pos, 0, (size_t)(out->width - out->pos));
        pcx_row_done(out, out->line);
    }
    // The window's rows the data never reached are 0.
    const ImageWindow& w = out->window;
    if (out->row < window_end) {
        const int64_t from = out->row > w.y ? out->row - w.y : 0;
        memset(out->plane + (size_t)from * (size_t)w.width, 0,
               (size_t)(w.height - from) * (size_t)w.width);
    }
    if (!more)
        return;
    // Rows below the window show progress only as far as the data reaches.
    // A row takes at most two bytes per column, so when the rest of the
    // file holds that much for every row left, all of them are reached;
    // otherwise the codes are counted, not decoded, to find where it ends.
    const int64_t here = in->file ? (int64_t)ftello(in->file) - (int64_t)(in->len - in->pos) : 0;
    const int64_t rest = in->file_bytes - here;
    if (rest / 2 / (bytes_per_line > 0 ? bytes_per_line : 1) >= (int64_t)(height - r)) {
        show_progress_rows(r, height, height);
        return;
    }
    for (; more && r < height; r++) {
        show_progress(progress_percent(r, height));
        int got;
        more = pcx_decode_row(in, nullptr, out->width, bytes_per_line, &got);
    }
}

int pcx_open(FILE* f, PcxReader* reader, ImageInfo* info)
{
    PcxHeader h;
    unsigned char block[PCX_PALETTE_BLOCK_BYTES];
    pcx_read_header(f, &h);
    if (h.manufacturer != PCX_MANUFACTURER || h.bits_per_pixel != PCX_BITS_PER_PIXEL ||
        h.colour_planes != PCX_COLOUR_PLANES)
        return 0;
    const int64_t size = file_size(f);
    if (size < PCX_PALETTE_BLOCK_BYTES || !file_seek(f, size - PCX_PALETTE_BLOCK_BYTES))
        return 0;
    if (fread(block, 1, PCX_PALETTE_BLOCK_BYTES, f) != PCX_PALETTE_BLOCK_BYTES ||
        block[0] != PCX_PALETTE_MARKER)
        return 0;
    // A window whose maximum lies below its minimum describes no picture.
    if (h.x_max < h.x_min || h.y_max < h.y_min)
        return 0;
    reader->file = f;
    reader->width = h.x_max - h.x_min + 1;
    reader->height = h.y_max - h.y_min + 1;
    reader->bytes_per_line = h.bytes_per_line;
    memcpy(reader->palette, block + 1, IMG_PALETTE_BYTES);
    info->width = reader->width;
    info->height = reader->height;
    info->kind = IMG_INDEXED;
    info->ends_early = 0;
    return IMG_OK;
}

// Decodes the file's rows, keeping `window`'s part of them in `image`;
// passing through (no image), the window has no rows: every row is below
// it.
static int pcx_decode(const PcxReader& r, Image* image, ImageWindow window)
{
    const int width = r.width;
    const int height = r.height;
    const bool pass = image == nullptr;
    // The chunk has a byte of slack: a literal at its very end may read
    // the byte after it, unused.
    BufferPtr chunk(buffer_alloc(PCX_READ_CHUNK + 1, true));
    BufferPtr line(buffer_alloc((size_t)width));
    BufferPtr row(buffer_alloc((size_t)width + PCX_ROW_SLACK));
    if (!chunk || !line || !row)
        return 0;
    if (!pass && !image_alloc(image, window.width, window.height, IMG_INDEXED))
        return 0;
    show_progress(PROGRESS_BUSY);
    if (!pass)
        memcpy(image->palette, r.palette, IMG_PALETTE_BYTES);
    // Past its end the file reads as no data at all.
    FILE* const f = r.file;
    FILE* data = file_seek(f, PCX_HEADER_BYTES) ? f : nullptr;
    PcxInput in = {data, file_size(f), chunk.get(), 0, 0};
    PcxOutput out = {line.get(), width, 0, 0, window, pass ? nullptr : image->plane0};
    pcx_decode_window(&in, &out, row.get(), height, r.bytes_per_line);
    if (!pass)
        image->valid = IMG_OK;
    show_progress(0);
    return IMG_OK;
}

int pcx_read_window(const PcxReader& reader, Image* image, ImageWindow window)
{
    if (!image_window_inside(window, reader.width, reader.height))
        return 0;
    return pcx_decode(reader, image, window);
}

int pcx_pass(const PcxReader& reader)
{
    return pcx_decode(reader, nullptr, ImageWindow{0, 0, 0, 0});
}

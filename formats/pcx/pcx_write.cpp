// PCX writer: version 5, run-length coded, 8 bits per pixel in one plane,
// then the palette block. Palette images keep their palette, grey images get
// a grey ramp (palette type 2) and true-colour images are first reduced to
// 256 colours by the popularity quantizer. Images wider than 65532 or taller
// than 65536 pixels do not fit the 16-bit header fields and are refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/pcx/pcx.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "quantize/quantize.h"

namespace {

constexpr int PCX_PALETTE_ENTRIES = IMG_PALETTE_BYTES / 3;
constexpr int PCX_QUANTIZE_COLOURS = PCX_PALETTE_ENTRIES;

// Encoded rows are gathered and written together, a band's worth at a
// time when they fit.
constexpr size_t PCX_WRITE_CHUNK = (size_t)1 << 20;
constexpr int PCX_WRITE_ROWS = 1024;

}  // namespace

static void pcx_write_zeros(FILE* f, int n)
{
    for (int i = 0; i < n; i++)
        putc(0, f);
}

static void pcx_write_header(FILE* f, int width, int height, int bytes_per_line, int palette_type)
{
    putc(PCX_MANUFACTURER, f);                      // manufacturer
    putc(PCX_VERSION, f);                           // version
    putc(PCX_ENCODING_RLE, f);                      // encoding
    putc(PCX_BITS_PER_PIXEL, f);                    // bits per pixel
    write_u16(0, f, BYTES_LITTLE);                  // window x-min
    write_u16(0, f, BYTES_LITTLE);                  // window y-min
    write_u16((unsigned)width - 1, f, BYTES_LITTLE);    // window x-max
    write_u16((unsigned)height - 1, f, BYTES_LITTLE);   // window y-max
    write_u16(PCX_RESOLUTION, f, BYTES_LITTLE);         // horizontal resolution
    write_u16(PCX_RESOLUTION, f, BYTES_LITTLE);         // vertical resolution
    pcx_write_zeros(f, PCX_EGA_PALETTE_BYTES);          // 16-colour palette
    putc(0, f);                                     // reserved
    putc(PCX_COLOUR_PLANES, f);                     // colour planes
    write_u16((unsigned)bytes_per_line, f, BYTES_LITTLE);  // bytes per line
    write_u16((unsigned)palette_type, f, BYTES_LITTLE);    // palette type
    pcx_write_zeros(f, PCX_FILLER_BYTES);               // filler
}

// Encodes one row of `width` pixels padded to `bytes_per_line` into `out`
// (room for 2 * bytes_per_line bytes) and answers its length. The pad bytes
// repeat the last pixel: they join the last run when it stays within 63,
// otherwise they form a run of their own. A single value of 192 or more is
// written as a run of one, since alone it would read as a count byte.
static size_t pcx_encode_row(const unsigned char* pixel, int width, int bytes_per_line,
                         unsigned char* out)
{
    const int pad = bytes_per_line - width;
    size_t len = 0;
    int pos = 0;
    while (pos < bytes_per_line) {
        int value, n;
        if (pos < width) {
            value = pixel[pos];
            const int room = width - pos < PCX_MAX_RUN ? width - pos : PCX_MAX_RUN;
            n = 1;
            while (n < room && pixel[pos + n] == value)
                n++;
            pos += n;
            if (pos == width && n + pad <= PCX_MAX_RUN) {
                n += pad;
                pos += pad;
            }
        } else {
            value = pixel[width - 1];
            n = pad;
            pos = bytes_per_line;
        }
        // The count byte is always stored, and overwritten by the value
        // when the code is a single literal: no branch on the code's kind.
        const int counted = n > 1 || value >= PCX_RUN_FLAG;
        out[len] = (unsigned char)(PCX_RUN_FLAG + n);
        out[len + (size_t)counted] = (unsigned char)value;
        len += 1 + (size_t)counted;
    }
    return len;
}

bool pcx_write_accepts(Image image)
{
    if (image.kind != IMG_RGB && image.kind != IMG_INDEXED && image.kind != IMG_GRAY)
        return false;
    if (!image_sides_fit(image, PCX_MAX_WIDTH, PCX_MAX_HEIGHT))
        return reason_fail(REASON_PCX_TOO_LARGE, reason_pair(image.width, image.height));
    return true;
}

static void pcx_sink_release(PcxWriter* w)
{
    free(w->out);
    free(w->ends);
    free(w->indices);
    *w = PcxWriter{};
}

int pcx_sink_open(FILE* f, Image shape, const QuantizeCounts* counts, PcxWriter* w)
{
    *w = PcxWriter{};
    if (!pcx_write_accepts(shape) || (shape.kind == IMG_RGB && !counts))
        return 0;
    show_progress(PROGRESS_BUSY);
    int palette_type = PCX_PALETTE_TYPE_COLOUR;
    bool ramp = false;
    if (shape.kind == IMG_RGB) {
        if (!quantize_choose(*counts, PCX_QUANTIZE_COLOURS, 0, w->palette, w->map)) {
            show_progress(0);
            return 0;
        }
    } else if (shape.kind == IMG_GRAY) {
        ramp = true;
        palette_type = PCX_PALETTE_TYPE_GREY;
    } else if (shape.palette) {
        memcpy(w->palette, shape.palette, IMG_PALETTE_BYTES);
    } else {
        ramp = true;
    }
    if (ramp) {
        for (int k = 0; k < PCX_PALETTE_ENTRIES; k++)
            w->palette[3 * k] = w->palette[3 * k + 1] = w->palette[3 * k + 2] = (unsigned char)k;
    }

    const int bytes_per_line = (int)size_round_up(shape.width, PCX_LINE_ALIGN);
    const size_t row_room = 2 * (size_t)bytes_per_line;
    const size_t room = row_room > PCX_WRITE_CHUNK ? row_room : PCX_WRITE_CHUNK;
    w->out = buffer_alloc(room);
    w->ends = (uint32_t*)buffer_alloc(PCX_WRITE_ROWS * sizeof(uint32_t));
    if (shape.kind == IMG_RGB)
        w->indices = buffer_alloc((size_t)shape.width);
    if (!w->out || !w->ends || (shape.kind == IMG_RGB && !w->indices)) {
        pcx_sink_release(w);
        show_progress(0);
        return 0;
    }
    w->file = f;
    w->kind = shape.kind;
    w->width = shape.width;
    w->height = shape.height;
    w->bytes_per_line = bytes_per_line;
    w->out_room = room;
    pcx_write_header(f, shape.width, shape.height, bytes_per_line, palette_type);
    return IMG_OK;
}

// Writes the encoded rows waiting in the buffer in one go. Each row's
// progress is shown here, when its bytes go to the stream: a stream that
// takes only part of them fails at the first row it did not take all of,
// after that row's progress, as writing row by row would.
static int pcx_sink_flush(PcxWriter* w)
{
    const size_t written = w->out_len ? fwrite(w->out, 1, w->out_len, w->file) : 0;
    if (written < w->out_len) {
        reason_fail_errno();
        reason_fail(REASON_WRITE_INCOMPLETE);
    }
    const int first = w->row - w->pending;
    for (int k = 0; k < w->pending; k++) {
        show_progress(progress_percent(first + k, w->height));
        if (w->ends[k] > written) {
            w->failed = 1;
            break;
        }
    }
    w->out_len = 0;
    w->pending = 0;
    return w->failed ? 0 : IMG_OK;
}

int pcx_sink_rows(PcxWriter* w, Image band)
{
    if (!w->file || w->failed || band.kind != w->kind || band.width != w->width ||
        band.height <= 0 || band.height > w->height - w->row)
        return 0;
    const int width = w->width;
    const size_t row_room = 2 * (size_t)w->bytes_per_line;
    for (int y = 0; y < band.height; y++) {
        if (w->out_room - w->out_len < row_room || w->pending == PCX_WRITE_ROWS) {
            if (!pcx_sink_flush(w))
                return 0;
        }
        const size_t at = (size_t)y * (size_t)width;
        const unsigned char* pixels = band.plane0 + at;
        if (w->kind == IMG_RGB) {
            quantize_map(w->map, image_band(band, y, 1), w->indices);
            pixels = w->indices;
        }
        w->out_len += pcx_encode_row(pixels, width, w->bytes_per_line, w->out + w->out_len);
        w->ends[w->pending++] = (uint32_t)w->out_len;
        w->row++;
    }
    return pcx_sink_flush(w);
}

int pcx_sink_close(PcxWriter* w, int ok)
{
    if (!w->file) {
        pcx_sink_release(w);
        return 0;
    }
    int result = 0;
    if (ok && !w->failed && w->row == w->height) {
        putc(PCX_PALETTE_MARKER, w->file);
        fwrite(w->palette, 1, IMG_PALETTE_BYTES, w->file);
        result = file_flush_checked(w->file);
    }
    pcx_sink_release(w);
    show_progress(0);
    return result;
}

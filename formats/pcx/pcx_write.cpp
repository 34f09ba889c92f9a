// PCX writer: version 5, run-length coded, 8 bits per pixel in one plane,
// then the palette block. Palette images keep their palette, grey images get
// a grey ramp (palette type 2) and true-colour images are first reduced to
// 256 colours by the popularity quantizer. Images wider than 65532 or taller
// than 65536 pixels do not fit the 16-bit header fields and are refused.
#include <cstdint>
#include <cstring>

#include "formats/pcx/pcx.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "quantize/quantize.h"

namespace {

constexpr int PCX_PALETTE_ENTRIES = IMG_PALETTE_BYTES / 3;
constexpr int PCX_QUANTIZE_COLOURS = PCX_PALETTE_ENTRIES;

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
    write_u16(0, f, IMG_OK);                        // window x-min
    write_u16(0, f, IMG_OK);                        // window y-min
    write_u16((unsigned)width - 1, f, IMG_OK);      // window x-max
    write_u16((unsigned)height - 1, f, IMG_OK);     // window y-max
    write_u16(PCX_RESOLUTION, f, IMG_OK);           // horizontal resolution
    write_u16(PCX_RESOLUTION, f, IMG_OK);           // vertical resolution
    pcx_write_zeros(f, PCX_EGA_PALETTE_BYTES);          // 16-colour palette
    putc(0, f);                                     // reserved
    putc(PCX_COLOUR_PLANES, f);                     // colour planes
    write_u16((unsigned)bytes_per_line, f, IMG_OK); // bytes per line
    write_u16((unsigned)palette_type, f, IMG_OK);   // palette type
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

// Writes header, rows and palette block; IMG_OK only when every byte
// reached the file.
static int pcx_write_file(FILE* f, const unsigned char* pixels, const unsigned char* palette,
                          int width, int height, int palette_type)
{
    const int bytes_per_line = (int)size_round_up(width, PCX_LINE_ALIGN);
    const size_t row_room = 2 * (size_t)bytes_per_line;
    BufferPtr buffer(buffer_alloc(row_room > IMG_PALETTE_BYTES ? row_room : IMG_PALETTE_BYTES));
    if (!buffer)
        return 0;
    unsigned char* buf = buffer.get();

    pcx_write_header(f, width, height, bytes_per_line, palette_type);

    for (int r = 0; r < height; r++) {
        show_progress(progress_percent(r, height));
        const size_t len = pcx_encode_row(pixels + (size_t)r * width, width, bytes_per_line, buf);
        if (fwrite(buf, 1, len, f) != len)
            return 0;
    }

    putc(PCX_PALETTE_MARKER, f);
    if (!palette) {
        for (int k = 0; k < PCX_PALETTE_ENTRIES; k++)
            buf[3 * k] = buf[3 * k + 1] = buf[3 * k + 2] = (unsigned char)k;
        palette = buf;
    }
    fwrite(palette, 1, IMG_PALETTE_BYTES, f);
    return file_flush_checked(f);
}

bool pcx_write_accepts(Image image)
{
    return (image.kind == IMG_RGB || image.kind == IMG_INDEXED || image.kind == IMG_GRAY) &&
           image_sides_fit(image, PCX_MAX_WIDTH, PCX_MAX_HEIGHT);
}

int pcx_write(FILE* f, Image image)
{
    if (!image.valid || !pcx_write_accepts(image))
        return 0;

    Image reduced{};
    show_progress(PROGRESS_BUSY);
    const unsigned char* pixels = image.plane0;
    const unsigned char* palette = image.palette;  // null selects the grey ramp
    int palette_type = PCX_PALETTE_TYPE_COLOUR;
    if (image.kind == IMG_RGB) {
        if (!quantize_popularity(&reduced, image, PCX_QUANTIZE_COLOURS, 0)) {
            show_progress(0);
            return 0;
        }
        pixels = reduced.plane0;
        palette = reduced.palette;
    } else if (image.kind == IMG_GRAY) {
        palette = nullptr;
        palette_type = PCX_PALETTE_TYPE_GREY;
    }

    const int ok = pcx_write_file(f, pixels, palette, image.width, image.height, palette_type);
    image_free(&reduced);
    show_progress(0);
    return ok;
}

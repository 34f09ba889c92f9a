// TGA reader: uncompressed true colour of 24 bits (image type 2) only;
// run-length, colour-mapped and grey files, and 16- or 32-bit pixels, are
// refused. The image ID field and any colour-map data ahead of the pixels
// are skipped; row and column order follow the image descriptor.
#include <cstdint>

#include "formats/tga/tga.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

namespace {

struct TgaHeader {
    int id_length;
    int cmap_type;
    int image_type;
    unsigned cmap_first;
    unsigned cmap_length;
    int cmap_entry_bits;
    unsigned x_origin;
    unsigned y_origin;
    unsigned width;
    unsigned height;
    int depth;
    int descriptor;
};

}  // namespace

static void tga_read_header(FILE* f, TgaHeader* h)
{
    h->id_length = getc(f);               // ID length
    h->cmap_type = getc(f);               // colour-map type
    h->image_type = getc(f);              // image type
    h->cmap_first = read_u16(f, BYTES_LITTLE);   // colour-map first entry index
    h->cmap_length = read_u16(f, BYTES_LITTLE);  // colour-map length
    h->cmap_entry_bits = getc(f);         // colour-map entry size in bits
    h->x_origin = read_u16(f, BYTES_LITTLE);  // X origin
    h->y_origin = read_u16(f, BYTES_LITTLE);  // Y origin
    h->width = read_u16(f, BYTES_LITTLE);     // width in pixels
    h->height = read_u16(f, BYTES_LITTLE);    // height in pixels
    h->depth = getc(f);                   // pixel depth in bits
    h->descriptor = getc(f);              // image descriptor
}

// Offset of the first pixel: the ID field and any colour-map data come
// between the header and the pixels. Colour-map entries occupy whole bytes
// each (a 15-bit entry takes two).
static int64_t tga_pixel_offset(const TgaHeader& h)
{
    int64_t offset = TGA_HEADER_BYTES + (h.id_length > 0 ? h.id_length : 0);
    if (h.cmap_type == TGA_CMAP_PRESENT && h.cmap_entry_bits > 0)
        offset += (int64_t)h.cmap_length * ((h.cmap_entry_bits + 7) / 8);
    return offset;
}

// Splits one stored row of blue, green, red pixels, stored right to left,
// into the plane rows.
static void tga_split_reversed(const unsigned char* src, int width, unsigned char* red,
                               unsigned char* green, unsigned char* blue)
{
    for (int x = 0, k = TGA_BYTES_PER_PIXEL * (width - 1); x < width;
         x++, k -= TGA_BYTES_PER_PIXEL) {
        blue[x] = src[k];
        green[x] = src[k + 1];
        red[x] = src[k + 2];
    }
}

int tga_open(FILE* f, TgaReader* reader, ImageInfo* info)
{
    TgaHeader h;
    tga_read_header(f, &h);
    // A refusal of a file too short for its header is said as such: the
    // fields it lacks read as all ones.
    const bool cut = feof(f);
    if (cut && (h.image_type != TGA_TYPE_TRUECOLOR || h.depth != TGA_DEPTH_24 || h.width == 0 ||
                h.height == 0))
        return reason_fail(REASON_TGA_HEADER_SHORT, file_size(f));
    if (h.image_type != TGA_TYPE_TRUECOLOR)
        return reason_fail(REASON_TGA_TYPE, h.image_type);
    if (h.depth != TGA_DEPTH_24)
        return reason_fail(REASON_TGA_DEPTH, h.depth);
    if (h.width == 0 || h.height == 0)
        return reason_fail(REASON_TGA_SIZE, reason_pair(h.width, h.height));
    const int64_t file_bytes = file_size(f);
    if (file_bytes < 0)
        return 0;
    reader->file = f;
    reader->file_bytes = file_bytes;
    reader->pixel_start = tga_pixel_offset(h);
    reader->width = (int)h.width;
    reader->height = (int)h.height;
    reader->top_first = (h.descriptor & TGA_DESC_TOP_FIRST) != 0;
    reader->right_first = (h.descriptor & TGA_DESC_RIGHT_FIRST) != 0;
    info->width = reader->width;
    info->height = reader->height;
    info->kind = IMG_RGB;
    const int64_t pixel_bytes = size_product(TGA_BYTES_PER_PIXEL, h.width, h.height);
    info->ends_early = reader->pixel_start + pixel_bytes > file_bytes;
    return IMG_OK;
}

int tga_rows_begin(const TgaReader& reader, ImageWindow window, TgaRows* rows)
{
    if (!image_window_inside(window, reader.width, reader.height))
        return 0;
    *rows = TgaRows{reader, window, FileRows{}, false, 0};
    return IMG_OK;
}

// The band's stored rows lie next to one another: one run read, or a read
// a row, of only the window's columns. A row stored right to left holds
// picture column c at position width - 1 - c.
int tga_rows(TgaRows* rows, int first, Image band)
{
    const TgaReader& reader = rows->reader;
    const ImageWindow& window = rows->window;
    const int n = band.height;
    const int w = window.width;
    const int64_t row_bytes = size_product(TGA_BYTES_PER_PIXEL, reader.width);
    const int stored_x = reader.right_first ? reader.width - window.x - w : window.x;
    const int64_t top = (int64_t)window.y + first;
    const int64_t low = reader.top_first ? top : (int64_t)reader.height - top - n;
    const int64_t at =
        reader.pixel_start + low * row_bytes + (int64_t)TGA_BYTES_PER_PIXEL * stored_x;
    const size_t span = (size_t)TGA_BYTES_PER_PIXEL * (size_t)w;
    size_t pitch;
    const unsigned char* stored = file_read_rows(reader.file, reader.file_bytes, &rows->buffer, at,
                                                 row_bytes, span, n, &pitch, &rows->ends_early);
    if (!stored)
        return 0;
    for (int j = 0; j < n; j++) {
        const unsigned char* src = stored + pitch * (size_t)(reader.top_first ? j : n - 1 - j);
        const size_t start = (size_t)j * (size_t)w;
        if (reader.right_first)
            tga_split_reversed(src, w, band.plane0 + start, band.plane1 + start,
                               band.plane2 + start);
        else
            row_split3(src, w, PIXEL_BGR, band.plane0 + start, band.plane1 + start,
                       band.plane2 + start);
    }
    return IMG_OK;
}

// The texts are those of a whole read in file order, whichever rows the
// window takes: shown as the window's bands come, the last band bringing
// them to the end.
void tga_rows_shown(TgaRows* rows, int64_t done, int64_t total)
{
    const int64_t height = rows->reader.height;
    show_progress_share(&rows->shown, height, height, done, total);
}

void tga_rows_end(TgaRows* rows, int* ends_early)
{
    show_progress_rows(rows->shown, rows->reader.height, rows->reader.height);
    show_progress(0);
    *ends_early = rows->ends_early;
    file_rows_free(&rows->buffer);
}

void tga_pass(const TgaReader& reader)
{
    show_progress_rows(0, reader.height, reader.height);
    show_progress(0);
}

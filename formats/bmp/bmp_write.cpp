// Windows bitmap writers: an IMG_RGB image as an uncompressed 24-bit file,
// an IMG_INDEXED or IMG_GRAY image as an uncompressed 8-bit file with all
// 256 colour-table entries (a grey ramp for IMG_GRAY). Rows are stored bottom
// first with zero padding. Images of other kinds, and images whose file
// would not fit the 32-bit file-size field, are refused before any file is
// created.
#include <cstdint>
#include <cstring>

#include "formats/bmp/bmp.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

constexpr uint32_t BMP_INDEXED8_PIXEL_OFFSET = BMP_HEADER_BYTES + BMP_TABLE_BYTES;

// Stride and pixel-data size of an image whose rows hold `bytes_per_pixel`
// bytes a pixel, when the whole file (`pixel_offset` bytes ahead of the
// rows) fits the 32-bit size field; false otherwise.
static bool bmp_size_fits(const Image& image, int bytes_per_pixel, uint32_t pixel_offset,
                          size_t* stride, uint32_t* pixel_bytes)
{
    if (image.width <= 0 || image.height <= 0)
        return false;
    const int64_t padded = size_round_up(size_product(image.width, bytes_per_pixel), BMP_ROW_ALIGN);
    const int64_t data = size_product(padded, image.height);
    if (data > (int64_t)UINT32_MAX - pixel_offset)
        return reason_fail(REASON_BMP_TOO_LARGE, data + pixel_offset);
    *stride = (size_t)padded;
    *pixel_bytes = (uint32_t)data;
    return true;
}

static void bmp_write_header(FILE* f, const Image& image, unsigned depth, uint32_t pixel_offset,
                             uint32_t pixel_bytes, uint32_t colours)
{
    write_u16(BMP_SIGNATURE, f, BYTES_LITTLE);               // signature
    write_u32(pixel_offset + pixel_bytes, f, BYTES_LITTLE);  // file size
    write_u16(0, f, BYTES_LITTLE);                           // reserved
    write_u16(0, f, BYTES_LITTLE);                           // reserved
    write_u32(pixel_offset, f, BYTES_LITTLE);                // offset of the pixel data
    write_u32(BMP_INFO_HEADER_BYTES, f, BYTES_LITTLE);       // size of the information header
    write_u32((uint32_t)image.width, f, BYTES_LITTLE);       // width
    write_u32((uint32_t)image.height, f, BYTES_LITTLE);      // height, positive: bottom row first
    write_u16(BMP_PLANES, f, BYTES_LITTLE);                  // colour planes
    write_u16(depth, f, BYTES_LITTLE);                       // bits per pixel
    write_u32(BMP_COMPRESSION_NONE, f, BYTES_LITTLE);        // compression
    write_u32(pixel_bytes, f, BYTES_LITTLE);                 // size of the pixel data
    write_u32(BMP_PIXELS_PER_METRE, f, BYTES_LITTLE);        // horizontal resolution
    write_u32(BMP_PIXELS_PER_METRE, f, BYTES_LITTLE);        // vertical resolution
    write_u32(colours, f, BYTES_LITTLE);                     // colours used
    write_u32(0, f, BYTES_LITTLE);                           // important colours
}

bool bmp_write_accepts(Image image)
{
    size_t stride = 0;
    uint32_t pixel_bytes = 0;
    if (image.kind == IMG_RGB)
        return bmp_size_fits(image, 3, BMP_HEADER_BYTES, &stride, &pixel_bytes);
    if (image.kind == IMG_INDEXED || image.kind == IMG_GRAY)
        return bmp_size_fits(image, 1, BMP_INDEXED8_PIXEL_OFFSET, &stride, &pixel_bytes);
    return false;
}

int bmp_sink_open(FILE* f, Image shape, BmpWriter* writer)
{
    const bool rgb = shape.kind == IMG_RGB;
    if (!rgb && shape.kind != IMG_INDEXED && shape.kind != IMG_GRAY)
        return 0;
    const uint32_t pixel_offset = rgb ? BMP_HEADER_BYTES : BMP_INDEXED8_PIXEL_OFFSET;
    size_t stride = 0;
    uint32_t pixel_bytes = 0;
    if (!bmp_size_fits(shape, rgb ? 3 : 1, pixel_offset, &stride, &pixel_bytes))
        return 0;
    // Rows written at their offsets are placed from where the stream stands.
    const int64_t base = ftello(f);
    *writer = BmpWriter{f, shape, stride, pixel_offset, base > 0 ? base : 0, pixel_offset,
                        FileRows{}, 0, 0, true};
    bmp_write_header(f, shape, rgb ? BMP_DEPTH_RGB24 : BMP_DEPTH_INDEXED8, pixel_offset,
                     pixel_bytes, rgb ? 0 : BMP_MAX_COLOURS);
    if (rgb)
        return IMG_OK;
    // Table entries are blue, green, red, 0; a grey image gets the ramp.
    unsigned char table[BMP_TABLE_BYTES];
    const unsigned char* pal = shape.palette;
    for (int i = 0; i < BMP_MAX_COLOURS; i++) {
        unsigned char* entry = table + BMP_TABLE_ENTRY_BYTES * i;
        if (shape.kind == IMG_INDEXED) {
            entry[0] = pal[3 * i + 2];
            entry[1] = pal[3 * i + 1];
            entry[2] = pal[3 * i];
        } else {
            entry[0] = entry[1] = entry[2] = (unsigned char)i;
        }
        entry[3] = 0;
    }
    writer->writing = fwrite(table, 1, BMP_TABLE_BYTES, f) == (size_t)BMP_TABLE_BYTES;
    return IMG_OK;
}

// The band's rows go into the buffer in file order, bottom row first, with
// zero padding, and are written with one call at their place: in turn
// when the bands come bottom band first, else at their offset.
int bmp_sink_rows(BmpWriter* w, int first, Image band)
{
    if (!w->writing)
        return 0;
    const int n = band.height;
    const size_t stride = w->stride;
    const size_t bytes = stride * (size_t)n;
    if (bytes > w->buffer.room) {
        file_rows_free(&w->buffer);
        w->buffer.data = buffer_alloc(bytes, true);
        if (!w->buffer.data)
            return w->writing = false;
        w->buffer.room = bytes;
    }
    unsigned char* buf = w->buffer.data;
    const size_t width = (size_t)band.width;
    for (int k = 0; k < n; k++) {
        unsigned char* dst = buf + stride * (size_t)k;
        const int y = n - 1 - k;
        if (band.kind == IMG_RGB)
            row_interleave3(band, y, PIXEL_BGR, dst);
        else
            memcpy(dst, band.plane0 + (size_t)y * width, width);
        // The padding after each row's pixels stays 0.
    }
    // The progress is that of rows written in file order: shown with the
    // band when the bands come in file order, else at the end.
    const int64_t height = w->shape.height;
    const int64_t stored = height - first - n;  // the band's first row in the file
    if (stored == w->shown) {
        show_progress_rows(stored, stored + n, height);
        w->shown += n;
    }
    const int64_t at = (int64_t)w->pixel_offset + stored * (int64_t)stride;
    if (at == w->next) {
        w->writing = file_write(w->file, buf, bytes) == IMG_OK;
        w->next += (int64_t)bytes;
    } else {
        w->writing =
            fflush(w->file) == 0 && file_write_at(w->file, w->base + at, buf, bytes) == IMG_OK;
    }
    if (w->writing)
        w->rows += n;
    return w->writing ? IMG_OK : 0;
}

int bmp_sink_close(BmpWriter* w, int ok)
{
    const int64_t height = w->shape.height;
    if (w->writing)
        show_progress_rows(w->shown, height, height);
    file_rows_free(&w->buffer);
    const int flushed = file_flush_checked(w->file);
    show_progress(0);
    return ok && w->writing && w->rows == height ? flushed : 0;
}

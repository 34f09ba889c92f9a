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
        return false;
    *stride = (size_t)padded;
    *pixel_bytes = (uint32_t)data;
    return true;
}

static void bmp_write_header(FILE* f, const Image& image, unsigned depth, uint32_t pixel_offset,
                             uint32_t pixel_bytes, uint32_t colours)
{
    write_u16(BMP_SIGNATURE, f, IMG_OK);                // signature
    write_u32(pixel_offset + pixel_bytes, f, IMG_OK);   // file size
    write_u16(0, f, IMG_OK);                            // reserved
    write_u16(0, f, IMG_OK);                            // reserved
    write_u32(pixel_offset, f, IMG_OK);                 // offset of the pixel data
    write_u32(BMP_INFO_HEADER_BYTES, f, IMG_OK);        // size of the information header
    write_u32((uint32_t)image.width, f, IMG_OK);        // width
    write_u32((uint32_t)image.height, f, IMG_OK);       // height, positive: bottom row first
    write_u16(BMP_PLANES, f, IMG_OK);                   // colour planes
    write_u16(depth, f, IMG_OK);                        // bits per pixel
    write_u32(BMP_COMPRESSION_NONE, f, IMG_OK);         // compression
    write_u32(pixel_bytes, f, IMG_OK);                  // size of the pixel data
    write_u32(BMP_PIXELS_PER_METRE, f, IMG_OK);         // horizontal resolution
    write_u32(BMP_PIXELS_PER_METRE, f, IMG_OK);         // vertical resolution
    write_u32(colours, f, IMG_OK);                      // colours used
    write_u32(0, f, IMG_OK);                            // important colours
}

bool bmp_write_accepts(Image image)
{
    size_t stride;
    uint32_t pixel_bytes;
    if (image.kind == IMG_RGB)
        return bmp_size_fits(image, 3, BMP_HEADER_BYTES, &stride, &pixel_bytes);
    if (image.kind == IMG_INDEXED || image.kind == IMG_GRAY)
        return bmp_size_fits(image, 1, BMP_INDEXED8_PIXEL_OFFSET, &stride, &pixel_bytes);
    return false;
}

int bmp_write_rgb24(FILE* f, Image image)
{
    if (!image.valid || image.kind != IMG_RGB)
        return 0;
    size_t stride;
    uint32_t pixel_bytes;
    if (!bmp_size_fits(image, 3, BMP_HEADER_BYTES, &stride, &pixel_bytes))
        return 0;
    // Zeroed once: the padding after each row's pixels stays 0.
    BufferPtr row(buffer_alloc(stride, true));
    if (!row)
        return 0;
    bmp_write_header(f, image, BMP_DEPTH_RGB24, BMP_HEADER_BYTES, pixel_bytes, 0);
    unsigned char* buf = row.get();
    const int height = image.height;
    for (int k = 0; k < height; k++) {
        show_progress(progress_percent(k, height));
        row_interleave3(image, height - 1 - k, PIXEL_BGR, buf);
        if (fwrite(buf, 1, stride, f) != stride)
            break;
    }
    const int ok = file_flush_checked(f);
    show_progress(0);
    return ok;
}

int bmp_write_indexed8(FILE* f, Image image)
{
    if (!image.valid || (image.kind != IMG_INDEXED && image.kind != IMG_GRAY))
        return 0;
    size_t stride;
    uint32_t pixel_bytes;
    if (!bmp_size_fits(image, 1, BMP_INDEXED8_PIXEL_OFFSET, &stride, &pixel_bytes))
        return 0;
    // One buffer holds the colour table and then each row in turn.
    const size_t work_bytes = stride > (size_t)BMP_TABLE_BYTES ? stride : BMP_TABLE_BYTES;
    BufferPtr work(buffer_alloc(work_bytes, true));
    if (!work)
        return 0;
    bmp_write_header(f, image, BMP_DEPTH_INDEXED8, BMP_INDEXED8_PIXEL_OFFSET, pixel_bytes,
                     BMP_MAX_COLOURS);
    // Table entries are blue, green, red, 0; a grey image gets the ramp.
    unsigned char* buf = work.get();
    const unsigned char* pal = image.palette;
    for (int i = 0; i < BMP_MAX_COLOURS; i++) {
        unsigned char* entry = buf + BMP_TABLE_ENTRY_BYTES * i;
        if (image.kind == IMG_INDEXED) {
            entry[0] = pal[3 * i + 2];
            entry[1] = pal[3 * i + 1];
            entry[2] = pal[3 * i];
        } else {
            entry[0] = entry[1] = entry[2] = (unsigned char)i;
        }
        entry[3] = 0;
    }
    bool writing = fwrite(buf, 1, BMP_TABLE_BYTES, f) == (size_t)BMP_TABLE_BYTES;

    // The table's bytes must not show through as row padding.
    const size_t width = (size_t)image.width;
    memset(buf + width, 0, stride - width);
    const int height = image.height;
    for (int k = 0; writing && k < height; k++) {
        show_progress(progress_percent(k, height));
        memcpy(buf, image.plane0 + (size_t)(height - 1 - k) * width, width);
        writing = fwrite(buf, 1, stride, f) == stride;
    }
    const int ok = file_flush_checked(f);
    show_progress(0);
    return ok;
}

// Windows bitmap reader: uncompressed 24-bit files load as IMG_RGB and
// uncompressed 8-bit files with a colour table as IMG_INDEXED (a grey table
// included). Other depths (1, 4, 16, 32), every compression (run-length and
// bitfields), more than one colour plane, information headers shorter than
// 40 bytes and more than 256 colours are refused. A file that ends early
// still loads; whatever it does not hold reads as 0.
#include <cstdint>
#include <cstring>

#include "driver/progress.h"
#include "formats/bmp/bmp.h"
#include "formats/fileio.h"
#include "image/byteorder.h"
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
};

// Where the colour table and the pixel rows start.
struct BmpLayout {
    int64_t table_start;
    int colours;  // colour-table entries to read (8-bit files only)
    int64_t pixel_start;
    bool top_first;  // a negative height: the first row in the file is the top one
};

}  // namespace

static void bmp_read_header(FILE* f, BmpHeader* h)
{
    h->signature = read_u16(f, IMG_OK);                 // signature
    h->file_size = read_u32(f, IMG_OK);                 // file size
    h->reserved1 = read_u16(f, IMG_OK);                 // reserved
    h->reserved2 = read_u16(f, IMG_OK);                 // reserved
    h->pixel_offset = read_u32(f, IMG_OK);              // offset of the pixel data
    h->info_size = read_u32(f, IMG_OK);                 // size of the information header
    h->width = (int32_t)read_u32(f, IMG_OK);            // width, signed
    h->height = (int32_t)read_u32(f, IMG_OK);           // height, signed: below 0 is top first
    h->planes = read_u16(f, IMG_OK);                    // colour planes
    h->depth = read_u16(f, IMG_OK);                     // bits per pixel
    h->compression = read_u32(f, IMG_OK);               // compression
    h->image_size = read_u32(f, IMG_OK);                // size of the pixel data
    h->x_pixels_per_metre = read_u32(f, IMG_OK);        // horizontal resolution
    h->y_pixels_per_metre = read_u32(f, IMG_OK);        // vertical resolution
    h->colours_used = read_u32(f, IMG_OK);              // colours used, 0 meaning all
    h->colours_important = read_u32(f, IMG_OK);         // important colours
}

// The checks every reader makes, before anything is allocated. `depth` is
// the reader's own depth, or 0 to accept either.
static bool bmp_header_ok(const BmpHeader& h, unsigned depth)
{
    if (h.signature != BMP_SIGNATURE || h.planes != BMP_PLANES ||
        h.compression != BMP_COMPRESSION_NONE || h.info_size < (uint32_t)BMP_INFO_HEADER_BYTES)
        return false;
    if (h.depth != BMP_DEPTH_RGB24 && h.depth != BMP_DEPTH_INDEXED8)
        return false;
    if (depth != 0 && h.depth != depth)
        return false;
    if (h.depth == BMP_DEPTH_INDEXED8 && h.colours_used > (uint32_t)BMP_MAX_COLOURS)
        return false;
    // The one height whose size cannot be made positive.
    return h.height != INT32_MIN;
}

// The colour table follows the information header, whatever its size. The
// rows start at the offset field when it points past the headers and the
// table and into the file, and right after the table otherwise.
static BmpLayout bmp_layout(const BmpHeader& h, int64_t file_bytes)
{
    BmpLayout l;
    l.table_start = (int64_t)BMP_FILE_HEADER_BYTES + h.info_size;
    l.colours = 0;
    if (h.depth == BMP_DEPTH_INDEXED8)
        l.colours = h.colours_used ? (int)h.colours_used : BMP_MAX_COLOURS;
    const int64_t data_end = l.table_start + (int64_t)BMP_TABLE_ENTRY_BYTES * l.colours;
    const bool offset_usable = h.pixel_offset >= data_end && h.pixel_offset < file_bytes;
    l.pixel_start = offset_usable ? (int64_t)h.pixel_offset : data_end;
    l.top_first = h.height < 0;
    return l;
}

// Bytes per stored row: `row_bytes` rounded up to a multiple of four.
static size_t bmp_stride(size_t row_bytes)
{
    return (row_bytes + BMP_ROW_ALIGN - 1) / BMP_ROW_ALIGN * BMP_ROW_ALIGN;
}

// Clears `count` image rows from `first` in every plane, for the rows a
// short file does not hold.
static void bmp_zero_rows(const Image& image, int first, int count)
{
    const size_t start = (size_t)first * (size_t)image.width;
    const size_t bytes = (size_t)count * (size_t)image.width;
    unsigned char* planes[3] = {image.plane0, image.plane1, image.plane2};
    for (unsigned char* p : planes)
        if (p)
            memset(p + start, 0, bytes);
}

// Opens `name` and reads and checks its headers for a reader of `depth`.
// On success the stream is positioned after the 54 header bytes.
static FILE* bmp_open_checked(const char* name, unsigned depth, BmpHeader* h, BmpLayout* l)
{
    FilePtr f(file_open_read(name));
    if (!f)
        return nullptr;
    bmp_read_header(f.get(), h);
    if (!bmp_header_ok(*h, depth))
        return nullptr;
    const int64_t file_bytes = file_size(f.get());
    if (file_bytes < 0)
        return nullptr;
    *l = bmp_layout(*h, file_bytes);
    return f.release();
}

// The common start of both pixel readers: the checked file, open, and the
// record allocated for its size and `kind`.
static FILE* bmp_open_alloc(const char* name, unsigned depth, int kind, Image* image,
                            BmpLayout* l)
{
    BmpHeader h;
    FilePtr f(bmp_open_checked(name, depth, &h, l));
    if (!f)
        return nullptr;
    const int height = l->top_first ? -h.height : h.height;
    if (!image_alloc(image, h.width, height, kind))
        return nullptr;
    return f.release();
}

int bmp_read(const char* name, Image* image)
{
    BmpHeader h;
    BmpLayout l;
    FilePtr f(bmp_open_checked(name, 0, &h, &l));
    if (!f)
        return 0;
    f.reset();
    if (h.depth == BMP_DEPTH_RGB24)
        return bmp_read_rgb24(name, image);
    return bmp_read_indexed8(name, image);
}

int bmp_read_rgb24(const char* name, Image* image)
{
    BmpLayout l;
    FilePtr f(bmp_open_alloc(name, BMP_DEPTH_RGB24, IMG_RGB, image, &l));
    if (!f)
        return 0;
    const bool top_first = l.top_first;
    const int width = image->width, height = image->height;

    // Pixels are stored blue, green, red, each row padded to the stride.
    const size_t stride = bmp_stride(3 * (size_t)width);
    BufferPtr row(buffer_alloc(stride));
    if (!row || !file_seek(f.get(), l.pixel_start)) {
        image_free(image);
        return 0;
    }
    unsigned char* buf = row.get();
    for (int k = 0; k < height; k++) {
        show_progress(progress_percent(k, height));
        const size_t got = file_read_zero(f.get(), buf, stride);
        const int y = top_first ? k : height - 1 - k;
        const size_t at = (size_t)y * (size_t)width;
        row_split3(buf, width, PIXEL_BGR, image->plane0 + at, image->plane1 + at,
                   image->plane2 + at);
        if (got < stride) {
            // The file ends here: the rows not yet reached are 0.
            bmp_zero_rows(*image, top_first ? k + 1 : 0, height - 1 - k);
            break;
        }
    }
    f.reset();
    image->valid = IMG_OK;
    show_progress(0);
    return IMG_OK;
}

int bmp_read_indexed8(const char* name, Image* image)
{
    BmpLayout l;
    FilePtr f(bmp_open_alloc(name, BMP_DEPTH_INDEXED8, IMG_INDEXED, image, &l));
    if (!f)
        return 0;
    const bool top_first = l.top_first;
    const int width = image->width, height = image->height;

    BufferPtr table(buffer_alloc(BMP_TABLE_BYTES));
    if (!table || !file_seek(f.get(), l.table_start)) {
        image_free(image);
        return 0;
    }
    // Entries are blue, green, red, reserved; those the file does not
    // list (or does not hold) are black.
    unsigned char* t = table.get();
    const size_t table_bytes = (size_t)BMP_TABLE_ENTRY_BYTES * (size_t)l.colours;
    bool more = file_read_zero(f.get(), t, table_bytes) == table_bytes;
    unsigned char* pal = image->palette;
    memset(pal, 0, IMG_PALETTE_BYTES);
    for (int k = 0; k < l.colours; k++) {
        pal[3 * k] = t[4 * k + 2];
        pal[3 * k + 1] = t[4 * k + 1];
        pal[3 * k + 2] = t[4 * k];
    }

    if (more && !file_seek(f.get(), l.pixel_start)) {
        image_free(image);
        return 0;
    }
    // Indices go straight into the plane; the padding is read and dropped.
    const size_t padding = bmp_stride((size_t)width) - (size_t)width;
    int k = 0;
    for (; more && k < height; k++) {
        show_progress(progress_percent(k, height));
        const int y = top_first ? k : height - 1 - k;
        unsigned char* dest = image->plane0 + (size_t)y * (size_t)width;
        more = file_read_zero(f.get(), dest, (size_t)width) == (size_t)width;
        if (more && padding != 0)
            more = fread(t, 1, padding, f.get()) == padding;
    }
    // After a short read the k rows visited are all the file holds; the
    // rest are 0.
    if (k < height)
        bmp_zero_rows(*image, top_first ? k : 0, height - k);
    f.reset();
    image->valid = IMG_OK;
    show_progress(0);
    return IMG_OK;
}

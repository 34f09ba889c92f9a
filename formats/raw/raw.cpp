// Raw planes reader and writers. Sizes are 1 to 65535 each way, the range
// of the trailer; the writers refuse larger images before creating a file.
#include "formats/raw/raw.h"

#include <cstdint>

#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"

int raw_open(FILE* f, RawReader* reader, ImageInfo* info, int width, int height)
{
    const int64_t file_bytes = file_size(f);
    if (file_bytes < 0)
        return 0;
    int64_t data_size = file_bytes;
    int w = width, h = height;
    const bool given = width > 0 && height > 0;
    if (!given) {
        if (fseeko(f, -RAW_TRAILER_BYTES, SEEK_END) != 0)
            return 0;
        data_size = (int64_t)ftello(f);
        w = (int)read_u16(f, IMG_OK);  // width
        h = (int)read_u16(f, IMG_OK);  // height
        if (w == 0 || h == 0)
            return 0;
    }
    // Colour first, and grey only when the file holds too few bytes for
    // three planes.
    int planes = 3;
    if (size_product(planes, w, h) > data_size)
        planes = 1;
    if (size_product(planes, w, h) > data_size)
        return 0;
    *reader = RawReader{f, file_bytes, w, h, planes, given};
    info->width = w;
    info->height = h;
    info->kind = planes == 3 ? IMG_RGB : IMG_GRAY;
    info->ends_early = 0;
    return IMG_OK;
}

// With the sizes given, the kind is learnt by trying colour first: a grey
// read shows the progress of the colour read that came up short before its
// own.
static void raw_show_colour_try(const RawReader& r)
{
    if (r.sizes_given && r.planes == 1) {
        show_progress(PROGRESS_BUSY);
        show_progress(0);
    }
}

// Reads `window` of each plane, one read per row, or one per plane when the
// window spans whole rows. The file's length was checked to hold the planes
// and gave their size and number, so a read that comes up short (the file
// cut while it is read) leaves no picture to speak of: the read fails.
int raw_read_window(const RawReader& r, Image* image, ImageWindow window)
{
    const int width = r.width, height = r.height, planes = r.planes;
    raw_show_colour_try(r);
    if (!image_window_inside(window, width, height))
        return 0;
    if (!image_alloc(image, window.width, window.height, planes == 3 ? IMG_RGB : IMG_GRAY))
        return 0;
    show_progress(PROGRESS_BUSY);
    const int64_t plane_size = size_product(width, height);
    const size_t w = (size_t)window.width;
    unsigned char* dest[3] = {image->plane0, image->plane1, image->plane2};
    bool whole = true;
    for (int p = 0; whole && p < planes; p++) {
        const int64_t first = p * plane_size + (int64_t)window.y * width + window.x;
        if (window.width == width) {
            const size_t n = w * (size_t)window.height;
            whole = file_read_at(r.file, r.file_bytes, first, dest[p], n) == n;
            continue;
        }
        for (int row = 0; whole && row < window.height; row++)
            whole = file_read_at(r.file, r.file_bytes, first + (int64_t)row * width,
                                 dest[p] + (size_t)row * w, w) == w;
    }
    if (!whole) {
        image_free(image);
        show_progress(0);
        return 0;
    }
    image->valid = IMG_OK;
    show_progress(0);
    return IMG_OK;
}

void raw_pass(const RawReader& r)
{
    raw_show_colour_try(r);
    show_progress(PROGRESS_BUSY);
    show_progress(0);
}

static void raw_write_trailer(FILE* f, int width, int height)
{
    write_u16((unsigned)width, f, IMG_OK);   // width
    write_u16((unsigned)height, f, IMG_OK);  // height
}

bool raw_write_accepts(Image image)
{
    return (image.kind == IMG_GRAY || image.kind == IMG_RGB || image.kind == IMG_INDEXED) &&
           image_sides_fit(image, RAW_MAX_SIDE, RAW_MAX_SIDE);
}

int raw_write_gray(FILE* f, Image image)
{
    if (!image.valid || !image_sides_fit(image, RAW_MAX_SIDE, RAW_MAX_SIDE))
        return 0;
    const size_t plane_size = (size_t)size_product(image.width, image.height);
    fwrite(image.plane0, 1, plane_size, f);
    raw_write_trailer(f, image.width, image.height);
    return file_flush_checked(f);
}

int raw_write_rgb(FILE* f, Image image)
{
    if (!image.valid || !image_sides_fit(image, RAW_MAX_SIDE, RAW_MAX_SIDE))
        return 0;
    if (image.kind != IMG_RGB && image.kind != IMG_INDEXED)
        return 0;
    const int w = image.width, h = image.height;
    const size_t plane_size = (size_t)size_product(w, h);

    if (image.kind == IMG_RGB) {
        fwrite(image.plane0, 1, plane_size, f);
        fwrite(image.plane1, 1, plane_size, f);
        fwrite(image.plane2, 1, plane_size, f);
    } else {
        // A palette image is expanded to three planes, one pass per channel.
        BufferPtr row(buffer_alloc((size_t)w));
        if (!row)
            return 0;
        unsigned char* buf = row.get();
        const unsigned char* pal = image.palette;
        // A failed write ends every pass; the check at the end reports it.
        bool writing = true;
        for (int c = 0; writing && c < 3; c++) {
            for (int r = 0; writing && r < h; r++) {
                show_progress(progress_percent(r, h) / 3);
                const unsigned char* idx = image.plane0 + (size_t)r * w;
                for (int x = 0; x < w; x++)
                    buf[x] = pal[3 * idx[x] + c];
                writing = fwrite(buf, 1, (size_t)w, f) == (size_t)w;
            }
        }
        show_progress(0);
    }
    raw_write_trailer(f, w, h);
    return file_flush_checked(f);
}

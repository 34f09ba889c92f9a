#include "image/rows.h"

#include <cstddef>

#include "image/progress.h"
#include "image/vectorize.h"

// The plain loops below vectorise only when the compiler may assume that
// source and destinations do not overlap, hence the restrict pointers.

IMG_VECTOR_CLONES
static void split3(const unsigned char* __restrict src, int width, unsigned char* __restrict first,
                   unsigned char* __restrict second, unsigned char* __restrict third)
{
    for (int x = 0; x < width; x++) {
        first[x] = src[3 * x];
        second[x] = src[3 * x + 1];
        third[x] = src[3 * x + 2];
    }
}

IMG_VECTOR_CLONES
static void interleave3(unsigned char* __restrict dst, int width,
                        const unsigned char* __restrict first,
                        const unsigned char* __restrict second,
                        const unsigned char* __restrict third)
{
    for (int x = 0; x < width; x++) {
        dst[3 * x] = first[x];
        dst[3 * x + 1] = second[x];
        dst[3 * x + 2] = third[x];
    }
}

IMG_VECTOR_CLONES
static void triple(unsigned char* __restrict dst, int width, const unsigned char* __restrict grey)
{
    for (int x = 0; x < width; x++) {
        dst[3 * x] = grey[x];
        dst[3 * x + 1] = grey[x];
        dst[3 * x + 2] = grey[x];
    }
}

void row_split3(const unsigned char* src, int width, PixelOrder order, unsigned char* red,
                unsigned char* green, unsigned char* blue)
{
    // BGR needs no loop of its own; swapping the outer two destinations is enough.
    if (order == PIXEL_RGB)
        split3(src, width, red, green, blue);
    else
        split3(src, width, blue, green, red);
}

void row_unpack_bits(const unsigned char* src, int bits, int x, int width, unsigned char* dst)
{
    const unsigned mask = (1u << bits) - 1;
    for (int i = 0; i < width; i++) {
        const size_t at = (size_t)(x + i) * (size_t)bits;
        dst[i] = (unsigned char)((src[at >> 3] >> (8 - bits - (int)(at & 7))) & mask);
    }
}

void row_interleave3(const Image& image, int y, PixelOrder order, unsigned char* dst)
{
    const int width = image.width;
    const size_t start = (size_t)y * (size_t)width;
    const unsigned char* p0 = image.plane0 + start;

    if (image.kind == IMG_RGB) {
        const unsigned char* p2 = image.plane2 + start;
        if (order == PIXEL_RGB)
            interleave3(dst, width, p0, image.plane1 + start, p2);
        else
            interleave3(dst, width, p2, image.plane1 + start, p0);
    } else if (image.kind == IMG_GRAY) {
        triple(dst, width, p0);
    } else {
        // An index of 255 reaches bytes 765 to 767, the last of the palette, so no index needs a
        // range check.
        const unsigned char* pal = image.palette;
        // For BGR the outer two components swap: an entry 10 20 30 is stored as 30 20 10.
        const int first = order == PIXEL_RGB ? 0 : 2;
        const int third = 2 - first;
        for (int x = 0; x < width; x++) {
            const unsigned char* entry = pal + 3 * p0[x];
            dst[3 * x] = entry[first];
            dst[3 * x + 1] = entry[1];
            dst[3 * x + 2] = entry[third];
        }
    }
}

// Pixels go wherever the stream stands, so the header must be written before the first band.
void rows_writer_begin(RowsWriter* writer, FILE* file, int64_t height, PixelOrder order)
{
    *writer = RowsWriter{file, height, order, FileRows{}, 0, true};
}

int rows_writer_put(RowsWriter* w, Image band)
{
    if (!w->writing)
        return 0;
    const size_t row_bytes = 3 * (size_t)band.width;
    const size_t bytes = row_bytes * (size_t)band.height;
    // The assignment also answers 0 and makes later calls fail, so no band can follow a missing
    // one.
    if (!file_rows_room(&w->buffer, bytes))
        return w->writing = false;
    for (int k = 0; k < band.height; k++) {
        // The percentage is of the whole picture: row 10 of the third 64-row band out of 256 rows
        // shows (128 + 10) * 100 / 256 = 53.
        show_progress(progress_percent(w->rows + k, w->height));
        row_interleave3(band, k, w->order, w->buffer.data + row_bytes * (size_t)k);
    }
    w->writing = file_write(w->file, w->buffer.data, bytes) == IMG_OK;
    // Rows count even when the write failed, which is why rows_writer_end tests `writing` as well.
    w->rows += band.height;
    return w->writing ? IMG_OK : 0;
}

int rows_writer_end(RowsWriter* w, int ok)
{
    // The release, the flush and the idle call happen whatever `ok` says, so this is also the way
    // out after a failure.
    file_rows_free(&w->buffer);
    const int flushed = file_flush_checked(w->file);
    show_progress(0);
    // Too many rows fail just as too few do.
    return ok && w->writing && w->rows == w->height ? flushed : 0;
}

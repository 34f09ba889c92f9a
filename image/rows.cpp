#include "image/rows.h"

#include <cstddef>

void row_split3(const unsigned char* src, int width, PixelOrder order, unsigned char* red,
                unsigned char* green, unsigned char* blue)
{
    unsigned char* first = order == PIXEL_RGB ? red : blue;
    unsigned char* third = order == PIXEL_RGB ? blue : red;
    for (int x = 0; x < width; x++) {
        first[x] = src[3 * x];
        green[x] = src[3 * x + 1];
        third[x] = src[3 * x + 2];
    }
}

void row_interleave3(const Image& image, int y, PixelOrder order, unsigned char* dst)
{
    const int width = image.width;
    const size_t start = (size_t)y * (size_t)width;
    const unsigned char* p0 = image.plane0 + start;

    if (image.kind == IMG_RGB) {
        const unsigned char* first = order == PIXEL_RGB ? p0 : image.plane2 + start;
        const unsigned char* green = image.plane1 + start;
        const unsigned char* third = order == PIXEL_RGB ? image.plane2 + start : p0;
        for (int x = 0; x < width; x++) {
            dst[3 * x] = first[x];
            dst[3 * x + 1] = green[x];
            dst[3 * x + 2] = third[x];
        }
    } else if (image.kind == IMG_GRAY) {
        for (int x = 0; x < width; x++) {
            dst[3 * x] = p0[x];
            dst[3 * x + 1] = p0[x];
            dst[3 * x + 2] = p0[x];
        }
    } else {
        const unsigned char* pal = image.palette;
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

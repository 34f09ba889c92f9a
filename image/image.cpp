#include "image/image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/buffer.h"
#include "image/plane_memory.h"
#include "image/reason.h"

bool image_size_fits(int width, int height, int kind)
{
    // The signs are tested first, as two negative sides would give a positive product. 46340 x
    // 46340 = 2147395600 fits, 46341 x 46341 = 2147488281 does not.
    if (width <= 0 || height <= 0 || size_product(width, height) > INT32_MAX)
        return false;
#ifdef FRAMSEL_FUZZ_MAX_PLANE
    if (size_product(width, height) > FRAMSEL_FUZZ_MAX_PLANE)
        return false;
#endif
    return kind == IMG_RGB || kind == IMG_INDEXED || kind == IMG_GRAY;
}

int image_alloc(Image* image, int width, int height, int kind)
{
    if (image->allocated) {
        if (image->width == width && image->height == height && image->kind == kind)
            return IMG_OK;
        image_free(image);
    }
    if (!image_size_fits(width, height, kind))
        return 0;

    image->height = height;
    image->kind = kind;
    image->width = width;
    image->valid = 0;
    image->allocated = 0;
    image->plane0 = image->plane1 = image->plane2 = nullptr;
    image->palette = nullptr;

    const size_t plane_size = (size_t)width * (size_t)height;
    unsigned char* p0 = image_plane_alloc(plane_size);
    if (!p0)
        return 0;
    if (kind == IMG_GRAY) {
        image->plane0 = p0;
        image->allocated = IMG_OK;
        return IMG_OK;
    }
    if (kind == IMG_INDEXED) {
        unsigned char* pal = (unsigned char*)malloc(IMG_PALETTE_BYTES);
        if (!pal) {
            free(p0);
            return reason_fail(REASON_NO_MEMORY, IMG_PALETTE_BYTES);
        }
        memset(pal, 0, IMG_PALETTE_BYTES);
        image->plane0 = p0;
        image->palette = pal;
        image->allocated = IMG_OK;
        return IMG_OK;
    }
    unsigned char* p1 = image_plane_alloc(plane_size);
    if (!p1) {
        free(p0);
        return 0;
    }
    unsigned char* p2 = image_plane_alloc(plane_size);
    if (!p2) {
        free(p0);
        free(p1);
        return 0;
    }
    image->plane0 = p0;
    image->plane1 = p1;
    image->plane2 = p2;
    image->allocated = IMG_OK;
    return IMG_OK;
}

void image_free(Image* image)
{
    // This makes a second call harmless.
    if (!image->allocated)
        return;
    // Every pointer is either owned or null, so one release covers all kinds.
    free(image->plane0);
    free(image->plane1);
    free(image->plane2);
    free(image->palette);
    image->width = 0;
    image->height = 0;
    image->plane0 = image->plane1 = image->plane2 = nullptr;
    image->palette = nullptr;
    image->valid = 0;
    image->allocated = 0;
}

bool image_sides_fit(const Image& image, int max_width, int max_height)
{
    return image.width > 0 && image.height > 0 && image.width <= max_width &&
           image.height <= max_height;
}

bool image_window_inside(ImageWindow window, int width, int height)
{
    // The sums are taken in 64 bits because an x near INT_MAX plus a width would overflow an int.
    return window.x >= 0 && window.y >= 0 && window.width > 0 && window.height > 0 &&
           (int64_t)window.x + window.width <= width && (int64_t)window.y + window.height <= height;
}

int image_band_rows(int width, int height, int kind)
{
    const int64_t planes = kind == IMG_RGB ? 3 : 1;
    // A width of 0 or less counts as 1 to avoid dividing by zero. An RGB row 10000 wide takes
    // 30000 bytes, so 1048576 / 30000 gives 34 rows; at 1920 wide the quotient 182 is cut to 64.
    const int64_t row = planes * (width > 0 ? width : 1);
    int64_t rows = IMAGE_BAND_BYTES / row;
    if (rows > IMAGE_BAND_ROWS)
        rows = IMAGE_BAND_ROWS;
    if (rows > height)
        rows = height;
    return rows < 1 ? 1 : (int)rows;
}

Image image_band(Image image, int first, int rows)
{
    // The range is not checked, so the caller keeps first and rows inside the picture. Planes the
    // kind lacks stay null instead of becoming offsets from null.
    const size_t at = (size_t)first * (size_t)image.width;
    Image band = image;
    band.height = rows;
    band.plane0 = image.plane0 ? image.plane0 + at : nullptr;
    band.plane1 = image.plane1 ? image.plane1 + at : nullptr;
    band.plane2 = image.plane2 ? image.plane2 + at : nullptr;
    return band;
}

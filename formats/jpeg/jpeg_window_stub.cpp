// TEMPORARY until the windowed JPEG reader lands: whole decode, then copy.
#include "driver/progress.h"
#include "formats/jpeg/jpeg.h"

int jpg_read_info(const char* name, ImageInfo* info)
{
    Image img{};
    // The size and kind come from a full decode, so a failed one leaves info untouched.
    if (!jpg_read(name, &img))
        return 0;
    info->width = img.width;
    info->height = img.height;
    info->kind = img.kind;
    info->ends_early = 0;
    image_free(&img);
    return IMG_OK;
}

int jpg_read_window(const char* name, Image* image, ImageWindow window)
{
    Image img{};
    if (!jpg_read(name, &img))
        return 0;
    int ok = IMG_OK;
    // A pass still decodes the whole file, and fails if that does, but leaves image untouched.
    if (!image_window_is_pass(window))
        ok = image_copy_region(image, img, window.x, window.y, window.width, window.height);
    // Reached after a failed copy too, so the full decode never leaks.
    image_free(&img);
    return ok;
}

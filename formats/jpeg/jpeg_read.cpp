// JPEG reader through libjpeg, at the library's default decompression
// settings (no scaling; its own DCT method and upsampling). A file that
// decodes to three-component RGB loads as IMG_RGB, a one-component
// greyscale file as IMG_GRAY; CMYK, YCCK and every other component layout
// are refused before any image storage is obtained. Fatal library errors
// answer 0 through the error trap and print nothing; warnings, such as
// compressed data that ends early, are printed by the library on standard
// error and the file still loads, the library completing what is missing.
#include "formats/jpeg/jpeg.h"

#include <cstdlib>

#include "driver/progress.h"
#include "formats/fileio.h"
#include "formats/jpeg/jpeg_trap.h"
#include "image/buffer.h"
#include "image/rows.h"

constexpr int JPEG_COLOR_COMPONENTS = 3;
constexpr int JPEG_GRAY_COMPONENTS = 1;

// The image kind for a file whose header has been read, or 0 if refused.
static int jpg_kind_of(const jpeg_decompress_struct& codec)
{
    if (codec.num_components == JPEG_COLOR_COMPONENTS && codec.out_color_space == JCS_RGB)
        return IMG_RGB;
    if (codec.num_components == JPEG_GRAY_COMPONENTS && codec.out_color_space == JCS_GRAYSCALE)
        return IMG_GRAY;
    return 0;
}

// Decodes the rows one scanline per call. Each row goes where the library's
// output_scanline says it belongs, and the loop ends if a call delivers no
// row; finishing then fails for want of data. Grey rows land straight in
// the plane, colour rows pass through `row` and are split into the planes.
static void jpg_read_rows(jpeg_decompress_struct* codec, Image* image, unsigned char* row)
{
    const JDIMENSION rows = codec->output_height;
    while (codec->output_scanline < rows) {
        const JDIMENSION r = codec->output_scanline;
        show_progress(progress_percent(r, rows));
        const size_t start = (size_t)r * (size_t)image->width;
        JSAMPROW target = row ? row : image->plane0 + start;
        if (jpeg_read_scanlines(codec, &target, 1) != 1)
            break;
        if (row)
            row_split3(row, image->width, PIXEL_RGB, image->plane0 + start,
                       image->plane1 + start, image->plane2 + start);
    }
}

// The decode from creating the codec object to the end of the image, run
// with the trap armed. `row` and `allocated` report what it obtained, so
// that the caller releases it on every way out, a long jump included.
static int jpg_decode(jpeg_decompress_struct* codec, FILE* file, Image* image,
                      unsigned char* volatile* row, volatile int* allocated)
{
    jpeg_create_decompress(codec);
    jpeg_stdio_src(codec, file);
    jpeg_read_header(codec, TRUE);

    const int kind = jpg_kind_of(*codec);
    if (!kind)
        return 0;
    const int width = (int)codec->image_width;
    const int height = (int)codec->image_height;
    if (!image_alloc(image, width, height, kind))
        return 0;
    *allocated = IMG_OK;
    if (kind == IMG_RGB) {
        *row = buffer_alloc((size_t)JPEG_COLOR_COMPONENTS * (size_t)width);
        if (!*row)
            return 0;
    }

    jpeg_start_decompress(codec);
    // The planes are sized from the header; the decoded rows must fit them.
    if (codec->output_width != codec->image_width || codec->output_height != codec->image_height)
        return 0;
    jpg_read_rows(codec, image, *row);
    jpeg_finish_decompress(codec);
    image->valid = IMG_OK;
    return IMG_OK;
}

int jpg_read(const char* name, Image* image)
{
    FILE* const file = file_open_read(name);
    if (!file)
        return 0;

    // Zeroed so that destroying it is safe however early the trap fires.
    jpeg_decompress_struct codec = {};
    unsigned char* volatile row = nullptr;
    volatile int allocated = 0;
    volatile int ok = 0;
    codec.err = jpg_trap_reset(&jpeg_error_trap);
    if (setjmp(jpeg_error_trap.jump) == 0)
        ok = jpg_decode(&codec, file, image, &row, &allocated);

    jpeg_destroy_decompress(&codec);
    fclose(file);
    free(row);
    if (!ok && allocated)
        image_free(image);
    return ok;
}

// JPEG writer through libjpeg. IMG_GRAY is written as a one-component
// greyscale file; IMG_RGB, and IMG_INDEXED through its palette, as
// three-component colour files. Everything but the quality (0 to 100,
// baseline tables) is the library's default for the input colour space;
// markers kept from a JPEG input follow the JFIF header as they were.
// Images wider or taller than the library can encode, a quality outside
// 0 to 100 and an image without pixels are refused before anything is
// written; a fatal library error, a failed write among them, answers 0.
#include "formats/jpeg/jpeg.h"

#include <cstdlib>

#include "formats/jpeg/jpeg_trap.h"
#include "image/buffer.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/rows.h"

constexpr int JPEG_MAX_QUALITY = 100;
constexpr int JPEG_ROW_ALIGN = 4;

// Hands the rows to the library one scanline per call: grey rows straight
// from the plane, the others interleaved into `row` first.
static void jpg_write_rows(jpeg_compress_struct* codec, const Image& image, unsigned char* row)
{
    for (int r = 0; r < image.height; r++) {
        show_progress(progress_percent(r, image.height));
        JSAMPROW source = row;
        if (row)
            row_interleave3(image, r, PIXEL_RGB, row);
        else
            source = image.plane0 + (size_t)r * (size_t)image.width;
        jpeg_write_scanlines(codec, &source, 1);
    }
}

// The encode from creating the codec object to the checked flush of the
// stream, run with the trap armed.
static int jpg_encode(jpeg_compress_struct* codec, FILE* file, const Image& image, int quality,
                      const JpegMarkers* markers, unsigned char* row)
{
    jpeg_create_compress(codec);
    jpeg_stdio_dest(codec, file);

    const bool gray = image.kind == IMG_GRAY;
    codec->image_width = (JDIMENSION)image.width;
    codec->image_height = (JDIMENSION)image.height;
    codec->input_components = gray ? JPEG_GRAY_COMPONENTS : JPEG_COLOR_COMPONENTS;
    codec->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(codec);
    jpeg_set_quality(codec, quality, TRUE);

    jpeg_start_compress(codec, TRUE);
    for (int k = 0; markers && k < markers->count; k++) {
        const JpegMarker& m = markers->list[k];
        jpeg_write_marker(codec, m.code, m.data, m.length);
    }
    jpg_write_rows(codec, image, row);
    // Writes the end of the data and flushes; a short or failed write of
    // the library's destination fires the trap.
    jpeg_finish_compress(codec);
    return file_flush_checked(file);
}

bool jpg_write_accepts(Image image)
{
    return image_sides_fit(image, JPEG_MAX_SIDE, JPEG_MAX_SIDE);
}

int jpg_write(FILE* file, Image image, int quality, const JpegMarkers* markers)
{
    if (!image.valid || quality < 0 || quality > JPEG_MAX_QUALITY || !jpg_write_accepts(image))
        return 0;

    // Obtained before the trap is armed and never changed after, so the
    // trap path may read it.
    unsigned char* const row =
        image.kind == IMG_GRAY
            ? nullptr
            : buffer_alloc((size_t)size_round_up(size_product(JPEG_COLOR_COMPONENTS, image.width),
                                                 JPEG_ROW_ALIGN));
    if (image.kind != IMG_GRAY && !row)
        return 0;

    // Zeroed so that destroying it is safe however early the trap fires.
    // The trap is this encode's own, armed in this frame.
    jpeg_compress_struct codec = {};
    JpegErrorTrap trap;
    volatile int ok = 0;
    codec.err = jpg_trap_reset(&trap);
    if (setjmp(trap.jump) == 0)
        ok = jpg_encode(&codec, file, image, quality, markers, row);

    // The stream is the caller's: left open whatever the library did.
    jpeg_destroy_compress(&codec);
    free(row);
    return ok;
}

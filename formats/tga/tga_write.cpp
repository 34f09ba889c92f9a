// TGA writer: every kind is saved as uncompressed 24-bit true colour (grey
// levels as three equal bytes, palette indices through the palette), top
// row first, with no image ID and no colour map. Images wider or higher
// than the 16-bit header fields allow are refused before anything is written.
#include "formats/tga/tga.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/rows.h"

static void tga_write_header(FILE* f, int width, int height)
{
    const unsigned char cmap_spec[TGA_COLORMAP_SPEC_BYTES] = {0, 0, 0, 0, 0};
    putc(0, f);                                   // ID length
    putc(TGA_CMAP_NONE, f);                       // colour-map type
    putc(TGA_TYPE_TRUECOLOR, f);                  // image type
    fwrite(cmap_spec, 1, sizeof cmap_spec, f);    // colour-map specification
    write_u16(0, f, IMG_OK);                      // X origin
    write_u16(0, f, IMG_OK);                      // Y origin
    write_u16((unsigned)width, f, IMG_OK);        // width in pixels
    write_u16((unsigned)height, f, IMG_OK);       // height in pixels
    putc(TGA_DEPTH_24, f);                        // pixel depth in bits
    putc(TGA_DESC_TOP_FIRST, f);                  // image descriptor
}

bool tga_write_accepts(Image image)
{
    return image_sides_fit(image, TGA_MAX_SIDE, TGA_MAX_SIDE);
}

int tga_write(FILE* f, Image image)
{
    if (!image.valid || !tga_write_accepts(image))
        return 0;
    const size_t row_bytes = (size_t)TGA_BYTES_PER_PIXEL * (size_t)image.width;
    BufferPtr row(buffer_alloc(row_bytes));
    if (!row)
        return 0;
    tga_write_header(f, image.width, image.height);
    for (int r = 0; r < image.height; r++) {
        show_progress(progress_percent(r, image.height));
        row_interleave3(image, r, PIXEL_BGR, row.get());
        if (fwrite(row.get(), 1, row_bytes, f) != row_bytes)
            break;  // the stream's error flag fails the check below
    }
    const int ok = file_flush_checked(f);
    show_progress(0);
    return ok;
}

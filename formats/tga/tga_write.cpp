// TGA writer: every kind is saved as uncompressed 24-bit true colour (grey
// levels as three equal bytes, palette indices through the palette), top
// row first, with no image ID and no colour map. Images wider or higher
// than the 16-bit header fields allow are refused before anything is written.
#include "formats/tga/tga.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

static void tga_write_header(FILE* f, int width, int height)
{
    const unsigned char cmap_spec[TGA_COLORMAP_SPEC_BYTES] = {0, 0, 0, 0, 0};
    putc(0, f);                                   // ID length
    putc(TGA_CMAP_NONE, f);                       // colour-map type
    putc(TGA_TYPE_TRUECOLOR, f);                  // image type
    fwrite(cmap_spec, 1, sizeof cmap_spec, f);    // colour-map specification
    write_u16(0, f, BYTES_LITTLE);                // X origin
    write_u16(0, f, BYTES_LITTLE);                // Y origin
    write_u16((unsigned)width, f, BYTES_LITTLE);  // width in pixels
    write_u16((unsigned)height, f, BYTES_LITTLE);  // height in pixels
    putc(TGA_DEPTH_24, f);                        // pixel depth in bits
    putc(TGA_DESC_TOP_FIRST, f);                  // image descriptor
}

bool tga_write_accepts(Image image)
{
    if (!image_sides_fit(image, TGA_MAX_SIDE, TGA_MAX_SIDE))
        return reason_fail(REASON_TGA_TOO_LARGE, reason_pair(image.width, image.height));
    return true;
}

int tga_sink_open(FILE* f, Image shape, TgaWriter* writer)
{
    if (!tga_write_accepts(shape))
        return 0;
    rows_writer_begin(writer, f, shape.height, PIXEL_BGR);
    tga_write_header(f, shape.width, shape.height);
    return IMG_OK;
}

int tga_sink_rows(TgaWriter* writer, Image band)
{
    return rows_writer_put(writer, band);
}

int tga_sink_close(TgaWriter* writer, int ok)
{
    return rows_writer_end(writer, ok);
}

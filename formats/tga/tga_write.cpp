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

int tga_sink_open(FILE* f, Image shape, TgaWriter* writer)
{
    if (!tga_write_accepts(shape))
        return 0;
    *writer = TgaWriter{f, shape, FileRows{}, 0, true};
    tga_write_header(f, shape.width, shape.height);
    return IMG_OK;
}

// The band's rows, top row first, are interleaved into one buffer and
// written with one call.
int tga_sink_rows(TgaWriter* w, Image band)
{
    if (!w->writing)
        return 0;
    const size_t row_bytes = (size_t)TGA_BYTES_PER_PIXEL * (size_t)band.width;
    const size_t bytes = row_bytes * (size_t)band.height;
    if (!file_rows_room(&w->buffer, bytes))
        return w->writing = false;
    for (int k = 0; k < band.height; k++) {
        show_progress(progress_percent(w->rows + k, w->shape.height));
        row_interleave3(band, k, PIXEL_BGR, w->buffer.data + row_bytes * (size_t)k);
    }
    w->writing = file_write(w->file, w->buffer.data, bytes) == IMG_OK;
    w->rows += band.height;
    return w->writing ? IMG_OK : 0;
}

int tga_sink_close(TgaWriter* w, int ok)
{
    file_rows_free(&w->buffer);
    const int flushed = file_flush_checked(w->file);
    show_progress(0);
    return ok && w->writing && w->rows == w->shape.height ? flushed : 0;
}

int tga_write(FILE* f, Image image)
{
    TgaWriter writer;
    if (!image.valid || !tga_sink_open(f, image, &writer))
        return 0;
    const int step = image_band_rows(image.width, image.height, image.kind);
    int ok = IMG_OK;
    for (int first = 0; ok && first < image.height; first += step)
        ok = tga_sink_rows(&writer, image_band(image, first,
                                               image.height - first < step ? image.height - first
                                                                           : step));
    return tga_sink_close(&writer, ok);
}

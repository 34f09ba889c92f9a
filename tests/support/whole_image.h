// Whole pictures for the tests, read and written through the band calls the
// program uses: a whole read is one band as tall as the window, a whole
// write the picture's bands in the writer's order. The program itself only
// clips (driver/clip.h).
#pragma once

#include <cstdio>

// Every codec's row, for the tests that name one.
#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pcx/pcx.h"
#include "formats/raw/raw.h"
#include "formats/tga/tga.h"
#include "formats/tiff/tiff.h"
#include "image/image.h"

// Reads `window` of an open reader into `image`, allocated to the window's
// size; a window not wholly inside the picture answers 0. `ends_early`,
// when given, is set as load_rows_end sets it (0 on failure).
int load_read_window(ImageReader* reader, Image* image, ImageWindow window,
                     int* ends_early = nullptr);

// A whole load, open to close: by the name's extension, or with `codec`.
// width and height are the raw format's (0: from the file's trailer).
int load_image(const char* name, Image* image, int width = 0, int height = 0);
int load_image_as(const Codec* codec, const char* name, Image* image, int width = 0,
                  int height = 0);

// Writes a filled `image` to `file` from where it stands, with `codec`'s
// writer: refuses an unfilled image and one the writer refuses before it
// writes anything; a colour picture for a writer that counts colours is
// counted first. The stream stays open.
int write_image(const Codec* codec, FILE* file, Image image, const JpegMarkers* markers = nullptr,
                int quality = JPEG_SAVE_QUALITY);

// Saves by the name's extension through the safe save.
int save_image(const char* name, Image image, const JpegMarkers* markers = nullptr);

// Reduces a filled IMG_RGB `source` to an IMG_INDEXED image in `out`, as a
// PCX save reduces it: colour_count palette entries from first_index on
// (entries below black, past the chosen ones white). 0 with `out`
// untouched for a bad source or arguments.
int quantize_popularity(Image* out, Image source, int colour_count, int first_index);

// Copies the w x h rectangle at (x, y) of a filled `source` into
// `destination`, which it allocates; 0, touching nothing, unless the
// rectangle lies wholly inside.
int image_copy_region(Image* destination, Image source, int x, int y, int w, int h);

// Conversions between one row of interleaved three-byte pixels, as most
// files store them, and one row of the image's planes.
#pragma once

#include "image/image.h"

// Byte order of an interleaved pixel in a file.
enum PixelOrder { PIXEL_RGB, PIXEL_BGR };

// Splits `width` interleaved pixels of `src` into the red, green and blue
// plane rows.
void row_split3(const unsigned char* src, int width, PixelOrder order, unsigned char* red,
                unsigned char* green, unsigned char* blue);

// Fills `dst` with the 3 x width bytes of image row `y`: the three planes of
// an IMG_RGB image, a grey level three times, or a palette index's colour.
void row_interleave3(const Image& image, int y, PixelOrder order, unsigned char* dst);

// JPEG through libjpeg: colour and greyscale files.
#pragma once

#include "image/image.h"

// The library's limit on either side of an image it encodes or decodes.
constexpr int JPEG_MAX_SIDE = 65500;

// Decodes a three-component colour file to IMG_RGB and a one-component
// greyscale file to IMG_GRAY; every other layout (CMYK, YCCK) is refused
// before any image storage is obtained.
int jpg_read(const char* name, Image* image);

// Encodes IMG_GRAY as a greyscale file and IMG_RGB or IMG_INDEXED as a
// colour file at `quality` (0 to 100), with the library's default settings.
int jpg_write(const char* name, Image image, int quality);

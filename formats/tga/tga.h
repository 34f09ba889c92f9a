// TGA: uncompressed 24-bit true colour.
#pragma once

#include "image/image.h"

int tga_read(const char* name, Image* image);
int tga_write(const char* name, Image image);

// Windows bitmap: uncompressed 24-bit and 8-bit (colour table) files.
#pragma once

#include "image/image.h"

int bmp_read(const char* name, Image* image);
int bmp_read_rgb24(const char* name, Image* image);
int bmp_read_indexed8(const char* name, Image* image);
int bmp_write_rgb24(const char* name, Image image);
int bmp_write_indexed8(const char* name, Image image);

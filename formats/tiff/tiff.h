// TIFF: uncompressed 8-bit-per-sample RGB, either byte order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/image.h"

int tiff_read(const char* name, Image* image);
int tiff_write(const char* name, Image image);
void tiff_write_entry(int tag, int type, uint32_t count, uint32_t value, FILE* file, int little);

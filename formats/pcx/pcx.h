// PCX: 8 bits per pixel, one plane, run-length coded, 256-colour palette.
#pragma once

#include "image/image.h"

int pcx_read(const char* name, Image* image);
int pcx_write(const char* name, Image image);

// JPEG through libjpeg: colour and greyscale files.
#pragma once

#include "image/image.h"

int jpg_read(const char* name, Image* image);
int jpg_write(const char* name, Image image, int quality);

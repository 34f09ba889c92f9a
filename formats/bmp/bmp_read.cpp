#include "formats/bmp/bmp.h"

int bmp_read(const char*, Image*) { return 0; }
int bmp_read_rgb24(const char*, Image*) { return 0; }
int bmp_read_indexed8(const char*, Image*) { return 0; }

#include "formats/bmp/bmp.h"

int bmp_write_rgb24(const char*, Image) { return 0; }
int bmp_write_indexed8(const char*, Image) { return 0; }

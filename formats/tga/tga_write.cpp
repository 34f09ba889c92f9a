#include "formats/tga/tga.h"

int tga_write(const char*, Image) { return 0; }

#include "formats/tga/tga.h"

int tga_read(const char*, Image*) { return 0; }

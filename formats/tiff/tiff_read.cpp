#include "formats/tiff/tiff.h"

int tiff_read(const char*, Image*) { return 0; }

#include "formats/jpeg/jpeg.h"

int jpg_write(const char*, Image, int) { return 0; }

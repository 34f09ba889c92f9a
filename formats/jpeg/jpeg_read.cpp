#include "formats/jpeg/jpeg.h"

int jpg_read(const char*, Image*) { return 0; }

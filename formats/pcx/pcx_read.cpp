#include "formats/pcx/pcx.h"

int pcx_read(const char*, Image*) { return 0; }

#include "formats/pcx/pcx.h"

int pcx_write(const char*, Image) { return 0; }

#include "formats/tiff/tiff.h"

int tiff_write(const char*, Image) { return 0; }
void tiff_write_entry(int, int, uint32_t, uint32_t, FILE*, int) {}

#include "quantize/quantize.h"

int quantize_popularity(Image*, Image, int, int) { return 0; }

// Popularity colour reduction of a true-colour image to a palette image.
#pragma once

#include "image/image.h"

// Reduces a filled IMG_RGB `source` to an IMG_INDEXED image in `out` (which
// must be empty or hold storage image_alloc may reuse), choosing colour_count
// palette entries from first_index on. Entries below first_index are black,
// entries past the chosen ones white. Answers IMG_OK, or 0 with `out`
// untouched for a bad source or arguments (colour_count 1..256,
// first_index 0..256 - colour_count).
int quantize_popularity(Image* out, Image source, int colour_count, int first_index);

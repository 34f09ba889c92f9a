// Popularity colour reduction of a true-colour image to a palette image.
#pragma once

#include <cstdint>

#include "image/image.h"

// The histogram's bins: a pixel's bin is the top 4 bits of red, 5 of green
// and 3 of blue.
constexpr int QUANTIZE_BINS = 4096;

// Pixel counts per bin, added to band by band; declare as
// `QuantizeCounts counts{};`. A bin holds the count of a picture of up to
// INT32_MAX pixels.
struct QuantizeCounts {
    int32_t bins[QUANTIZE_BINS];
};

// Reduces a filled IMG_RGB `source` to an IMG_INDEXED image in `out` (which
// must be empty or hold storage image_alloc may reuse), choosing colour_count
// palette entries from first_index on. Entries below first_index are black,
// entries past the chosen ones white. Answers IMG_OK, or 0 with `out`
// untouched for a bad source or arguments (colour_count 1..256,
// first_index 0..256 - colour_count).
int quantize_popularity(Image* out, Image source, int colour_count, int first_index);

// The same reduction in passes, for a picture that arrives in bands: count
// every band, choose once, then map every band.

// Adds the pixels of an IMG_RGB band to `counts`; other kinds add nothing.
void quantize_count(QuantizeCounts* counts, Image band);

// Chooses the palette (IMG_PALETTE_BYTES, filled as quantize_popularity
// fills it) and the bin-to-index map (QUANTIZE_BINS bytes) from the counts,
// showing the progress steps quantize_popularity shows. Answers IMG_OK, or
// 0 with nothing written nor shown for colour_count and first_index that
// quantize_popularity refuses.
int quantize_choose(const QuantizeCounts& counts, int colour_count, int first_index,
                    unsigned char* palette, unsigned char* map);

// The palette index of each pixel of an IMG_RGB band through `map`:
// band.width x band.height bytes to `indices`.
void quantize_map(const unsigned char* map, Image band, unsigned char* indices);

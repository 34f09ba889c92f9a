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

// The reduction goes in passes, for a picture that arrives in bands: count
// every band, choose once, then map every band.

// Adds the pixels of an IMG_RGB band to `counts`; other kinds add nothing.
void quantize_count(QuantizeCounts* counts, Image band);

// Chooses colour_count palette entries from first_index on, the most
// popular bins' colours (entries below first_index black, past the chosen
// ones white), into `palette` (IMG_PALETTE_BYTES), and the bin-to-index map
// (QUANTIZE_BINS bytes), from the counts, showing the choice's progress
// steps. Answers IMG_OK, or 0 with nothing written nor shown for a range
// outside the palette (colour_count 1..256, first_index 0..256 -
// colour_count).
int quantize_choose(const QuantizeCounts& counts, int colour_count, int first_index,
                    unsigned char* palette, unsigned char* map);

// The palette index of each pixel of an IMG_RGB band through `map`:
// band.width x band.height bytes to `indices`.
void quantize_map(const unsigned char* map, Image band, unsigned char* indices);

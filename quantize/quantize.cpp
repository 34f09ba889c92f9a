// Popularity colour reduction over a 4096-bin histogram. A pixel's bin is
// the top 4 bits of red, 5 of green and 3 of blue; the most populated bins
// become the palette in order of falling count, every other occupied bin is
// mapped once to its nearest palette colour, and the pixels are translated
// through that bin map. Only IMG_RGB sources are accepted.
#include "quantize/quantize.h"

#include <cstdint>
#include <cstring>

#include "image/buffer.h"
#include "image/progress.h"

namespace {

constexpr int QUANT_BINS = QUANTIZE_BINS;
constexpr int QUANT_PALETTE_ENTRIES = 256;

// Bin fields: bits 11..8 red, 7..3 green, 2..0 blue.
constexpr int QUANT_RED_SHIFT = 8;
constexpr int QUANT_GREEN_SHIFT = 3;
constexpr int QUANT_GREEN_MASK = 0xF8;
constexpr int QUANT_BLUE_MASK = 0x07;

// Low bits set on a nonzero channel of a chosen colour, so that the
// brightest field value comes out as 255.
constexpr unsigned char QUANT_RED_FILL = 0x0F;
constexpr unsigned char QUANT_GREEN_FILL = 0x07;
constexpr unsigned char QUANT_BLUE_FILL = 0x1F;

}  // namespace

// The bin of a pixel: the top 4 bits of red, 5 of green and 3 of blue.
static inline int quant_bin(unsigned char red, unsigned char green, unsigned char blue)
{
    return ((red >> 4) << QUANT_RED_SHIFT) | (green & QUANT_GREEN_MASK) | (blue >> 5);
}

// The colour a bin stands for: each field back in the high bits of its byte.
static void quant_bin_colour(int bin, unsigned char* rgb)
{
    rgb[0] = (unsigned char)((bin >> 4) & 0xF0);
    rgb[1] = (unsigned char)(bin & QUANT_GREEN_MASK);
    rgb[2] = (unsigned char)((bin << 5) & 0xFF);
}

// Index of the entry in [first, end) nearest to `bin`, every channel compared
// on a 5-bit scale; the lowest index wins a tie.
static int quant_nearest_entry(int bin, const unsigned char* palette, int first, int end)
{
    const int rf = bin >> QUANT_RED_SHIFT;
    const int gf = (bin >> QUANT_GREEN_SHIFT) & 0x1F;
    const int bf = bin & QUANT_BLUE_MASK;
    int best = first;
    int best_distance = INT32_MAX;
    for (int i = first; i < end; i++) {
        const unsigned char* p = palette + 3 * i;
        const int dr = (p[0] >> 3) - 2 * rf;
        const int dg = (p[1] >> 3) - gf;
        const int db = (p[2] >> 3) - 4 * bf;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

// colour_count entries from first_index on, all within the palette.
static bool quant_range_fits(int colour_count, int first_index)
{
    return colour_count > 0 && colour_count <= QUANT_PALETTE_ENTRIES && first_index >= 0 &&
           first_index <= QUANT_PALETTE_ENTRIES - colour_count;
}

void quantize_count(QuantizeCounts* counts, Image band)
{
    if (band.kind != IMG_RGB)
        return;
    const size_t pixels = (size_t)band.width * (size_t)band.height;
    const unsigned char* red = band.plane0;
    const unsigned char* green = band.plane1;
    const unsigned char* blue = band.plane2;
    int32_t* bins = counts->bins;
    for (size_t k = 0; k < pixels; k++)
        bins[quant_bin(red[k], green[k], blue[k])]++;
}

int quantize_choose(const QuantizeCounts& source_counts, int colour_count, int first_index,
                    unsigned char* palette, unsigned char* map)
{
    if (!quant_range_fits(colour_count, first_index))
        return 0;
    const int end = first_index + colour_count;

    show_progress(1);
    show_progress(5);
    // The choice marks bins in the counts themselves: a copy of them.
    int32_t counts[QUANT_BINS];
    memcpy(counts, source_counts.bins, sizeof counts);
    show_progress(25);

    // A chosen bin carries its count negated. When no positive count is
    // left, index i takes bin i; negating an already chosen bin makes it
    // positive again, so the next index picks it once more. Only bins that
    // hold pixels can ever have a positive count, so each scan walks just
    // those, in ascending order as the tie rule needs.
    uint16_t occupied[QUANT_BINS];
    int occupied_count = 0;
    for (int bin = 0; bin < QUANT_BINS; bin++) {
        if (counts[bin] > 0)
            occupied[occupied_count++] = (uint16_t)bin;
    }
    for (int i = first_index; i < end; i++) {
        int chosen = i;
        int32_t best = 0;
        for (int k = 0; k < occupied_count; k++) {
            const int bin = occupied[k];
            if (counts[bin] > best) {
                best = counts[bin];
                chosen = bin;
            }
        }
        counts[chosen] = -counts[chosen];
        map[chosen] = (unsigned char)i;
        quant_bin_colour(chosen, palette + 3 * i);
    }
    show_progress(40);

    for (int bin = 0; bin < QUANT_BINS; bin++) {
        if (counts[bin] > 0)
            map[bin] = (unsigned char)quant_nearest_entry(bin, palette, first_index, end);
        else if (counts[bin] == 0)
            map[bin] = 0;
    }
    show_progress(80);
    show_progress(95);

    // Widening comes last, so the distances above used the plain bin colours.
    memset(palette, 0, 3 * (size_t)first_index);
    for (int i = first_index; i < end; i++) {
        unsigned char* p = palette + 3 * i;
        if (p[0])
            p[0] |= QUANT_RED_FILL;
        if (p[1])
            p[1] |= QUANT_GREEN_FILL;
        if (p[2])
            p[2] |= QUANT_BLUE_FILL;
    }
    memset(palette + 3 * end, 0xFF, 3 * (size_t)(QUANT_PALETTE_ENTRIES - end));
    show_progress(0);
    return IMG_OK;
}

void quantize_map(const unsigned char* map, Image band, unsigned char* indices)
{
    const size_t pixels = (size_t)band.width * (size_t)band.height;
    const unsigned char* red = band.plane0;
    const unsigned char* green = band.plane1;
    const unsigned char* blue = band.plane2;
    for (size_t k = 0; k < pixels; k++)
        indices[k] = map[quant_bin(red[k], green[k], blue[k])];
}

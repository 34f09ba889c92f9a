// Popularity quantizer: exact palettes and indices for small pictures whose
// outcome follows from the bin layout, the tie rules and the fallback.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quantize/quantize.h"
#include "tests/support/test_support.h"

namespace {

struct Rgb {
    int r, g, b;
};

// A one-row picture of the given pixels.
Image rgb_row(const std::vector<Rgb>& pixels)
{
    Image img{};
    EXPECT_EQ(image_alloc(&img, (int)pixels.size(), 1, IMG_RGB), IMG_OK);
    for (size_t i = 0; i < pixels.size(); i++) {
        img.plane0[i] = (unsigned char)pixels[i].r;
        img.plane1[i] = (unsigned char)pixels[i].g;
        img.plane2[i] = (unsigned char)pixels[i].b;
    }
    img.valid = IMG_OK;
    return img;
}

// Despite the two sizes the picture is a single row of w * h pixels: flat_rgb(3, 2, c) is 6 wide
// and 1 high.
Image flat_rgb(int w, int h, Rgb c)
{
    return rgb_row(std::vector<Rgb>((size_t)w * h, c));
}

void expect_entry(const Image& img, int i, Rgb c)
{
    const unsigned char* p = img.palette + 3 * i;
    EXPECT_EQ(p[0], c.r) << "entry " << i;
    EXPECT_EQ(p[1], c.g) << "entry " << i;
    EXPECT_EQ(p[2], c.b) << "entry " << i;
}

std::vector<int> indices(const Image& img)
{
    return std::vector<int>(img.plane0, img.plane0 + (size_t)img.width * img.height);
}

// Entries 1 to 255 of a picture whose only bin is not among them: entry i is
// bin i after the low-bit fill (red 0, green i & 0xF8, blue (i & 7) << 5).
void expect_fallback_entries(const Image& img)
{
    // A bin number is made of 4 bits of red, 5 of green and 3 of blue, from the top down, so bins
    // 0 to 255 have no red. A field of 0 stays 0 and any other gets its low bits set: bin 9 has
    // green 8 and blue 32, which become 8 + 7 = 15 and 32 + 31 = 63.
    expect_entry(img, 1, {0, 0, 63});
    expect_entry(img, 2, {0, 0, 95});
    expect_entry(img, 7, {0, 0, 255});
    expect_entry(img, 8, {0, 15, 0});
    expect_entry(img, 9, {0, 15, 63});
    expect_entry(img, 255, {0, 255, 255});
}

// Only bin 0 has a count, and entry 0 takes it. With nothing left to choose, each later entry i
// takes bin i, although no pixel uses it.
TEST(QuantizePopularity, AllBlackTakesEntryZeroAndFallbackBinsForTheRest)
{
    Image src = flat_rgb(3, 2, {0, 0, 0});
    Image out{};
    ASSERT_EQ(quantize_popularity(&out, src, 256, 0), IMG_OK);
    EXPECT_EQ(out.kind, IMG_INDEXED);
    EXPECT_EQ(out.valid, IMG_OK);
    EXPECT_EQ(out.width, 6);
    EXPECT_EQ(out.height, 1);
    EXPECT_EQ(indices(out), std::vector<int>(6, 0));
    expect_entry(out, 0, {0, 0, 0});
    expect_fallback_entries(out);
    image_free(&out);
    image_free(&src);
}

TEST(QuantizePopularity, AllWhiteFillsItsBinToFullBytes)
{
    Image src = flat_rgb(2, 2, {255, 255, 255});
    Image out{};
    ASSERT_EQ(quantize_popularity(&out, src, 256, 0), IMG_OK);
    EXPECT_EQ(indices(out), std::vector<int>(4, 0));
    expect_entry(out, 0, {255, 255, 255});
    expect_fallback_entries(out);
    image_free(&out);
    image_free(&src);
}

TEST(QuantizePopularity, FallbackMeetingAChosenBinPicksItAgainAtTheNextIndex)
{
    // Blue (0, 0, 160) is bin 5, taken first; index 5 falls back to bin 5,
    // which makes its count positive again, so index 6 takes it once more.
    const Rgb blue{0, 0, 160}, red{255, 0, 0};
    Image src = rgb_row({blue, red, blue, red, blue});
    Image out{};
    ASSERT_EQ(quantize_popularity(&out, src, 256, 0), IMG_OK);
    // Blue has three pixels and red two, so they take entries 0 and 1. Entries 0, 5 and 6 all end
    // up holding bin 5, and the last of them is the one its pixels map to, hence 6 rather than 0.
    EXPECT_EQ(indices(out), (std::vector<int>{6, 1, 6, 1, 6}));
    expect_entry(out, 0, {0, 0, 191});
    expect_entry(out, 1, {255, 0, 0});
    expect_entry(out, 2, {0, 0, 95});
    expect_entry(out, 4, {0, 0, 159});
    expect_entry(out, 5, {0, 0, 191});
    expect_entry(out, 6, {0, 0, 191});
    expect_entry(out, 7, {0, 0, 255});
    image_free(&out);
    image_free(&src);
}

TEST(QuantizePopularity, EqualCountsGoToTheLowerBin)
{
    Image src = rgb_row({{255, 0, 0}, {0, 0, 255}});
    Image out{};
    // Blue is bin 7 and red is bin 3840, each with one pixel. With room for one colour the lower
    // bin wins, and the red pixel has only entry 0 to map to.
    ASSERT_EQ(quantize_popularity(&out, src, 1, 0), IMG_OK);
    EXPECT_EQ(indices(out), (std::vector<int>{0, 0}));
    expect_entry(out, 0, {0, 0, 255});
    // Entries beyond the requested range are white, not fallback bins.
    for (int i = 1; i < 256; i++)
        expect_entry(out, i, {255, 255, 255});
    image_free(&out);
    image_free(&src);
}

TEST(QuantizePopularity, UnchosenBinsMapToTheNearestColourOnAFiveBitScale)
{
    // Three chosen colours by count: A (32, 0, 0), B (0, 40, 0), C (0, 0, 32).
    // Black is 4 * 2^2 = 16 from A, 5^2 = 25 from B and 16 * 1^2 = 16 from C:
    // a tie that the lower index A wins (unweighted fields would pick C).
    const Rgb a{32, 0, 0}, b{0, 40, 0}, c{0, 0, 32};
    Image src = rgb_row({a, a, a, a, a, b, b, b, b, c, c, c,
                         {0, 0, 0}, {0, 0, 64}, {0, 32, 0}, {48, 0, 0}});
    Image out{};
    ASSERT_EQ(quantize_popularity(&out, src, 3, 0), IMG_OK);
    // The last three pixels on the same scale: (0, 0, 64) is 16 from C, against 80 from A and 89
    // from B; (0, 32, 0) is 1 from B; (48, 0, 0) is 4 from A. That gives 2, 1 and 0.
    EXPECT_EQ(indices(out), (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 0, 2, 1, 0}));
    expect_entry(out, 0, {47, 0, 0});
    expect_entry(out, 1, {0, 47, 0});
    expect_entry(out, 2, {0, 0, 63});
    expect_entry(out, 3, {255, 255, 255});
    image_free(&out);
    image_free(&src);
}

TEST(QuantizePopularity, LowFieldsComeOutAsZeroAndTopFieldsAs255)
{
    // 15, 7 and 31 are the largest values whose upper 4, 5 and 3 bits are all zero, so the first
    // two pixels share bin 0 with black. 240, 248 and 224 are the smallest with those bits all
    // set, which is bin 4095.
    Image src = rgb_row({{15, 7, 31}, {15, 7, 31}, {240, 248, 224}});
    Image out{};
    ASSERT_EQ(quantize_popularity(&out, src, 2, 0), IMG_OK);
    EXPECT_EQ(indices(out), (std::vector<int>{0, 0, 1}));
    expect_entry(out, 0, {0, 0, 0});
    expect_entry(out, 1, {255, 255, 255});
    image_free(&out);
    image_free(&src);
}

TEST(QuantizePopularity, FirstIndexTenWithTwentyColours)
{
    Image src = make_rgb_image(23, 17, 5);
    Image out{};
    ASSERT_EQ(quantize_popularity(&out, src, 20, 10), IMG_OK);
    // The palette splits at 10 and at 10 + 20 = 30: black below the requested range, white above
    // it. No pixel may point outside 10 to 29.
    for (int i = 0; i < 10; i++)
        expect_entry(out, i, {0, 0, 0});
    for (int i = 30; i < 256; i++)
        expect_entry(out, i, {255, 255, 255});
    for (int v : indices(out)) {
        EXPECT_GE(v, 10);
        EXPECT_LE(v, 29);
    }
    image_free(&out);
    image_free(&src);
}

TEST(QuantizePopularity, ShowsItsProgressSteps)
{
    Image src = make_rgb_image(5, 4);
    Image out{};
    capture_stdout();
    ASSERT_EQ(quantize_popularity(&out, src, 256, 0), IMG_OK);
    EXPECT_EQ(progress_texts(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"  1% ", "  5% ", " 25% ", " 40% ", " 80% ", " 95% ",
                                        "Idle "}));
    image_free(&out);
    image_free(&src);
}

TEST(QuantizePopularity, OutputThatCannotBeAllocatedShowsOneThenIdle)
{
    // 65536 x 65536 is above the largest plane, so image_alloc refuses it
    // before any pixel is read.
    unsigned char byte = 0;
    Image src{IMG_OK, IMG_OK, IMG_RGB, 65536, 65536, &byte, &byte, &byte, nullptr};
    Image out{};
    capture_stdout();
    EXPECT_EQ(quantize_popularity(&out, src, 256, 0), 0);
    // The failure still has to end with Idle, or the indicator would stay at 1%.
    EXPECT_EQ(progress_texts(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"  1% ", "Idle "}));
    EXPECT_EQ(out.allocated, 0);
}

// Three colours in diagonal stripes: few bins, so that most entries fall
// back to bins of their own index.
Image three_colours(int w, int h)
{
    // (0, 0, 160) is bin 5, so in a full palette entry 5 falls back to a bin already chosen, and
    // the case where that bin is picked again is covered with bands too.
    const Rgb colours[] = {{200, 16, 40}, {0, 0, 160}, {90, 250, 3}};
    std::vector<Rgb> pixels;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels.push_back(colours[(x + y / 3) % 3]);
    // The pixels were gathered row after row, so the one-row picture of w * h pixels turns into w
    // by h just by changing the two sizes; the planes stay as they are.
    Image img = rgb_row(pixels);
    img.width = w;
    img.height = h;
    return img;
}

TEST(QuantizePasses, BandsGiveTheWholeReductionsPaletteIndicesAndProgress)
{
    struct Case {
        Image image;
        int colour_count, first_index;
    } cases[] = {{make_rgb_image(23, 70, 5), 256, 0},
                 {make_rgb_image(23, 70, 5), 20, 10},
                 {three_colours(11, 67), 256, 0}};
    for (Case& c : cases) {
        const Image& img = c.image;
        Image whole{};
        capture_stdout();
        ASSERT_EQ(quantize_popularity(&whole, img, c.colour_count, c.first_index), IMG_OK);
        const std::vector<std::string> steps =
            progress_texts(testing::internal::GetCapturedStdout());
        // Heights 3 and 64 do not divide 70 or 67, so the last band is short: 3 leaves one row,
        // and 64 leaves 6 or 3.
        for (int band_height : {1, 3, 64, img.height}) {
            SCOPED_TRACE(testing::Message() << c.colour_count << " colours from "
                                            << c.first_index << ", bands of " << band_height);
            // The counts start at zero and add up over the bands. All bands have to be counted
            // before the choice, and the choice made before any band is mapped, since the map
            // depends on the whole picture.
            QuantizeCounts counts{};
            for (int y = 0; y < img.height; y += band_height)
                quantize_count(&counts, image_band(img, y, std::min(band_height, img.height - y)));
            unsigned char palette[IMG_PALETTE_BYTES], map[QUANTIZE_BINS];
            capture_stdout();
            ASSERT_EQ(quantize_choose(counts, c.colour_count, c.first_index, palette, map),
                      IMG_OK);
            // quantize_choose alone shows the steps of the whole reduction, Idle included; the
            // counting and mapping passes run outside this capture.
            EXPECT_EQ(progress_texts(testing::internal::GetCapturedStdout()), steps);
            std::vector<unsigned char> indices((size_t)img.width * img.height);
            for (int y = 0; y < img.height; y += band_height)
                quantize_map(map, image_band(img, y, std::min(band_height, img.height - y)),
                             indices.data() + (size_t)y * img.width);
            EXPECT_TRUE(indices ==
                        std::vector<unsigned char>(whole.plane0, whole.plane0 + indices.size()));
            EXPECT_TRUE(std::vector<unsigned char>(palette, palette + IMG_PALETTE_BYTES) ==
                        std::vector<unsigned char>(whole.palette,
                                                   whole.palette + IMG_PALETTE_BYTES));
        }
        image_free(&whole);
        image_free(&c.image);
    }
}

struct BadCall {
    const char* name;
    int kind;
    int valid;
    int colour_count;
    int first_index;
};

void PrintTo(const BadCall& c, std::ostream* os)
{
    *os << c.name;
}

class QuantizeRefuses : public ::testing::TestWithParam<BadCall> {};

TEST_P(QuantizeRefuses, AnswersZeroTouchingNothing)
{
    const BadCall& c = GetParam();
    Image src = make_rgb_image(4, 3);
    src.kind = c.kind;
    src.valid = c.valid;
    Image out{};
    out.width = 77;  // a marker that a touched record would lose
    capture_stdout();
    EXPECT_EQ(quantize_popularity(&out, src, c.colour_count, c.first_index), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(out.allocated, 0);
    EXPECT_EQ(out.width, 77);
    EXPECT_EQ(out.plane0, nullptr);
    // The choice in passes refuses the same ranges, writing nothing.
    if (c.kind == IMG_RGB && c.valid) {
        // quantize_choose takes neither kind nor valid, so only the bad ranges apply to it. The
        // buffers are filled with 7 so that a write would show.
        const QuantizeCounts counts{};
        std::vector<unsigned char> palette(IMG_PALETTE_BYTES, 7), map(QUANTIZE_BINS, 7);
        capture_stdout();
        EXPECT_EQ(quantize_choose(counts, c.colour_count, c.first_index, palette.data(),
                                  map.data()),
                  0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(palette, std::vector<unsigned char>(IMG_PALETTE_BYTES, 7));
        EXPECT_EQ(map, std::vector<unsigned char>(QUANTIZE_BINS, 7));
    }
    // The kind is put back before the release, so that image_free sees the planes as they were
    // allocated.
    src.kind = IMG_RGB;
    image_free(&src);
}

// There must be 1 to 256 colours, and the first index, from 0 up, plus their number may not pass
// 256. The two extreme cases rule out a check of the sum alone: 2 + INT_MAX overflows, and INT_MIN
// + 10 is far below 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuantizeRefuses,
    ::testing::Values(BadCall{"indexed_source", IMG_INDEXED, IMG_OK, 256, 0},
                      BadCall{"gray_source", IMG_GRAY, IMG_OK, 256, 0},
                      BadCall{"not_valid", IMG_RGB, 0, 256, 0},
                      BadCall{"no_colours", IMG_RGB, IMG_OK, 0, 0},
                      BadCall{"negative_colours", IMG_RGB, IMG_OK, -1, 0},
                      BadCall{"too_many_colours", IMG_RGB, IMG_OK, 257, 0},
                      BadCall{"negative_first_index", IMG_RGB, IMG_OK, 10, -1},
                      BadCall{"end_past_palette", IMG_RGB, IMG_OK, 256, 1},
                      BadCall{"first_index_past_palette", IMG_RGB, IMG_OK, 1, 256},
                      BadCall{"sum_overflows", IMG_RGB, IMG_OK, 2, INT_MAX},
                      BadCall{"colours_at_int_min", IMG_RGB, IMG_OK, INT_MIN, 10}),
    [](const testing::TestParamInfo<BadCall>& p) { return std::string(p.param.name); });

}  // namespace

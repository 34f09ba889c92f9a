// TIFF writer: the file layout, libtiff reading every kind without a
// warning, reading back, and the refusals and write failures.
#include <cstdio>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/tiff/tiff.h"
#include "tests/support/test_support.h"

namespace {

// Where the strip starts: 8 bytes of header, 2 of entry count, 14 entries of 12, 4 for the
// next-directory offset, 6 for three bit depths and 16 for two resolutions, so 8 + 2 + 168 + 4 + 6
// + 16 = 204.
constexpr size_t PIXELS_AT = 204;

TEST(TiffWrite, LaysOutHeaderDirectoryAndOneStrip)
{
    struct Size {
        int width, height;
    };
    for (Size size : {Size{2, 1}, Size{70000, 1}, Size{5, 4}}) {
        SCOPED_TRACE(size.width);
        TempDir dir;
        Image img = make_rgb_image(size.width, size.height);
        const std::string path = dir / "out.tif";
        ASSERT_EQ(write_file(&TIFF_CODEC, path, img), IMG_OK);
        const Bytes b = read_bytes(path);
        const uint32_t w = (uint32_t)size.width, h = (uint32_t)size.height;
        ASSERT_EQ(b.size(), PIXELS_AT + 3 * w * h);

        EXPECT_EQ(b[0], 'I');
        EXPECT_EQ(b[1], 'I');
        EXPECT_EQ(get16(b, 2), 42u);
        EXPECT_EQ(get32(b, 4), 8u);
        ASSERT_EQ(get16(b, 8), 14u);
        const uint32_t want[14][4] = {
            {255, 4, 1, 1},   {256, 4, 1, w},          {257, 4, 1, h},   {258, 3, 3, 182},
            {259, 3, 1, 1},   {262, 3, 1, 2},          {273, 4, 1, 204}, {277, 3, 1, 3},
            {278, 4, 1, h},   {279, 4, 1, 3 * w * h},  {282, 5, 1, 188}, {283, 5, 1, 196},
            {284, 3, 1, 1},   {296, 3, 1, 2}};
        for (size_t i = 0; i < 14; i++) {
            const size_t at = 10 + 12 * i;
            EXPECT_EQ(get16(b, at), want[i][0]) << "entry " << i;
            EXPECT_EQ(get16(b, at + 2), want[i][1]) << "entry " << i;
            EXPECT_EQ(get32(b, at + 4), want[i][2]) << "entry " << i;
            EXPECT_EQ(get32(b, at + 8), want[i][3]) << "entry " << i;
        }
        EXPECT_EQ(get32(b, 178), 0u);  // no next directory
        EXPECT_EQ(get16(b, 182), 8u);
        EXPECT_EQ(get16(b, 184), 8u);
        EXPECT_EQ(get16(b, 186), 8u);
        EXPECT_EQ(get32(b, 188), 72u);
        EXPECT_EQ(get32(b, 192), 1u);
        EXPECT_EQ(get32(b, 196), 72u);
        EXPECT_EQ(get32(b, 200), 1u);
        EXPECT_EQ(Bytes(b.begin() + PIXELS_AT, b.end()), image_to_rgb(img));
        image_free(&img);
    }
}

struct Kind {
    const char* name;
    Image (*make)(int, int, unsigned);
    int width, height;
};

void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

class TiffWriteKindInterop : public ::testing::TestWithParam<Kind> {};

TEST_P(TiffWriteKindInterop, LibtiffReadsTheSamePixelsWithoutWarnings)
{
    const Kind& k = GetParam();
    TempDir dir;
    Image img = k.make(k.width, k.height, 3);
    const std::string path = dir / "out.tif", ppm = dir / "out.ppm";
    ASSERT_EQ(write_file(&TIFF_CODEC, path, img), IMG_OK);

    const RunResult info = run_shell("tiffinfo " + shell_quote(path));
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "");
    const RunResult dec =
        run_shell("tifftopnm -quiet " + shell_quote(path) + " > " + shell_quote(ppm));
    EXPECT_EQ(dec.status, 0);
    EXPECT_EQ(dec.err, "");
    Pnm pnm;
    ASSERT_TRUE(load_pnm(ppm, &pnm));
    EXPECT_EQ(pnm.width, k.width);
    EXPECT_EQ(pnm.height, k.height);
    EXPECT_EQ(pnm.channels, 3);
    EXPECT_EQ(pnm.pixels, image_to_rgb(img));

    Image back{};
    ASSERT_EQ(load_image_as(&TIFF_CODEC, path.c_str(), &back), IMG_OK);
    EXPECT_EQ(back.kind, IMG_RGB);
    EXPECT_EQ(image_to_rgb(back), image_to_rgb(img));
    image_free(&back);
    image_free(&img);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TiffWriteKindInterop,
                         ::testing::Values(Kind{"Rgb47x33", make_rgb_image, 47, 33},
                                           Kind{"Rgb1x1", make_rgb_image, 1, 1},
                                           Kind{"Gray13x2", make_gray_image, 13, 2},
                                           Kind{"Indexed5x7", make_indexed_image, 5, 7}),
                         [](const ::testing::TestParamInfo<Kind>& p) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must be unique within the suite.
                             return std::string(p.param.name);
                         });

TEST(TiffWrite, RefusesBeforeCreatingAFile)
{
    TempDir dir;
    // Past what 32-bit offsets address; the writer must not look at the planes.
    Image huge{IMG_OK, IMG_OK, IMG_GRAY, 40000, 40000, nullptr, nullptr, nullptr, nullptr};
    // Pixel data of 3 x 5 x 286331153 = 2^32 - 1 bytes, which 32-bit offsets
    // still address; the header ahead of it takes the file past them.
    Image header_over{IMG_OK, IMG_OK, IMG_GRAY, 5, 286331153, nullptr, nullptr, nullptr, nullptr};
    for (const Image& img : {huge, header_over}) {
        const std::string path = dir / "out.tif";
        long bytes = 0;
        EXPECT_EQ(write_to_temp([&](FILE* f) { return write_image(&TIFF_CODEC, f, img); }, &bytes),
                  0);
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(save_image(path.c_str(), img), 0);
        EXPECT_FALSE(file_exists(path));
    }
}

}  // namespace

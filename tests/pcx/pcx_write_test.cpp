// PCX writer: exact run-length bytes and header fields, round trips through
// the reader, independent readers on the files it writes, and refusals.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/pcx/pcx.h"
#include "quantize/quantize.h"
#include "tests/support/test_support.h"

namespace {

// The palette is not filled here, so callers may compare only the encoded rows. `pixels` must hold
// no more than width * height values, and the caller frees the result.
Image indexed_from(int width, int height, const std::vector<int>& pixels)
{
    Image img{};
    EXPECT_EQ(image_alloc(&img, width, height, IMG_INDEXED), IMG_OK);
    for (size_t i = 0; i < pixels.size(); i++)
        img.plane0[i] = (unsigned char)pixels[i];
    // The flag is set by hand once the pixels are in place, as the writer refuses an image whose
    // valid is 0.
    img.valid = IMG_OK;
    return img;
}

// The encoded rows: everything between the header and the palette block.
Bytes encoded_rows(const Bytes& file)
{
    // The 769 bytes at the end are the marker and 768 palette bytes. A file shorter than 128 + 769
    // bytes would make the range run backwards, so the write has to be known to have worked first.
    return Bytes(file.begin() + 128, file.end() - 769);
}

// A single pixel of value `first`, then `n` pixels of `value`.
std::vector<int> one_then_run(int first, int value, int n)
{
    std::vector<int> pixels(1 + (size_t)n, value);
    pixels[0] = first;
    return pixels;
}

// In `encoded` a byte of 192 + n stands for n copies of the byte after it, n being 1 to 63; a
// single value below 192 stands as itself. Rows are padded to a multiple of four by repeating
// their last pixel. So pad_joins_last_run, 5 wide, has 8 bytes: three 7s give 195 7, one 200 gives
// 193 200, and the 3 with its three pads gives 196 3.
struct Runs {
    const char* name;
    int width, height;
    std::vector<int> pixels;
    Bytes encoded;
};

void PrintTo(const Runs& r, std::ostream* os)
{
    *os << r.name;
}

class PcxWriteRuns : public ::testing::TestWithParam<Runs> {};

TEST_P(PcxWriteRuns, EncodeToTheseBytes)
{
    const Runs& r = GetParam();
    Image img = indexed_from(r.width, r.height, r.pixels);
    TempDir dir;
    const std::string name = dir / "runs.pcx";
    ASSERT_EQ(write_file(&PCX_CODEC, name, img), IMG_OK);
    EXPECT_EQ(encoded_rows(read_bytes(name)), r.encoded);
    image_free(&img);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcxWriteRuns,
    ::testing::Values(
        // Three pad bytes join the final single pixel: a run of 4.
        Runs{"pad_joins_last_run", 5, 1, {7, 7, 7, 200, 3}, {195, 7, 193, 200, 196, 3}},
        Runs{"run_stops_at_63", 64, 1, std::vector<int>(64, 5), {255, 5, 5}},
        // 62 + 2 pad bytes would pass 63, so the pad is a run of its own.
        Runs{"pad_as_own_run", 62, 1, std::vector<int>(62, 9), {254, 9, 194, 9}},
        Runs{"single_pad_byte_alone", 63, 1, std::vector<int>(63, 1), {255, 1, 1}},
        // 60 + 3 pad bytes make exactly 63: still one run.
        Runs{"pad_fills_run_to_63", 61, 1, one_then_run(1, 9, 60), {1, 255, 9}},
        // No pad at width 4; values from 192 up are pairs even alone.
        Runs{"high_single_values", 4, 1, {1, 2, 2, 192}, {1, 194, 2, 193, 192}},
        Runs{"one_pixel", 1, 1, {250}, {196, 250}},
        // A run never crosses a row end.
        Runs{"rows_apart", 2, 2, {4, 4, 4, 4}, {196, 4, 196, 4}}),
    [](const testing::TestParamInfo<Runs>& p) { return std::string(p.param.name); });

TEST(PcxWrite, HeaderOfAPaletteImage)
{
    Image img = make_indexed_image(320, 200);
    TempDir dir;
    const std::string name = dir / "h.pcx";
    ASSERT_EQ(write_file(&PCX_CODEC, name, img), IMG_OK);
    const Bytes f = read_bytes(name);
    ASSERT_GT(f.size(), 128u + 769u);
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(get16(f, 4), 0u);
    EXPECT_EQ(get16(f, 6), 0u);
    EXPECT_EQ(get16(f, 8), 319u);
    EXPECT_EQ(get16(f, 10), 199u);
    EXPECT_EQ(get16(f, 12), 100u);
    EXPECT_EQ(get16(f, 14), 100u);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(get16(f, 66), 320u);
    EXPECT_EQ(get16(f, 68), 1u);
    for (size_t i : {16, 63, 64, 70, 127})
        EXPECT_EQ(f[i], 0) << "byte " << i;
    EXPECT_EQ(f[f.size() - 769], 12);
    EXPECT_TRUE(Bytes(f.end() - 768, f.end()) == Bytes(img.palette, img.palette + 768));
    image_free(&img);
}

TEST(PcxWrite, BytesPerLineIsTheWidthRoundedUpToFour)
{
    TempDir dir;
    const std::string name = dir / "w.pcx";
    for (int width : {1, 4, 5, 6, 7, 8, 9}) {
        Image img = make_indexed_image(width, 2);
        ASSERT_EQ(write_file(&PCX_CODEC, name, img), IMG_OK);
        EXPECT_EQ(get16(read_bytes(name), 66), (unsigned)(width + 3) / 4 * 4) << width;
        image_free(&img);
    }
}

TEST(PcxWrite, GreyImageGetsRampAndPaletteTypeTwo)
{
    Image img = make_gray_image(19, 7);
    TempDir dir;
    const std::string name = dir / "g.pcx";
    ASSERT_EQ(write_file(&PCX_CODEC, name, img), IMG_OK);
    const Bytes f = read_bytes(name);
    EXPECT_EQ(get16(f, 68), 2u);
    for (int k = 0; k < 256; k++)
        for (int c = 0; c < 3; c++)
            ASSERT_EQ(f[f.size() - 768 + 3 * k + c], k) << "entry " << k;

    Image back{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &back), IMG_OK);
    EXPECT_EQ(back.kind, IMG_INDEXED);
    EXPECT_EQ(memcmp(back.plane0, img.plane0, 19 * 7), 0);
    image_free(&back);
    image_free(&img);
}

TEST(PcxWrite, PaletteImagesRoundTripAtOddSizes)
{
    TempDir dir;
    const std::string name = dir / "rt.pcx";
    const int sizes[][2] = {{1, 1}, {2, 3}, {5, 2}, {47, 33}, {63, 2}, {64, 3}, {130, 4}};
    for (const auto& s : sizes) {
        Image img = make_indexed_image(s[0], s[1], (unsigned)s[0]);
        Image back{};
        ASSERT_EQ(write_file(&PCX_CODEC, name, img), IMG_OK);
        ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &back), IMG_OK);
        EXPECT_TRUE(images_equal(img, back)) << s[0] << "x" << s[1];
        image_free(&back);
        image_free(&img);
    }
}

// Both independent decoders give exactly the image's colours, silently.
class PcxWriteReadByInterop : public ::testing::TestWithParam<const char*> {};

TEST_P(PcxWriteReadByInterop, IndependentDecoderExactly)
{
    TempDir dir;
    const std::string pcx = dir / "out.pcx", ppm = dir / "out.ppm";
    Image images[] = {make_indexed_image(47, 33, 3), make_gray_image(19, 7, 4),
                      make_indexed_image(1, 1, 5)};
    for (Image& img : images) {
        ASSERT_EQ(write_file(&PCX_CODEC, pcx, img), IMG_OK);
        const std::string command = std::string(GetParam()) + " " + shell_quote(pcx) + " > " +
                                    shell_quote(ppm);
        const RunResult run = run_shell(command);
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.err, "") << command;
        Pnm decoded;
        ASSERT_TRUE(load_pnm(ppm, &decoded)) << command;
        EXPECT_EQ(decoded.width, img.width);
        EXPECT_EQ(decoded.height, img.height);
        EXPECT_TRUE(decoded.pixels == image_to_rgb(img)) << command;
        image_free(&img);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, PcxWriteReadByInterop,
                         ::testing::Values("pcxtoppm", "convert pcx:- ppm:- <"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             // The commands hold spaces and signs that a test name may not
                             // contain, so the name comes from the position. A third program would
                             // need a name of its own here, since the names must be unique.
                             return std::string(p.index == 0 ? "netpbm" : "imagemagick");
                         });

TEST(PcxWrite, TrueColourIsWrittenThroughTheQuantizer)
{
    Image img = make_rgb_image(29, 13, 9);
    Image before{};
    ASSERT_EQ(image_copy_region(&before, img, 0, 0, 29, 13), IMG_OK);
    Image expected{};
    ASSERT_EQ(quantize_popularity(&expected, img, 256, 0), IMG_OK);

    TempDir dir;
    const std::string name = dir / "q.pcx";
    capture_stdout();
    ASSERT_EQ(write_file(&PCX_CODEC, name, img), IMG_OK);
    const std::vector<std::string> progress =
        progress_texts(testing::internal::GetCapturedStdout());
    // Busy, the quantizer's own steps, then one text per row and Idle.
    ASSERT_GE(progress.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(progress.begin(), progress.begin() + 8),
              (std::vector<std::string>{"Busy ", "  1% ", "  5% ", " 25% ", " 40% ", " 80% ",
                                        " 95% ", "Idle "}));
    EXPECT_EQ(progress.back(), "Idle ");

    Image back{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &back), IMG_OK);
    EXPECT_TRUE(images_equal(back, expected));
    EXPECT_TRUE(images_equal(img, before));
    image_free(&back);
    image_free(&expected);
    image_free(&before);
    image_free(&img);
}

struct Refusal {
    const char* name;
    int valid, width, height;
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class PcxWriteRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(PcxWriteRefuses, CreatesNoFileAndShowsNoProgress)
{
    // The writer must refuse before it reads a pixel: the planes are tiny.
    const Refusal& r = GetParam();
    unsigned char pixels[4] = {0}, palette[768] = {0};
    for (int kind : {IMG_INDEXED, IMG_GRAY, IMG_RGB}) {
        Image img{IMG_OK, r.valid, kind, r.width, r.height, pixels, pixels, pixels, palette};
        TempDir dir;
        const std::string name = dir / "no.pcx";
        long bytes = 0;
        capture_stdout();
        EXPECT_EQ(write_to_temp([&](FILE* f) { return write_image(&PCX_CODEC, f, img); }, &bytes),
                  0)
            << kind;
        EXPECT_EQ(save_image(name.c_str(), img), 0) << kind;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(bytes, 0);
        EXPECT_FALSE(file_exists(name));
    }
}

// A width of 65533 would round up to 65536 bytes per line, and a height of 65537 would give a last
// row number of 65536; neither fits a 16-bit field. One pixel less in each is the largest size
// that is written.
INSTANTIATE_TEST_SUITE_P(Cases, PcxWriteRefuses,
                         ::testing::Values(Refusal{"not_valid", 0, 2, 2},
                                           Refusal{"too_wide", IMG_OK, 65533, 1},
                                           Refusal{"too_tall", IMG_OK, 1, 65537}),
                         [](const testing::TestParamInfo<Refusal>& p) {
                             return std::string(p.param.name);
                         });

TEST(PcxWrite, LargestSizesFillTheSixteenBitFields)
{
    TempDir dir;
    const std::string name = dir / "big.pcx";
    Image wide = make_indexed_image(65532, 1);
    ASSERT_EQ(write_file(&PCX_CODEC, name, wide), IMG_OK);
    Bytes f = read_bytes(name);
    EXPECT_EQ(get16(f, 8), 65531u);
    EXPECT_EQ(get16(f, 66), 65532u);
    Image back{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &back), IMG_OK);
    EXPECT_TRUE(images_equal(wide, back));
    image_free(&back);
    image_free(&wide);

    Image tall = make_gray_image(1, 65536);
    ASSERT_EQ(write_file(&PCX_CODEC, name, tall), IMG_OK);
    f = read_bytes(name);
    EXPECT_EQ(get16(f, 10), 65535u);
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &back), IMG_OK);
    EXPECT_EQ(back.height, 65536);
    EXPECT_EQ(memcmp(back.plane0, tall.plane0, 65536), 0);
    image_free(&back);
    image_free(&tall);
}

}  // namespace

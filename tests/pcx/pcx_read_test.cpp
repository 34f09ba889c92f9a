// PCX reader: files written by other programs against their decoder's
// pictures, the refused kinds, and crafted files for the run-length rules.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/pcx/pcx.h"
#include "image/reason.h"
#include "tests/pcx/pcx_test_support.h"
#include "tests/support/test_support.h"

namespace {

// The palette indices row by row, widened to int so that they compare with the expected lists and
// a mismatch prints as numbers.
std::vector<int> plane(const Image& img)
{
    return std::vector<int>(img.plane0, img.plane0 + (size_t)img.width * img.height);
}

struct Fixture {
    const char* pcx;
    int width, height;
    int kind;
};

// GoogleTest finds this overload by the argument's type; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const Fixture& v, std::ostream* os)
{
    *os << v.pcx;
}

class PcxReadFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(PcxReadFixtures, MatchesTheIndependentDecoder)
{
    const Fixture& f = GetParam();
    const std::string base = data_path(std::string("pcx/") + f.pcx);
    Pnm expected;
    ASSERT_TRUE(load_pnm(base + ".ppm", &expected));
    Image img{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, (base + ".pcx").c_str(), &img), IMG_OK);
    EXPECT_EQ(img.kind, f.kind);
    EXPECT_EQ(img.valid, IMG_OK);
    EXPECT_EQ(img.width, f.width);
    EXPECT_EQ(img.height, f.height);
    EXPECT_EQ(expected.width, f.width);
    EXPECT_TRUE(image_to_rgb(img) == expected.pixels);
    image_free(&img);
}

// Windows of every layout: at the left and right edges (a bit-packed
// pixel's byte and shift), in the middle, one pixel, and the whole.
TEST_P(PcxReadFixtures, WindowsMatchTheIndependentDecoder)
{
    const Fixture& f = GetParam();
    const std::string base = data_path(std::string("pcx/") + f.pcx);
    Pnm expected;
    ASSERT_TRUE(load_pnm(base + ".ppm", &expected));
    const int w = f.width, h = f.height;
    const ImageWindow windows[] = {{0, 0, w, h},         {1, 1, w - 2, h - 2}, {w / 3, h / 2, w / 2, 1},
                                   {w - 1, h - 1, 1, 1}, {0, h / 3, 3, h / 3}, {5, 0, w - 5, 2}};
    for (const ImageWindow& win : windows) {
        Image img{};
        ASSERT_EQ(read_window(base + ".pcx", &img, win), IMG_OK);
        EXPECT_EQ(img.kind, f.kind);
        EXPECT_TRUE(image_to_rgb(img) ==
                    crop_pixels(expected.pixels, w, 3, win.x, win.y, win.width, win.height))
            << win.x << "," << win.y << " " << win.width << "x" << win.height;
        image_free(&img);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PcxReadFixtures,
    ::testing::Values(Fixture{"pm_odd", 37, 21, IMG_INDEXED}, Fixture{"im_odd", 37, 21, IMG_INDEXED},
                      Fixture{"im_even", 24, 16, IMG_INDEXED}, Fixture{"grey", 19, 7, IMG_INDEXED},
                      Fixture{"im_16", 37, 21, IMG_INDEXED}, Fixture{"pil_l", 37, 21, IMG_INDEXED},
                      Fixture{"pil_p", 37, 21, IMG_INDEXED},
                      // Three planes of 8 bits.
                      Fixture{"rgb24", 24, 16, IMG_RGB}, Fixture{"im_rgb24", 37, 21, IMG_RGB},
                      Fixture{"im_mono", 37, 21, IMG_RGB}, Fixture{"pil_rgb", 37, 21, IMG_RGB},
                      // Four planes of 8 bits, the fourth alpha, all opaque.
                      Fixture{"im_rgba", 37, 21, IMG_RGB},
                      // Four planes of 1 bit, 4 and 2 bits packed.
                      Fixture{"bit4_planes", 37, 21, IMG_INDEXED},
                      Fixture{"bit4_packed", 37, 21, IMG_INDEXED},
                      Fixture{"bit2_packed", 37, 21, IMG_INDEXED},
                      // One plane of 1 bit: black and white, whatever the
                      // header palette's first two entries are.
                      Fixture{"bit1", 9, 5, IMG_GRAY}, Fixture{"pil_1", 37, 21, IMG_GRAY},
                      Fixture{"bit1_colours", 37, 21, IMG_GRAY}),
    [](const testing::TestParamInfo<Fixture>& p) { return std::string(p.param.pcx); });

TEST(PcxRead, GreyPaletteStaysAPaletteImageWithTheFilePalette)
{
    const std::string name = data_path("pcx/grey.pcx");
    const Bytes file = read_bytes(name);
    Image img{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &img), IMG_OK);
    EXPECT_EQ(img.kind, IMG_INDEXED);
    EXPECT_TRUE(Bytes(img.palette, img.palette + 768) == Bytes(file.end() - 768, file.end()));
    image_free(&img);
}

class PcxReadRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(PcxReadRefuses, AnswersZeroWithoutTouchingTheImage)
{
    const std::string name = data_path(std::string("pcx/") + GetParam());
    Image img{};
    img.width = 77;
    capture_stdout();
    EXPECT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &img), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(img.allocated, 0);
    EXPECT_EQ(img.width, 77);
}

INSTANTIATE_TEST_SUITE_P(Files, PcxReadRefuses,
                         ::testing::Values("malformed/no_palette.pcx",
                                           "malformed/line_short.pcx",
                                           "malformed/bad_marker.pcx",
                                           "malformed/bad_manufacturer.pcx",
                                           "malformed/short.pcx",
                                           "malformed/inverted_window.pcx", "missing.pcx"));

// One header byte of an accepted file changed: plane counts and depths that
// are not read refuse the file (its palette block still passes), version
// and encoding are ignored.
struct Patch {
    const char* name;
    size_t offset;
    unsigned char value;
    bool loads;
};

void PrintTo(const Patch& v, std::ostream* os)
{
    *os << v.name;
}

class PcxReadHeaderBytes : public ::testing::TestWithParam<Patch> {};

TEST_P(PcxReadHeaderBytes, RefuseOrLoadTheSamePixels)
{
    const Patch& p = GetParam();
    const std::string original = data_path("pcx/pm_odd.pcx");
    Bytes file = read_bytes(original);
    file[p.offset] = p.value;
    TempDir dir;
    const std::string name = dir / "patched.pcx";
    write_bytes(name, file);

    Image img{};
    if (!p.loads) {
        EXPECT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &img), 0);
        EXPECT_EQ(img.allocated, 0);
        return;
    }
    Image reference{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, original.c_str(), &reference), IMG_OK);
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &img), IMG_OK);
    EXPECT_TRUE(images_equal(img, reference));
    image_free(&img);
    image_free(&reference);
}

INSTANTIATE_TEST_SUITE_P(Cases, PcxReadHeaderBytes,
                         ::testing::Values(Patch{"two_planes", 65, 2, false},
                                           // Read as four planes of 8 bits, the one
                                           // plane's data gives alpha that is not opaque.
                                           Patch{"four_planes_of_8_bits", 65, 4, false},
                                           Patch{"sixteen_bits", 3, 16, false},
                                           Patch{"version_0", 1, 0, true},
                                           Patch{"version_2", 1, 2, true},
                                           Patch{"version_3", 1, 3, true},
                                           Patch{"unencoded_flag", 2, 0, true}),
                         [](const testing::TestParamInfo<Patch>& p) {
                             return std::string(p.param.name);
                         });

// Crafted pixel data and the plane it decodes to.
struct Decode {
    const char* name;
    // bytes_per_line is given apart from width because the cases need rows stored longer and
    // shorter than the picture's.
    int width, height, bytes_per_line;
    Bytes data;
    std::vector<int> pixels;
};

void PrintTo(const Decode& v, std::ostream* os)
{
    *os << v.name;
}

class PcxReadDecodes : public ::testing::TestWithParam<Decode> {};

TEST_P(PcxReadDecodes, ToThePlane)
{
    const Decode& d = GetParam();
    TempDir dir;
    const std::string name = dir / "crafted.pcx";
    write_bytes(name, make_pcx(0, 0, d.width - 1, d.height - 1, d.bytes_per_line, d.data));
    Image img{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &img), IMG_OK);
    EXPECT_EQ(plane(img), d.pixels);
    image_free(&img);
}

// A byte above 192 is a run code: its excess over 192 is the count and the next byte the value, so
// 0xC5 (197) repeats the next byte 5 times. In the first case row one is five 1s and five 2s, of
// which the tenth pixel is dropped, and row two is ten 3s cut to nine. In the short case the run
// of 3 passes the 2 bytes of its row, 1 and 2 form the next row, and the 3 pixels left of the 8
// stay 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcxReadDecodes,
    ::testing::Values(
        // The tenth byte of each row is a pad byte, also inside a run.
        Decode{"pad_byte_inside_a_run", 9, 2, 10, {0xC5, 1, 0xC5, 2, 0xCA, 3},
               {1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        // 192 is a literal pixel; the byte after it is the next code byte.
        Decode{"byte_192_is_a_literal", 3, 1, 3, {192, 0xC2, 7}, {192, 7, 7}},
        // A run longer than the row is cut; the next row starts afresh.
        Decode{"run_cut_at_row_end", 3, 2, 4, {0xCA, 5, 1, 2, 3, 4}, {5, 5, 5, 1, 2, 3}},
        // Bytes per line below the width: a row ends with the run that
        // reaches it, and later rows are stored that much earlier.
        Decode{"short_bytes_per_line", 4, 2, 2, {0xC3, 9, 1, 2}, {9, 9, 9, 1, 2, 0, 0, 0}},
        Decode{"no_bytes_per_line", 2, 2, 0, {1, 2, 3, 4}, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<Decode>& p) { return std::string(p.param.name); });

// Crafted scan lines of the layouts beyond 8 bits in one plane and the
// planes they decode to, one after another (the header palette does not
// enter: an index is checked, not its colour).
struct PlanarDecode {
    const char* name;
    int width, height, bits, planes, bytes_per_line;
    Bytes data;
    int kind;
    std::vector<int> pixels;
};

void PrintTo(const PlanarDecode& v, std::ostream* os)
{
    *os << v.name;
}

class PcxReadPlanarDecodes : public ::testing::TestWithParam<PlanarDecode> {};

TEST_P(PcxReadPlanarDecodes, ToThePlanes)
{
    const PlanarDecode& d = GetParam();
    Bytes file = make_pcx(0, 0, d.width - 1, d.height - 1, d.bytes_per_line, d.data);
    file[3] = (unsigned char)d.bits;
    file[65] = (unsigned char)d.planes;
    TempDir dir;
    const std::string name = dir / "crafted.pcx";
    write_bytes(name, file);
    Image img{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &img), IMG_OK);
    EXPECT_EQ(img.kind, d.kind);
    std::vector<int> got = plane(img);
    if (img.kind == IMG_RGB) {
        const size_t n = (size_t)img.width * img.height;
        got.insert(got.end(), img.plane1, img.plane1 + n);
        got.insert(got.end(), img.plane2, img.plane2 + n);
    }
    EXPECT_EQ(got, d.pixels);
    image_free(&img);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcxReadPlanarDecodes,
    ::testing::Values(
        // Plane k gives bit k of the index: 0x80, 0x40, 0xC0 (a run of one,
        // as 192 alone is a literal), 0x00.
        PlanarDecode{"four_planes_low_bit_first", 2, 1, 1, 4, 1, {0x80, 0x40, 0xC1, 0xC0, 0x00},
                     IMG_INDEXED, {5, 6}},
        // The leftmost pixel in the high bits; the pad bits are dropped.
        PlanarDecode{"two_bits_packed", 5, 1, 2, 1, 2, {0x1B, 0xC1, 0xF0}, IMG_INDEXED,
                     {0, 1, 2, 3, 3}},
        PlanarDecode{"four_bits_packed", 3, 1, 4, 1, 2, {0x12, 0x3F}, IMG_INDEXED, {1, 2, 3}},
        // One plane of 1 bit: 0 black, 1 white.
        PlanarDecode{"one_bit_black_and_white", 10, 1, 1, 1, 2, {0xA5, 0xC1, 0xFF}, IMG_GRAY,
                     {255, 0, 255, 0, 0, 255, 0, 255, 255, 255}},
        // Red, green and blue lines in turn; a run goes on from one plane's
        // line into the next.
        PlanarDecode{"run_across_planes", 2, 1, 8, 3, 2, {0xC3, 7, 0xC3, 9}, IMG_RGB,
                     {7, 7, 7, 9, 9, 9}},
        // A run longer than the scan line is cut; the next starts afresh.
        PlanarDecode{"run_cut_at_scan_line_end", 1, 2, 8, 3, 1, {0xC5, 4, 1, 2, 3}, IMG_RGB,
                     {4, 1, 4, 2, 4, 3}},
        // Pad bytes at each plane's line end, also inside a run.
        PlanarDecode{"pad_bytes_per_plane", 1, 1, 8, 3, 2, {0xC2, 5, 6, 0, 7, 0}, IMG_RGB,
                     {5, 6, 7}},
        // A fourth plane of opaque alpha, which the picture does not keep.
        PlanarDecode{"alpha_plane_dropped", 2, 1, 8, 4, 2, {1, 2, 3, 4, 5, 6, 0xC2, 0xFF},
                     IMG_RGB, {1, 2, 3, 4, 5, 6}}),
    [](const testing::TestParamInfo<PlanarDecode>& p) { return std::string(p.param.name); });

// A file with alpha loads only where the window is opaque; a window that
// is not is refused before a row is given, naming its first pixel that is
// not opaque in the picture's order. Pixels the data never supplies are
// black, not clear.
TEST(PcxRead, AlphaLoadsOnlyWhereTheWindowIsOpaque)
{
    // 3 x 2, four planes of 3 bytes a line: alpha FF FF 00, then 00 FF FF.
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes two_clear = rgb;
    two_clear.insert(two_clear.end(), {0xC2, 0xFF, 0});
    two_clear.insert(two_clear.end(), rgb.begin(), rgb.end());
    two_clear.insert(two_clear.end(), {0, 0xC2, 0xFF});
    // One row, and the second's colour without its alpha.
    Bytes cut = rgb;
    cut.insert(cut.end(), {0xC3, 0xFF});
    cut.insert(cut.end(), rgb.begin(), rgb.end());
    TempDir dir;
    for (const auto& [name, data] : {std::pair<const char*, Bytes>{"two_clear", two_clear},
                                     std::pair<const char*, Bytes>{"cut", cut}}) {
        Bytes file = make_pcx(0, 0, 2, 1, 3, data);
        file[65] = 4;
        // Without the palette block, which is no part of this layout.
        file.resize(file.size() - 769);
        write_bytes(dir / (std::string(name) + ".pcx"), file);
    }
    struct Case {
        std::string path;
        ImageWindow window;
        int x, y;  // the pixel named, or -1 where the window loads
    };
    const std::string clear = data_path("pcx/im_rgba_clear.pcx");  // clear at 30,12 of 37 x 21
    const Case cases[] = {
        {clear, {28, 10, 5, 5}, 30, 12},
        {clear, {30, 12, 1, 1}, 30, 12},
        {clear, {0, 0, 30, 21}, -1, -1},
        {clear, {31, 0, 6, 21}, -1, -1},
        {clear, {0, 13, 37, 8}, -1, -1},
        {dir / "two_clear.pcx", {0, 0, 3, 2}, 2, 0},
        {dir / "two_clear.pcx", {0, 1, 3, 1}, 0, 1},
        {dir / "two_clear.pcx", {0, 0, 2, 1}, -1, -1},
        {dir / "cut.pcx", {0, 0, 3, 2}, -1, -1},
        // Three planes' data in a header of four: the next line's red is alpha.
        {data_path("pcx/malformed/four_planes.pcx"), {0, 0, 24, 16}, 0, 0},
    };
    Pnm expected;
    ASSERT_TRUE(load_pnm(data_path("pcx/im_rgba.ppm"), &expected));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " " << c.window.width << "x"
                                        << c.window.height << "+" << c.window.x << "+"
                                        << c.window.y);
        Image got{};
        reason_clear();
        capture_stdout();
        const int read = read_window(c.path, &got, c.window);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.x >= 0) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(out, "");
            const Reason r = reason_take();
            EXPECT_EQ(r.code, REASON_PCX_ALPHA);
            EXPECT_EQ(r.value, reason_pair((uint32_t)c.x, (uint32_t)c.y));
            continue;
        }
        ASSERT_EQ(read, IMG_OK);
        EXPECT_EQ(got.kind, IMG_RGB);
        if (c.path == clear) {
            // Apart from its clear pixel the picture is im_rgba's.
            EXPECT_EQ(image_to_rgb(got), crop_pixels(expected.pixels, expected.width, 3,
                                                     c.window.x, c.window.y, c.window.width,
                                                     c.window.height));
        }
        image_free(&got);
    }
}

TEST(PcxRead, WindowOriginIsNotKept)
{
    TempDir dir;
    const std::string name = dir / "window.pcx";
    write_bytes(name, make_pcx(10, 20, 19, 29, 10, Bytes(10, 0xCA)));
    Image img{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &img), IMG_OK);
    EXPECT_EQ(img.width, 10);
    EXPECT_EQ(img.height, 10);
    image_free(&img);
}

TEST(PcxRead, DataEndingEarlyReadsOnIntoThePaletteBlockThenZeros)
{
    // The only encoded row is followed by the marker and the palette bytes
    // (all 1), which decode as pixels too; what no byte supplies is 0.
    TempDir dir;
    const std::string name = dir / "truncated.pcx";
    write_bytes(name, make_pcx(0, 0, 39, 39, 40, {0xE8, 3}, 1));
    Image img{};
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &img), IMG_OK);
    std::vector<int> expected(40, 3);
    expected.push_back(12);
    expected.resize(40 + 1 + 768, 1);
    expected.resize(1600, 0);
    EXPECT_EQ(plane(img), expected);
    image_free(&img);
}

TEST(PcxRead, ShowsBusyThenRowPercentagesThenIdle)
{
    TempDir dir;
    const std::string name = dir / "rows.pcx";
    write_bytes(name, make_pcx(0, 0, 1, 3, 2, Bytes(8, 1)));
    Image img{};
    capture_stdout();
    ASSERT_EQ(load_image_as(&PCX_CODEC, name.c_str(), &img), IMG_OK);
    EXPECT_EQ(progress_texts(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"Busy ", "Idle ", " 25% ", " 50% ", " 75% ", "Idle "}));
    image_free(&img);
}

}  // namespace

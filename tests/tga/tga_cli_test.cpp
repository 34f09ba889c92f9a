// Whole-program clips of TGA files.
#include <cctype>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// One row of the table. The rectangle is stated outright instead of being worked out from the
// options, so the test does not repeat the program's own arithmetic.
struct Clip {
    const char* name;
    const char* fixture;  // under tests/data/tga, with NAME.ppm beside it
    const char* output;   // file name in the temporary folder; "" overwrites the input
    std::vector<std::string> options;
    int x, y, w, h;       // the rectangle expected in the output
};

void PrintTo(const Clip& c, std::ostream* os)
{
    *os << c.name;
}

// What the program should write: a top-down 24-bit TGA, or raw planes.
Bytes expected_file(const Bytes& rgb, int w, int h, bool tga)
{
    const Bytes size = {(unsigned char)(w & 0xFF), (unsigned char)(w >> 8),
                        (unsigned char)(h & 0xFF), (unsigned char)(h >> 8)};
    Bytes b;
    if (tga) {
        // Image type 2 at offset 2 means uncompressed true colour. These 12 bytes, the four size
        // bytes, the depth and descriptor 0x20 (top row first) make up the 18-byte header.
        b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        b.insert(b.end(), size.begin(), size.end());
        b.insert(b.end(), {24, 0x20});
        for (size_t i = 0; i < rgb.size(); i += 3)
            b.insert(b.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
    } else {
        b = raw_file(rgb, 3, w, h);
    }
    return b;
}

}  // namespace

class TgaRun : public ::testing::TestWithParam<Clip> {};

TEST_P(TgaRun, WritesTheExpectedRectangle)
{
    const Clip& c = GetParam();
    TempDir dir;
    const std::string in = dir / "in.tga";
    // The program works on a copy, because a row with an empty output name makes it write over its
    // input.
    write_bytes(in, read_bytes(data_path(std::string("tga/") + c.fixture + ".tga")));
    Pnm pnm;
    ASSERT_TRUE(load_pnm(data_path(std::string("tga/") + c.fixture + ".ppm"), &pnm));

    std::vector<std::string> args{in};
    const std::string out = *c.output ? dir / c.output : in;
    if (*c.output)
        args.push_back(out);
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_framsel(args);
    // The program exits with 1 on success and 0 on failure, the reverse of the shell convention.
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string done = "Done " + out + "\n";
    // Only the end of the output is compared. Without this check a shorter output would wrap the
    // subtraction below and make substr throw.
    ASSERT_GE(r.out.size(), done.size());
    EXPECT_EQ(r.out.substr(r.out.size() - done.size()), done);

    // The last four characters, in upper case, pick the expected format: "OUT.TGA" gives a TGA, a
    // path ending in "/out" gives raw planes.
    std::string ext = out.size() > 4 ? out.substr(out.size() - 4) : "";
    for (char& ch : ext)
        ch = (char)toupper((unsigned char)ch);
    const bool tga = ext == ".TGA";
    EXPECT_EQ(read_bytes(out), expected_file(crop_pixels(pnm.pixels, pnm.width, 3, c.x, c.y, c.w, c.h), c.w, c.h, tga));
}

const Clip kClips[] = {
    {"BottomUpToTga", "bottom_up_gm", "out.tga", {"/X1", "/Y1", "/H3", "/V2"}, 1, 1, 3, 2},
    {"IdFieldToRawCentred", "bottom_up_id_netpbm", "out", {"/H3", "/V3"}, 2, 1, 3, 3},
    {"TopDownOverwritten", "top_down_im", "", {"/H5", "/V3"}, 1, 1, 5, 3},
    {"ColourMapSkipped", "colormap_ahead", "OUT.TGA", {"/X1", "/H1", "/V1"}, 1, 0, 1, 1},
    // Run-length and colour-mapped files are written back uncompressed.
    {"RunLengthOverwritten", "variants/rle_pil", "", {"/X2", "/Y1", "/H17", "/V6"}, 2, 1, 17, 6},
    {"ColourMappedToRaw", "variants/cmap_rle_netpbm", "out", {"/H9", "/V4"}, 7, 2, 9, 4},
};

INSTANTIATE_TEST_SUITE_P(Table, TgaRun, ::testing::ValuesIn(kClips),
                         [](const auto& test) { return std::string(test.param.name); });

// Alpha that is not opaque in the clip is an error; the file is left as it is.
TEST(TgaRunRefused, ClearAlphaInTheClipIsAnError)
{
    TempDir dir;
    const std::string in = dir / "in.tga";
    const Bytes before = read_bytes(data_path("tga/refused/alpha_clear_pil.tga"));
    write_bytes(in, before);
    const RunResult r = run_framsel({in, "/X0", "/Y0", "/H6", "/V3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Error: unable to load image '" + in + "'\n"), std::string::npos);
    EXPECT_EQ(read_bytes(in), before);
}

// A run-length file whose packets end before its last pixel says so once,
// right after the banner, in the words for its kind, whether or not the
// clip needs the missing part: here the top-left pixel, stored in the last
// row of a bottom-up file, or the first of a top-down one.
TEST(TgaRunCutShort, WarnsOnceInTheWordsForItsKind)
{
    const struct {
        const char* fixture;
        size_t keep;
        const char* lacks;
    } cases[] = {
        {"variants/rle_pil", 250, "are black"},
        {"variants/rle_top_pil", 250, "are black"},
        {"variants/grey_rle_pil", 120, "are black"},
        {"variants/cmap_rle_netpbm", 90, "take the colour of palette entry 0"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Bytes b = read_bytes(data_path(std::string("tga/") + c.fixture + ".tga"));
        ASSERT_GT(b.size(), c.keep) << c.fixture;
        b.resize(c.keep);
        const std::string in = dir / "cut.tga";
        write_bytes(in, b);
        const RunResult r = run_framsel({in, dir / "out.raw", "/X0", "/Y0", "/H1", "/V1"});
        EXPECT_EQ(r.status, 1) << c.fixture << r.err;
        EXPECT_EQ(r.err, kBanner + "Warning: '" + in + "' ends early; the pixels it lacks " +
                             c.lacks + "\n")
            << c.fixture;
    }
}

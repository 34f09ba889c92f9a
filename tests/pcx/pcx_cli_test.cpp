// Whole-program runs with PCX files: clips to PCX and raw, true colour saved
// as PCX, in-place clips, the layouts beyond 8 bits in one plane and refused
// input.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// Converts pcx with pcxtoppm, whose standard output the shell redirects into ppm, and loads that
// file. Checks are EXPECTs because a function that returns a value cannot use ASSERT, so after a
// failure the caller still gets p as it stands. Any text in run.err fails the test, even with
// status 0.
Pnm decode_pcx(const std::string& pcx, const std::string& ppm)
{
    const RunResult run = run_shell("pcxtoppm " + shell_quote(pcx) + " > " + shell_quote(ppm));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    Pnm p;
    EXPECT_TRUE(load_pnm(ppm, &p));
    return p;
}

TEST(PcxCliInterop, ClipsPcxToPcxAndToRaw)
{
    TempDir dir;
    const std::string in = data_path("pcx/pm_odd.pcx");
    Pnm source;
    ASSERT_TRUE(load_pnm(data_path("pcx/pm_odd.ppm"), &source));
    // Columns 3 to 12 and rows 2 to 6 of three-channel pixels, the same window as /X3 /Y2 /H10 /V5
    // below.
    const Bytes expected = crop_pixels(source.pixels, source.width, 3, 3, 2, 10, 5);

    const std::string pcx = dir / "clip.pcx";
    RunResult run = run_framsel({in, pcx, "/X3", "/Y2", "/H10", "/V5"});
    // Status 1 means success for this program; refused input ends with 0.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Done " + pcx + "\n"), std::string::npos);
    EXPECT_EQ(run.err.find("Error"), std::string::npos);
    const Pnm clipped = decode_pcx(pcx, dir / "clip.ppm");
    EXPECT_EQ(clipped.width, 10);
    EXPECT_EQ(clipped.height, 5);
    EXPECT_TRUE(clipped.pixels == expected);

    const std::string raw = dir / "clip.raw";
    run = run_framsel({in, raw, "/X3", "/Y2", "/H10", "/V5"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(read_bytes(raw) == raw_file(expected, 3, 10, 5));
}

TEST(PcxCliInterop, ClipsInPlaceWithoutAnOutputName)
{
    TempDir dir;
    const std::string file = dir / "pic.pcx";
    // A copy is clipped, since the run overwrites its input and the shared test data must stay as
    // it is.
    write_bytes(file, read_bytes(data_path("pcx/im_even.pcx")));
    Pnm source;
    ASSERT_TRUE(load_pnm(data_path("pcx/im_even.ppm"), &source));

    const RunResult run = run_framsel({file, "/H7", "/V4"});
    EXPECT_EQ(run.status, 1);
    // Centred: (24 - 7) / 2 and (16 - 4) / 2.
    const Pnm clipped = decode_pcx(file, dir / "pic.ppm");
    EXPECT_EQ(clipped.width, 7);
    EXPECT_EQ(clipped.height, 4);
    // 17 / 2 truncates to 8, so the odd spare column falls on the right: 8 columns are dropped on
    // the left and 9 there. Vertically 12 / 2 drops 6 rows on either side.
    EXPECT_TRUE(clipped.pixels == crop_pixels(source.pixels, source.width, 3, 8, 6, 7, 4));
}

TEST(PcxCliInterop, TrueColourRawSavesAsPcxExactlyWhenColoursSitOnBinColours)
{
    // Every colour here is a bin colour with its low bits set, so the
    // quantizer gives it back unchanged.
    const unsigned char colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0},
                                        {143, 71, 159}, {255, 255, 255}, {31, 15, 63}};
    const int w = 13, h = 6;
    Bytes rgb;
    for (int i = 0; i < w * h; i++) {
        // Each seven pixels in a row use all seven colours, and i / 7 shifts the order by one each
        // time: indices 0 5 3 1 6 4 2, then 1 6 4 2 0 5 3.
        const unsigned char* c = colours[(i * 5 + i / 7) % 7];
        rgb.insert(rgb.end(), c, c + 3);
    }
    TempDir dir;
    const std::string raw = dir / "in.raw", pcx = dir / "out.pcx";
    write_bytes(raw, raw_file(rgb, 3, w, h));

    const RunResult run = run_framsel({raw, pcx, "/H13", "/V6"});
    EXPECT_EQ(run.status, 1);
    const Pnm saved = decode_pcx(pcx, dir / "out.ppm");
    EXPECT_EQ(saved.width, w);
    EXPECT_EQ(saved.height, h);
    EXPECT_TRUE(saved.pixels == rgb);
}

// The layouts beyond 8 bits in one plane, clipped to BMP and in place (the
// writer's 8-bit layout: exact where the picture has at most 256 colours),
// each read back by netpbm against the fixture's picture.
struct LayoutClip {
    const char* name;
    const char* fixture;
    bool in_place;
    bool exact;
};

void PrintTo(const LayoutClip& v, std::ostream* os)
{
    *os << v.name;
}

class PcxCliLayoutsInterop : public ::testing::TestWithParam<LayoutClip> {};

TEST_P(PcxCliLayoutsInterop, ClipToThePicturesColumnsAndRows)
{
    const LayoutClip& c = GetParam();
    TempDir dir;
    const std::string source_name = data_path(std::string("pcx/") + c.fixture);
    Pnm source;
    ASSERT_TRUE(load_pnm(source_name + ".ppm", &source));
    const int x = 2, y = 1, w = source.width - 5, h = source.height - 3;
    const std::string in = dir / "in.pcx";
    write_bytes(in, read_bytes(source_name + ".pcx"));
    const std::string out = c.in_place ? in : dir / "out.bmp";
    const std::vector<std::string> clip = {"/X2", "/Y1", "/H" + std::to_string(w),
                                           "/V" + std::to_string(h)};
    std::vector<std::string> args = {in};
    if (!c.in_place)
        args.push_back(out);
    args.insert(args.end(), clip.begin(), clip.end());
    const RunResult run = run_framsel(args);
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string ppm = dir / "out.ppm";
    Pnm got;
    if (c.in_place) {
        got = decode_pcx(out, ppm);
    } else {
        ASSERT_EQ(run_shell("bmptopnm " + shell_quote(out) + " > " + shell_quote(ppm)).status, 0);
        ASSERT_TRUE(load_pnm(ppm, &got));
    }
    EXPECT_EQ(got.width, w);
    EXPECT_EQ(got.height, h);
    // A grey picture comes back from BMP as grey.
    Bytes rgb;
    for (unsigned char v : got.pixels)
        rgb.insert(rgb.end(), got.channels == 1 ? 3 : 1, v);
    if (c.exact) {
        EXPECT_TRUE(rgb == crop_pixels(source.pixels, source.width, 3, x, y, w, h));
    }
    if (c.in_place) {
        const Bytes file = read_bytes(out);
        EXPECT_EQ(file[3], 8);   // bits per pixel
        EXPECT_EQ(file[65], 1);  // colour planes
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PcxCliLayoutsInterop,
    ::testing::Values(LayoutClip{"rgb24_to_bmp", "im_rgb24", false, true},
                      LayoutClip{"rgba_opaque_to_bmp", "im_rgba", false, true},
                      LayoutClip{"bit4_planes_to_bmp", "bit4_planes", false, true},
                      LayoutClip{"bit2_packed_to_bmp", "bit2_packed", false, true},
                      LayoutClip{"bit1_to_bmp", "pil_1", false, true},
                      // Reduced to 256 colours by popularity: not exact.
                      LayoutClip{"rgb24_in_place", "im_rgb24", true, false},
                      LayoutClip{"bit4_packed_in_place", "bit4_packed", true, true},
                      LayoutClip{"bit2_packed_in_place", "bit2_packed", true, true},
                      LayoutClip{"bit1_in_place", "pil_1", true, true}),
    [](const testing::TestParamInfo<LayoutClip>& p) { return std::string(p.param.name); });

TEST(PcxCli, RefusedPcxIsALoadError)
{
    TempDir dir;
    const std::string out = dir / "out.pcx";
    for (const char* name : {"pcx/malformed/four_planes.pcx", "pcx/malformed/no_palette.pcx"}) {
        const RunResult run = run_framsel({data_path(name), out, "/H2", "/V2"});
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_NE(run.err.find("Error: unable to load image"), std::string::npos) << name;
        EXPECT_FALSE(file_exists(out)) << name;
    }
}

}  // namespace

// Whole-program runs on TIFF files: clips checked against netpbm's decoder
// and cutter, the in-place overwrite, and a refused file left alone.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// Decodes a TIFF with tifftopnm, optionally cutting it with pamcut.
Pnm decode(const TempDir& dir, const std::string& tif, const std::string& cut = "")
{
    const std::string ppm = dir / "decoded.ppm";
    std::string cmd = "tifftopnm -quiet " + shell_quote(tif);
    if (!cut.empty())
        cmd += " | pamcut " + cut;
    const RunResult r = run_shell(cmd + " > " + shell_quote(ppm));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Pnm pnm;
    EXPECT_TRUE(load_pnm(ppm, &pnm));
    return pnm;
}

void expect_same(const Pnm& got, const Pnm& want)
{
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.pixels, want.pixels);
}

TEST(TiffCli, ClipsBigEndianStripsToTiffCentred)
{
    TempDir dir;
    const std::string in = data_path("tiff/mm_strips.tif"), out = dir / "clip.tif";
    const RunResult r = run_framsel({in, out, "/H5", "/V3"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Done " + out + "\n"), std::string::npos);
    EXPECT_EQ(r.err.find("Error"), std::string::npos);
    // 13 x 9 centred: start column (13 - 5) / 2, start row (9 - 3) / 2.
    expect_same(decode(dir, out), decode(dir, in, "-left 4 -top 3 -width 5 -height 3"));
}

TEST(TiffCli, ClipsToRawPlanesAtAGivenStart)
{
    TempDir dir;
    const std::string in = data_path("tiff/ii_strips.tif"), out = dir / "clip.raw";
    const RunResult r = run_framsel({in, out, "/X1", "/Y2", "/H3", "/V2"});
    ASSERT_EQ(r.status, 1) << r.err;
    const Pnm want = decode(dir, in, "-left 1 -top 2 -width 3 -height 2");
    Bytes planes;
    for (int c = 0; c < 3; c++)
        for (size_t i = 0; i < 6; i++)
            planes.push_back(want.pixels[3 * i + c]);
    for (unsigned char t : {3, 0, 2, 0})
        planes.push_back(t);
    EXPECT_EQ(read_bytes(out), planes);
}

TEST(TiffCli, WithoutAnOutputNameTheInputHoldsTheClip)
{
    TempDir dir;
    const std::string in = dir / "pic.tif";
    write_bytes(in, read_bytes(data_path("tiff/ii_one_strip.tif")));
    const Pnm want = decode(dir, in, "-left 0 -top 0 -width 4 -height 9");
    const RunResult r = run_framsel({in, "/X0", "/H4", "/V9"});
    ASSERT_EQ(r.status, 1) << r.err;
    expect_same(decode(dir, in), want);
    EXPECT_EQ(run_shell("tiffinfo " + shell_quote(in)).err, "");
}

TEST(TiffCli, RefusedFileIsReportedAndLeftUntouched)
{
    TempDir dir;
    const std::string in = dir / "lzw.tif";
    const Bytes original = read_bytes(data_path("tiff/refused/lzw.tif"));
    write_bytes(in, original);
    const RunResult r = run_framsel({in, "/H4", "/V4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Error: unable to load image '" + in + "'\n"), std::string::npos);
    EXPECT_EQ(read_bytes(in), original);
}

}  // namespace

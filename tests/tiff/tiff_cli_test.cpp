// Whole-program runs on TIFF files: clips checked against netpbm's decoder
// and cutter, the in-place overwrite, and a refused file left alone.
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "formats/tiff/tiff.h"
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

TEST(TiffCliInterop, ClipsBigEndianStripsToTiffCentred)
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

TEST(TiffCliInterop, ClipsToRawPlanesAtAGivenStart)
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

TEST(TiffCliInterop, WithoutAnOutputNameTheInputHoldsTheClip)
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
    const std::string in = dir / "cmyk.tif";
    const Bytes original = read_bytes(data_path("tiff/refused/cmyk.tif"));
    write_bytes(in, original);
    const RunResult r = run_framsel({in, "/H4", "/V4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Error: unable to load image '" + in + "'\n"), std::string::npos);
    EXPECT_EQ(read_bytes(in), original);
}

// The pixels of the tall picture below: row k, channel c.
unsigned char tall_byte(int k, int c)
{
    return (unsigned char)(1 + k * 7 + c * 101);
}

// 1 x 2^27 pixels, one row per strip, whose SHORT offset list declares
// 2^31 - 1 entries: a sparse file of 256 MiB, most of it the 2^27 offsets
// (all 0, a strip at the start of the file, but for the 16 the clip needs).
// The clip is made and the list walked without holding it.
TEST(TiffCli, MillionsOfStripsClipWithinAFewMebibytes)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    TempDir dir;
    const std::string path = dir / "tall.tif", out = dir / "clip.raw";
    const uint32_t height = 1u << 27, list_at = 4096, pixels_at = 512;
    Bytes b;
    put16(b, TIFF_ORDER_LITTLE);
    put16(b, TIFF_VERSION);
    put32(b, 8);
    put16(b, 9);
    put_tiff_entry(b, TIFF_TAG_IMAGE_WIDTH, TIFF_LONG, 1, 1, true);
    put_tiff_entry(b, TIFF_TAG_IMAGE_LENGTH, TIFF_LONG, 1, height, true);
    put_tiff_entry(b, TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, 3, 200, true);
    put_tiff_entry(b, TIFF_TAG_COMPRESSION, TIFF_SHORT, 1, TIFF_COMPRESSION_NONE, true);
    put_tiff_entry(b, TIFF_TAG_PHOTOMETRIC, TIFF_SHORT, 1, TIFF_PHOTOMETRIC_RGB, true);
    put_tiff_entry(b, TIFF_TAG_STRIP_OFFSETS, TIFF_SHORT, 0x7FFFFFFF, list_at, true);
    put_tiff_entry(b, TIFF_TAG_SAMPLES_PER_PIXEL, TIFF_SHORT, 1, TIFF_SAMPLES_RGB, true);
    put_tiff_entry(b, TIFF_TAG_ROWS_PER_STRIP, TIFF_LONG, 1, 1, true);
    put_tiff_entry(b, TIFF_TAG_PLANAR_CONFIG, TIFF_SHORT, 1, TIFF_PLANAR_CONTIG, true);
    put32(b, 0);
    b.resize(200);
    for (int k = 0; k < 3; k++)
        put16(b, TIFF_BITS_PER_SAMPLE);
    // The clip's 16 rows, centred: strips (2^27 - 16) / 2 on.
    b.resize(pixels_at);
    for (int k = 0; k < 16; k++)
        for (int c = 0; c < 3; c++)
            b.push_back(tall_byte(k, c));
    Bytes window_offsets;
    for (uint32_t k = 0; k < 16; k++)
        put16(window_offsets, pixels_at + 3 * k);
    write_bytes(path, b);
    FILE* const f = fopen_path(path, "r+b");
    ASSERT_NE(f, nullptr);
    const off_t window_list = (off_t)list_at + 2 * (off_t)((height - 16) / 2);
    EXPECT_EQ(fseeko(f, window_list, SEEK_SET), 0);
    EXPECT_EQ(fwrite(window_offsets.data(), 1, window_offsets.size(), f), window_offsets.size());
    fclose(f);
    std::error_code resized;
    std::filesystem::resize_file(path, (std::uintmax_t)256 << 20, resized);
    EXPECT_FALSE(resized);

    const RunResult r =
        run_shell("ulimit -v 262144; " + shell_quote(FRAMSEL_BIN) + " " + shell_quote(path) + " " +
                  shell_quote(out) + " /H1 /V16 >/dev/null");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, kBanner);
    Bytes want;
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 16; k++)
            want.push_back(tall_byte(k, c));
    const Bytes trailer = raw_trailer(1, 16);
    want.insert(want.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(read_bytes(out), want);
}

// A file found by fuzzing whose declared width is too large to hold
// whole: a 1 x 1 clip reads only its window and says the file lacks pixels,
// under an address-space limit.
TEST(TiffCli, HugeDeclaredWidthIsClippedByItsWindow)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    const std::string path = data_path("tiff/malformed/fuzz_huge_width.tif");
    const RunResult r = run_shell("ulimit -v 100000; " + shell_quote(FRAMSEL_BIN) + " " +
                                  shell_quote(path) + " /dev/null /H1 /V1");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ends early"), std::string::npos) << r.err;
}

// A clip is of the first page: a file with more says how many it leaves
// out, on every run that writes a clip, and only then.
struct PagesCase {
    const char* name;
    const char* make;  // shell command making in.tif in the current folder
    const char* size;  // the clip's /H and /V
    const char* warning;  // after the file's name
    const char* error;
};

const std::string kPagesCopy = "cp " + shell_quote(data_path("tiff/two_pages.tif")) + " in.tif";

// The second directory's next-directory offset pointed back at the first:
// a damaged chain, counted once round.
const std::string kPagesLoop =
    kPagesCopy + " && python3 -c \"import struct;"
                 "b=bytearray(open('in.tif','rb').read());"
                 "first=struct.unpack_from('<I',b,4)[0];"
                 "n=struct.unpack_from('<H',b,first)[0];"
                 "second=struct.unpack_from('<I',b,first+2+12*n)[0];"
                 "m=struct.unpack_from('<H',b,second)[0];"
                 "struct.pack_into('<I',b,second+2+12*m,first);"
                 "open('in.tif','wb').write(b)\"";

const std::string kPagesThree = "tiffcp -c none " + shell_quote(data_path("tiff/two_pages.tif")) +
                                " " + shell_quote(data_path("tiff/ii_strips.tif")) + " in.tif";

const std::string kPagesOne = "cp " + shell_quote(data_path("tiff/ii_strips.tif")) + " in.tif";

class PagesInterop : public ::testing::TestWithParam<PagesCase> {};

TEST_P(PagesInterop, ClipOfTheFirstPageSaysHowManyItLeavesOut)
{
    const PagesCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(run_shell("cd " + shell_quote(dir.path) + " && " + c.make).status, 0);
    const std::string in = dir / "in.tif";
    ASSERT_EQ(read_bytes(in)[0], 'I');
    const RunResult r = run_framsel({in, c.size, "/V2"});
    const std::string warning = *c.warning ? "Warning: '" + in + "' " + c.warning + "\n" : "";
    EXPECT_EQ(r.err, kBanner + warning + c.error);
}

const PagesCase kPages[] = {
    {"two_pages", kPagesCopy.c_str(), "/H2", "has 1 page after the first; the clip leaves it out",
     ""},
    {"three_pages", kPagesThree.c_str(), "/H2",
     "has 2 pages after the first; the clip leaves them out", ""},
    {"chain_back_to_the_first", kPagesLoop.c_str(), "/H2",
     "has 1 page after the first; the clip leaves it out", ""},
    {"one_page", kPagesOne.c_str(), "/H2", "", ""},
    {"nothing_written", kPagesCopy.c_str(), "/H9999", "", "Error: wrong destination size 9999x2\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, PagesInterop, ::testing::ValuesIn(kPages),
                         [](const auto& test) { return std::string(test.param.name); });

// Damaged files libtiff is left to judge: a strip that reaches past the
// end of the file is said before the read, as the reader by hand says it;
// strip data that lies in the file but does not decode gives black pixels;
// a BigTIFF cut inside its directory is refused with libtiff's first
// message. None of libtiff's messages is printed on its own.
TEST(TiffCli, DamagedFilesLibtiffReadsAreJudgedQuietly)
{
    TempDir dir;
    // tiffcp's file: one strip of 382 bytes at 8, its directory at 390.
    const Bytes whole = read_bytes(data_path("tiff/variants/lzw_predictor.tif"));
    Bytes garbled = whole;
    for (size_t i = 20; i < 120; i++)
        garbled[i] = 0xFF;
    Bytes past_end = whole;
    const size_t entries = whole[390] | whole[391] << 8;
    for (size_t e = 0; e < entries; e++) {
        const size_t at = 392 + 12 * e;
        if ((whole[at] | whole[at + 1] << 8) == 279)  // StripByteCounts, one LONG
            past_end[at + 8] = 0xFF, past_end[at + 9] = 0x0F;
    }
    ASSERT_NE(past_end, whole);
    const Bytes big = read_bytes(data_path("tiff/variants/bigtiff.tif"));
    struct Case {
        const char* name;
        Bytes bytes;
        int status;
        const char* last_line;  // of standard error; null: none after the banner
    };
    const std::string banner_end = "framsel.example.org/\n";
    for (const Case& c :
         {Case{"garbled.tif", garbled, 1, nullptr},
          Case{"past_end.tif", past_end, 1,
               "Warning: '{IN}' ends early; the pixels it lacks are black"},
          Case{"cut.tif", Bytes(big.begin(), big.begin() + 300), 0,
               "Reason: the TIFF cannot be decoded: Can not read TIFF directory count"}}) {
        SCOPED_TRACE(c.name);
        const std::string in = dir / c.name, out = dir / "out.tga";
        write_bytes(in, c.bytes);
        const RunResult r = run_framsel({in, out, "/H4", "/V4"});
        EXPECT_EQ(r.status, c.status);
        std::string want = c.last_line ? std::string(c.last_line) + "\n" : "";
        const size_t at = want.find("{IN}");
        if (at != std::string::npos)
            want.replace(at, 4, in);
        const size_t after = r.err.find(banner_end);
        ASSERT_NE(after, std::string::npos) << r.err;
        const std::string rest = r.err.substr(after + banner_end.size());
        if (c.status == 1)
            EXPECT_EQ(rest, want);
        else
            EXPECT_EQ(rest.substr(rest.find('\n') + 1), want) << rest;
    }
}

}  // namespace

// Whole-program runs on raw planes files: streams, exit status and bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

const std::string kHelp =
    "Usage :  Framsel infilename [outfilename] [options]\n"
    "   Image format will be kept.\n"
    "Options :  \n"
    "             /? : commandline help\n"
    "            /Xm : Specify clip area horizontal start \n"
    "            /Ym : Specify clip area vertical start \n"
    "            /Hr : Specify clip area horizontal size \n"
    "            /Vr : Specify clip area vertical size \n"
    "            /Qn : Specify JPEG quality, 1 to 100 (default 75) \n";

const std::string kBusyIdle = "Busy \b\b\b\b\bIdle \b\b\b\b\b";

// The bytes of the w x h rectangle at (x0, y0) of a grey raw picture whose
// pixel (x, y) is x + 16 * y (mod 256), as a raw file.
Bytes gray_raw_clip(int x0, int y0, int w, int h)
{
    Bytes b;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            b.push_back((unsigned char)(x + 16 * y));
    return raw_file(b, 1, w, h);
}

// The whole picture.
Bytes ramp_raw(int w, int h)
{
    return gray_raw_clip(0, 0, w, h);
}

struct Ending {
    const char* name;
    std::vector<std::string> args;  // "IN" and "OUT" stand for the files
    std::string out;
    std::string err;  // after the banner
    int status;
    bool out_written;
};

void PrintTo(const Ending& e, std::ostream* os)
{
    *os << e.name;
}

class DriverEndings : public ::testing::TestWithParam<Ending> {};

TEST_P(DriverEndings, PrintsItsMessageAndStatus)
{
    const Ending& e = GetParam();
    TempDir dir;
    const std::string in = dir / "in.raw", out = dir / "out.raw";
    const Bytes original = ramp_raw(20, 10);
    write_bytes(in, original);

    std::vector<std::string> args;
    for (const std::string& a : e.args)
        args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
    RunResult r = run_framsel(args);

    auto expand = [&](std::string s) {
        for (const auto& [key, value] : {std::pair{"{IN}", in}, std::pair{"{OUT}", out}}) {
            for (size_t p; (p = s.find(key)) != std::string::npos;)
                s.replace(p, strlen(key), value);
        }
        return s;
    };
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.out, expand(e.out));
    EXPECT_EQ(r.err, kBanner + expand(e.err));
    EXPECT_EQ(read_bytes(in), original) << "the input must be untouched";
    EXPECT_EQ(file_exists(out), e.out_written);
}

const Ending kEndings[] = {
    {"NoArguments", {}, "", "Use: 'Framsel /?' for help\n", 0, false},
    {"OnlyOptions", {"/H5", "/V5"}, "", "Use: 'Framsel /?' for help\n", 0, false},
    {"Help", {"/?"}, "", kHelp, 0, false},
    {"HelpWithDash", {"-?"}, "", kHelp, 0, false},
    {"LongHelp", {"IN", "--help"}, "", kHelp, 0, false},
    {"Version", {"--version", "IN", "OUT", "/H5", "/V5"}, "Framsel 1.0a\n", "", 0, false},
    {"HelpAfterNames", {"IN", "OUT", "/H2", "/V2", "/?"}, "", kHelp, 0, false},
    {"UnknownBeforeHelp", {"/Z5", "/?"}, "", "Unknown option :/Z5\n", 0, false},
    {"UnknownOption", {"IN", "/Z5"}, "", "Unknown option :/Z5\n", 0, false},
    {"DashName", {"-pic.bmp"}, "", "Unknown option :-pic.bmp\n", 0, false},
    {"LoneSlash", {"IN", "/"}, "", "Unknown option :/\n", 0, false},
    {"LoneDash", {"IN", "-"}, "", "Unknown option :-\n", 0, false},
    {"MissingInput", {"/nonexistent/dir/x.raw", "/H1", "/V1"}, "",
     "Error: unable to load image '/nonexistent/dir/x.raw'\nReason: No such file or directory\n", 0,
     false},
    {"EmptyInputName", {"", "OUT", "/H1", "/V1"}, "",
     "Error: unable to load image ''\nReason: No such file or directory\n", 0, false},
    {"OnlyWidth", {"IN", "/H10"}, kBusyIdle, "Error: wrong destination size 10x0\n", 0, false},
    {"NegativeWidth", {"IN", "/H-5", "/V10"}, kBusyIdle, "Error: wrong destination size -5x10\n", 0,
     false},
    {"WidthOneTooMany", {"IN", "OUT", "/H21", "/V10"}, kBusyIdle,
     "Error: wrong destination size 21x10\n", 0, false},
    {"HeightOneTooMany", {"IN", "OUT", "/h20", "/v11"}, kBusyIdle,
     "Error: wrong destination size 20x11\n", 0, false},
    {"NumbersClampTo32Bits", {"IN", "/H99999999999", "/V-99999999999"}, kBusyIdle,
     "Error: wrong destination size 2147483647x-2147483648\n", 0, false},
    {"NotClipped", {"IN", "/H20", "/V10"}, kBusyIdle + "Not clipped : {IN}\n", "", 0, false},
    {"StartPastTheEdge", {"IN", "OUT", "/X15", "/H6", "/V2"}, kBusyIdle,
     "Error: failed to do clip\nReason: the clip 6x2 at 15,4 lies outside the 20x10 picture\n", 0,
     false},
    {"StartAtInt32Max", {"IN", "OUT", "/X2147483647", "/H10", "/V10"}, kBusyIdle,
     "Error: failed to do clip\n"
     "Reason: the clip 10x10 at 2147483647,0 lies outside the 20x10 picture\n",
     0, false},
    {"RowPastTheEdge", {"IN", "OUT", "/Y99999999999", "/H10", "/V10"}, kBusyIdle,
     "Error: failed to do clip\n"
     "Reason: the clip 10x10 at 5,2147483647 lies outside the 20x10 picture\n",
     0, false},
    {"EmptyOutputName", {"IN", "", "/H5", "/V5"}, kBusyIdle,
     "Error: unable to save image ''\nReason: No such file or directory\n", 0, false},
    {"OutputFolderMissing", {"IN", "/nonexistent/dir/o.raw", "/H5", "/V5"}, kBusyIdle,
     "Error: unable to save image '/nonexistent/dir/o.raw'\nReason: No such file or directory\n",
     0, false},
    // Nothing is loaded or written: the last name is not a clip's output.
    {"ThreeNames", {"IN", "OUT", "IN", "/H5", "/V5"}, "",
     "Error: too many file names ('{IN}'): Framsel takes an input name and an output name at "
     "most\n",
     0, false},
    {"FourNamesAmongOptions", {"IN", "/H5", "OUT", "/V5", "OUT", "IN"}, "",
     "Error: too many file names ('{OUT}'): Framsel takes an input name and an output name at "
     "most\n",
     0, false},
    // Neither read nor written as raw planes.
    {"RefusedInputName", {"pic.webp", "/H5", "/V5"}, "",
     "Error: 'pic.webp': Framsel neither reads nor writes WEBP files\n", 0, false},
    {"RefusedOutputName", {"IN", "/nonexistent/clip.png", "/H5", "/V5"}, "",
     "Error: '/nonexistent/clip.png': Framsel neither reads nor writes PNG files\n", 0, false},
    // A JPEG quality outside 1 to 100, or none, is refused as it is read;
    // one in range is taken whatever the output's format.
    {"QualityZero", {"IN", "OUT", "/H5", "/V5", "/Q0"}, "",
     "Error: '/Q0': the JPEG quality is a number from 1 to 100\n", 0, false},
    {"QualityAbove100", {"IN", "OUT", "/q101", "/H5", "/V5"}, "",
     "Error: '/q101': the JPEG quality is a number from 1 to 100\n", 0, false},
    {"QualityNegative", {"IN", "OUT", "/H5", "/V5", "/Q-5"}, "",
     "Error: '/Q-5': the JPEG quality is a number from 1 to 100\n", 0, false},
    {"QualityWithoutNumber", {"IN", "OUT", "/H5", "/V5", "/Q"}, "",
     "Error: '/Q': the JPEG quality is a number from 1 to 100\n", 0, false},
    {"QualityWithTrailingLetter", {"IN", "OUT", "/H5", "/V5", "/Q9O"}, "",
     "Error: '/Q9O': the JPEG quality is a number from 1 to 100\n", 0, false},
    {"QualityBeforeHelp", {"-Q200", "/?"}, "",
     "Error: '-Q200': the JPEG quality is a number from 1 to 100\n", 0, false},
    {"QualityOnRawOutput", {"IN", "OUT", "/H5", "/V5", "/Q100"}, kBusyIdle + "Done {OUT}\n", "",
     1, true},
    {"Saved", {"IN", "OUT", "/H5", "/V5"}, kBusyIdle + "Done {OUT}\n", "", 1, true},
    {"FullSizeWithOutputName", {"IN", "OUT", "/H20", "/V10"}, kBusyIdle + "Done {OUT}\n", "",
     1, true},
};

// Under the memory checker too: an ending of each kind.
const std::vector<std::string> kCheckedEndings = {"NoArguments",         "HelpAfterNames",
                                                  "UnknownOption",       "MissingInput",
                                                  "EmptyInputName",      "NumbersClampTo32Bits",
                                                  "NotClipped",          "StartAtInt32Max",
                                                  "OutputFolderMissing", "ThreeNames", "Saved"};

std::string ending_name(const testing::TestParamInfo<Ending>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, DriverEndings,
                         ::testing::ValuesIn(rows_named(kEndings, kCheckedEndings, true)),
                         ending_name);
INSTANTIATE_TEST_SUITE_P(Native, DriverEndings,
                         ::testing::ValuesIn(rows_named(kEndings, kCheckedEndings, false)),
                         ending_name);

struct Placement {
    const char* name;
    std::vector<std::string> options;
    int src_w, src_h;
    int x, y, w, h;  // the rectangle expected in the output
};

void PrintTo(const Placement& p, std::ostream* os)
{
    *os << p.name;
}

class DriverPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(DriverPlacement, CutsTheExpectedRectangle)
{
    const Placement& p = GetParam();
    TempDir dir;
    const std::string in = dir / "in", out = dir / "out";
    write_bytes(in, ramp_raw(p.src_w, p.src_h));
    std::vector<std::string> args{in, out};
    args.insert(args.end(), p.options.begin(), p.options.end());
    RunResult r = run_framsel(args);
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_bytes(out), gray_raw_clip(p.x, p.y, p.w, p.h));
}

const Placement kPlacements[] = {
    {"CentredOddRemainder", {"/H50", "/V99"}, 101, 100, 25, 0, 50, 99},
    {"Explicit", {"/X3", "/Y2", "/H4", "/V5"}, 20, 10, 3, 2, 4, 5},
    {"DashAndLowerCase", {"-x3", "-y2", "-h4", "-v5"}, 20, 10, 3, 2, 4, 5},
    {"EmptyValueKeepsCentring", {"/X", "/Xabc", "/H4", "/V2"}, 20, 10, 8, 4, 4, 2},
    {"NegativeStartCentres", {"/X-7", "/Y-1", "/H4", "/V2"}, 20, 10, 8, 4, 4, 2},
    {"LaterOptionOverrides", {"/H3", "/V3", "/H4", "/X0", "/Y0"}, 20, 10, 0, 0, 4, 3},
    {"LeadingSpaceAndPlus", {"/X +2", "/Y 1", "/H2", "/V2"}, 20, 10, 2, 1, 2, 2},
    {"RightAndBottomEdge", {"/X16", "/Y8", "/H4", "/V2"}, 20, 10, 16, 8, 4, 2},
};

// Under the memory checker too: a centred and a given rectangle; the rest
// read their options differently into the same clip.
const std::vector<std::string> kCheckedPlacements = {"CentredOddRemainder", "RightAndBottomEdge"};

std::string placement_name(const testing::TestParamInfo<Placement>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, DriverPlacement,
                         ::testing::ValuesIn(rows_named(kPlacements, kCheckedPlacements, true)),
                         placement_name);
INSTANTIATE_TEST_SUITE_P(Native, DriverPlacement,
                         ::testing::ValuesIn(rows_named(kPlacements, kCheckedPlacements, false)),
                         placement_name);

TEST(Driver, WithoutOutputNameOverwritesTheInput)
{
    TempDir dir;
    const std::string in = dir / "pic.raw";
    write_bytes(in, ramp_raw(20, 10));
    RunResult r = run_framsel({in, "/H4", "/V2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBusyIdle + "Done " + in + "\n");
    EXPECT_EQ(read_bytes(in), gray_raw_clip(8, 4, 4, 2));
}

// The longer names of JPEG and TIFF files select those formats, as output
// and as input.
TEST(Driver, JpegAndTiffLongNamesSelectTheirFormats)
{
    TempDir dir;
    write_bytes(dir / "in", ramp_raw(20, 10));
    const struct {
        const char* name;
        Bytes magic;
    } cases[] = {
        {"c.jpeg", {0xFF, 0xD8, 0xFF}},
        {"c.JPE", {0xFF, 0xD8, 0xFF}},
        {"c.tiff", {'I', 'I', 42, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / c.name;
        ASSERT_EQ(run_framsel({dir / "in", out, "/H8", "/V4"}).status, 1);
        const Bytes written = read_bytes(out);
        ASSERT_GE(written.size(), c.magic.size());
        EXPECT_TRUE(Bytes(written.begin(), written.begin() + (long)c.magic.size()) == c.magic);
        EXPECT_EQ(run_framsel({out, dir / "back.raw", "/H4", "/V2"}).status, 1);
    }
}

TEST(Driver, RelativeAndDotNamesAreFileNames)
{
    TempDir dir;
    write_bytes(dir / "in", ramp_raw(20, 10));
    RunResult r = run_shell("cd " + shell_quote(dir.path) + " && " + FRAMSEL_BIN +
                            " ./in sub.out /H4 /V2");
    EXPECT_EQ(r.out, kBusyIdle + "Done sub.out\n");
    EXPECT_EQ(read_bytes(dir / "sub.out"), gray_raw_clip(8, 4, 4, 2));
}

TEST(Driver, InputThatIsNotARegularFileIsRefused)
{
    TempDir dir;
    ASSERT_TRUE(make_fifo(dir / "fifo"));
    ASSERT_TRUE(make_folder(dir / "folder"));
    const std::pair<std::string, std::string> cases[] = {
        {dir / "fifo", "a FIFO is not read: only a regular file is"},
        {dir / "folder", "Is a directory"},
        {"/dev/null", "a character device is not read: only a regular file is"},
    };
    for (const auto& [name, reason] : cases) {
        RunResult r = run_framsel({name, dir / "o", "/H1", "/V1"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err,
                  kBanner + "Error: unable to load image '" + name + "'\nReason: " + reason + "\n");
        EXPECT_FALSE(file_exists(dir / "o"));
    }
}

TEST(Driver, ProgressIndicatorUsesBackspacesAndNoLineEnd)
{
    TempDir dir;
    write_bytes(dir / "in", ramp_raw(4, 4));
    RunResult r = run_framsel({dir / "in", dir / "out", "/H2", "/V2"});
    ASSERT_EQ(r.status, 1);
    EXPECT_EQ(progress_texts(r.out), (std::vector<std::string>{"Busy ", "Idle "}));
}

}  // namespace

namespace {

TEST(Driver, NamesLongerThan260BytesAreKeptWhole)
{
    TempDir dir;
    std::string folder = dir.path;
    for (int i = 0; i < 6; i++) {
        folder += "/" + std::string(60, (char)('a' + i));
        ASSERT_TRUE(make_folder(folder));
    }
    const std::string in = folder + "/in.raw", out = folder + "/out.raw";
    ASSERT_GT(out.size(), 360u);
    write_bytes(in, ramp_raw(20, 10));
    RunResult r = run_framsel({in, out, "/H4", "/V2"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, kBusyIdle + "Done " + out + "\n");
    EXPECT_EQ(read_bytes(out), gray_raw_clip(8, 4, 4, 2));
}

TEST(Driver, ColourRawTooBigToHoldIsClippedAsColour)
{
    // Three planes of 4500 x 4500 do not fit under the address-space limit,
    // one would. Only the clip's window is read, so the clip is made, and
    // as colour: reading the file as its red plane and saving that in
    // place would destroy it.
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    TempDir dir;
    const int side = 4500;
    Bytes file((size_t)3 * side * side, 0x40);
    for (unsigned char b : {(unsigned char)(side & 0xFF), (unsigned char)(side >> 8),
                            (unsigned char)(side & 0xFF), (unsigned char)(side >> 8)})
        file.push_back(b);
    const std::string in = dir / "colour.raw";
    write_bytes(in, file);
    file.clear();
    file.shrink_to_fit();
    RunResult r = run_shell("ulimit -v 48000; " + shell_quote(FRAMSEL_BIN) + " " +
                            shell_quote(in) + " /H10 /V10");
    EXPECT_EQ(r.status, 1) << r.err;
    Bytes want(3 * 10 * 10, 0x40);
    want.insert(want.end(), {10, 0, 10, 0});
    EXPECT_EQ(read_bytes(in), want);
}

// A clip moved a band at a time is limited only by its output format: one
// whose plane would pass the 2 GiB that a picture in memory may hold, and
// that the output's header cannot describe either, ends as a clip that
// failed, after the pass through the file and before any pixel is read. A
// 46341 x 46341 raw colour file, sparse but for its trailer, is 6.4 GB of
// pixels: more than BMP's and TIFF's 32-bit sizes hold. Colour saved as PCX
// is counted into a palette, which keeps it to what a picture in memory may
// hold: it fails as soon, rather than counting 6.4 GB and writing them.
TEST(Driver, ClipBeyondTheImageLimitAndTheFormatFailsToClip)
{
    TempDir dir;
    const std::string in = dir / "huge.raw";
    const int64_t planes = (int64_t)3 * 46341 * 46341;
    make_sparse(in, {}, planes);
    const Bytes trailer = raw_trailer(46341, 46341);
    FILE* f = fopen(in.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(trailer.data(), 1, trailer.size(), f), trailer.size());
    ASSERT_EQ(fclose(f), 0);
    for (const char* name : {"out.bmp", "out.tif", "out.pcx"}) {
        const std::string out = dir / name;
        const RunResult r = run_framsel({in, out, "/H46341", "/V46341"});
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, kBusyIdle) << name;
        EXPECT_EQ(r.err, kBanner + "Error: failed to do clip\nReason: a clip of 46341x46341 is "
                                   "over the 2147483647-pixel limit of a picture in memory\n")
            << name;
        EXPECT_FALSE(file_exists(out)) << name;
    }
}

// A clip needs a band, not its size: under an address-space limit far
// below its 64 MB, an 8000 x 8000 grey clip is saved. Held whole, as it is
// for an output that sees each byte as it comes (a device), there is no
// memory for it, and it ends as a clip that does not fit, after the pass
// through the file, with nothing written.
TEST(Driver, ClipHoldsABandAndOneHeldWithoutMemoryFailsToClip)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    TempDir dir;
    const std::string in = dir / "big.raw";
    const int side = 9000;
    make_sparse(in, {}, (int64_t)side * side);
    const Bytes trailer = raw_trailer(side, side);
    FILE* f = fopen(in.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(trailer.data(), 1, trailer.size(), f), trailer.size());
    ASSERT_EQ(fclose(f), 0);
    const std::string limit = "ulimit -v 60000; " + shell_quote(FRAMSEL_BIN) + " " + shell_quote(in);

    const std::string out = dir / "out.raw";
    RunResult r = run_shell(limit + " " + shell_quote(out) + " /H8000 /V8000");
    EXPECT_EQ(r.status, 1) << r.err;
    struct stat st {};
    EXPECT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ((int64_t)st.st_size, (int64_t)8000 * 8000 + 4);

    r = run_shell(limit + " /dev/null /H8000 /V8000");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner + "Error: failed to do clip\n"
                               "Reason: out of memory (a block of 64000000 bytes)\n");
}

}  // namespace

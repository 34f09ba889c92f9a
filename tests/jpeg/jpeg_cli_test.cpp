// Whole-program runs on JPEG files: clips to JPEG and raw files, load
// failures and library warnings on the console, and a save that fails.
#include <gtest/gtest.h>

#include "tests/jpeg/jpeg_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

// The banner, as the program prints it before anything else.
std::string banner()
{
    const std::string err = run_framsel({}).err;
    return err.substr(0, err.rfind("Use: "));
}

// The centred w x h rectangle of what djpeg decodes from `path`, as PNM.
std::string djpeg_clip_command(const std::string& path, int w, int h)
{
    return "djpeg -pnm " + shell_quote(path) + " | pamcut -width " + std::to_string(w) +
           " -height " + std::to_string(h) + " -left " + std::to_string((37 - w) / 2) +
           " -top " + std::to_string((23 - h) / 2);
}

struct Clip {
    const char* fixture;  // 37 x 23
    const char* in_name;
};

void PrintTo(const Clip& c, std::ostream* os)
{
    *os << c.fixture << " as " << c.in_name;
}

class JpegRunClips : public ::testing::TestWithParam<Clip> {
protected:
    // Copies the fixture in under its input name and clips it centred to
    // 20 x 10 into `out_name`.
    RunResult clip_to(const std::string& out_name)
    {
        in = dir / GetParam().in_name;
        out = dir / out_name;
        write_bytes(in, read_bytes(data_path(std::string("jpeg/") + GetParam().fixture)));
        return run_framsel({in, out, "/H20", "/V10"});
    }
    TempDir dir;
    std::string in, out;
};

// The saved file is exactly what cjpeg makes of the same pixels at quality
// 75: the library's defaults and nothing added.
TEST_P(JpegRunClips, ToJpegAsCjpegEncodesTheRectangle)
{
    const RunResult run = clip_to("out.jpg");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, banner());
    const std::string done = "Done " + out + "\n";
    ASSERT_GE(run.out.size(), done.size());
    EXPECT_EQ(run.out.substr(run.out.size() - done.size()), done);

    const RunResult reference =
        run_shell(djpeg_clip_command(in, 20, 10) + " | cjpeg -quality 75");
    ASSERT_EQ(reference.status, 0);
    EXPECT_TRUE(read_bytes(out) == Bytes(reference.out.begin(), reference.out.end()));
}

// Raw planes keep the decoded pixels exactly.
TEST_P(JpegRunClips, ToRawKeepsTheDecodedPixels)
{
    const RunResult run = clip_to("out.raw");
    EXPECT_EQ(run.status, 1);

    const RunResult reference = run_shell(djpeg_clip_command(in, 20, 10));
    Pnm clip;
    ASSERT_TRUE(parse_pnm(Bytes(reference.out.begin(), reference.out.end()), &clip));
    Bytes expected;
    for (int p = 0; p < clip.channels; p++)
        for (size_t i = (size_t)p; i < clip.pixels.size(); i += (size_t)clip.channels)
            expected.push_back(clip.pixels[i]);
    for (unsigned char b : {20, 0, 10, 0})
        expected.push_back(b);
    EXPECT_TRUE(read_bytes(out) == expected);
}

INSTANTIATE_TEST_SUITE_P(Files, JpegRunClips,
                         ::testing::Values(Clip{"baseline_420.jpg", "in.jpg"},
                                           Clip{"progressive.jpg", "in.JIF"},
                                           Clip{"gray.jpg", "in.jif"}));

TEST(JpegRun, ConsoleShowsLoadErrorsAndLibraryWarningsOnly)
{
    struct Case {
        const char* fixture;
        int status;
        std::string err_after_banner;  // with IN for the input name
    };
    const Case cases[] = {
        {"cmyk.jpg", 0, "Error: unable to load image 'IN'\n"},
        // The refused header's warning, as a whole read prints it.
        {"cmyk_junk.jpg", 0,
         "Corrupt JPEG data: 3 extraneous bytes before marker 0xc0\n"
         "Error: unable to load image 'IN'\n"},
        {"malformed/not_jpeg.jpg", 0, "Error: unable to load image 'IN'\n"},
        {"malformed/undefined_table.jpg", 0, "Error: unable to load image 'IN'\n"},
        {"truncated.jpg", 1, "Premature end of JPEG file\n"},
    };
    const std::string head = banner();
    for (const Case& c : cases) {
        TempDir dir;
        const std::string in = dir / "in.jpg";
        write_bytes(in, read_bytes(data_path(std::string("jpeg/") + c.fixture)));
        const RunResult run = run_framsel({in, dir / "out.jpg", "/H20", "/V10"});
        std::string err = c.err_after_banner;
        const size_t at = err.find("IN");
        if (at != std::string::npos)
            err.replace(at, 2, in);
        EXPECT_EQ(run.status, c.status) << c.fixture;
        EXPECT_EQ(run.err, head + err) << c.fixture;
        EXPECT_EQ(file_exists(dir / "out.jpg"), c.status == 1) << c.fixture;
    }
}

// The encoder meets a file size limit part-way: the save fails, the file
// of that name keeps its old bytes and nothing else is left behind.
TEST(JpegRun, FailedEncodeLeavesTheExistingFile)
{
    TempDir dir;
    const std::string ppm = dir / "noise.ppm", in = dir / "in.jpg", out = dir / "out.jpg";
    Image noise = make_rgb_image(200, 200);
    const Bytes rgb = image_to_rgb(noise);
    image_free(&noise);
    Bytes file{'P', '6', '\n', '2', '0', '0', ' ', '2', '0', '0', '\n', '2', '5', '5', '\n'};
    file.insert(file.end(), rgb.begin(), rgb.end());
    write_bytes(ppm, file);
    ASSERT_EQ(run_shell("cjpeg -quality 95 " + shell_quote(ppm) + " > " + shell_quote(in)).status,
              0);
    const Bytes old = read_bytes(data_path("jpeg/gray.jpg"));
    write_bytes(out, old);

    // 16 blocks of 512 bytes: far less than the clipped noise needs.
    const RunResult run = run_shell("ulimit -f 16 && " + shell_quote(FRAMSEL_BIN) + " " +
                                    shell_quote(in) + " " + shell_quote(out) + " /H180 /V180");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("Error: unable to save image '" + out + "'\n"), std::string::npos);
    EXPECT_TRUE(read_bytes(out) == old);
    const RunResult listing = run_shell("ls -A " + shell_quote(dir.path));
    EXPECT_EQ(listing.out, "in.jpg\nnoise.ppm\nout.jpg\n");
}

}  // namespace

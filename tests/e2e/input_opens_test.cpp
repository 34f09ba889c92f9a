// A run opens its input once: the header step and the window read (or the
// pass of a run that ends before it needs pixels) share one open file, and
// so does the JPEG decoder that reads the rows below a window in a thread of
// its own, which reads that file by position.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

struct OpenCase {
    const char* name;
    const char* fixture;  // under tests/data; none: a 6 x 4 raw colour file
    const char* ext;
    const char* options;  // {V} stands for the picture's height
    int opens;
};

// A clip is saved; a width too large ends before it needs pixels.
bool is_clip(const OpenCase& c)
{
    return std::string(c.options).find("/H99999") == std::string::npos;
}

void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

// How many lines of an strace log open `path`.
int opens_of(const std::string& log, const std::string& path)
{
    const Bytes bytes = read_bytes(log);
    const std::string text(bytes.begin(), bytes.end());
    const std::string quoted = "\"" + path + "\"";
    int n = 0;
    for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1))
        n++;
    return n;
}

class InputOpens : public ::testing::TestWithParam<OpenCase> {};

TEST_P(InputOpens, OncePerRun)
{
    const OpenCase& c = GetParam();
    TempDir dir;
    const std::string in = dir / (std::string("in.") + c.ext);
    if (c.fixture)
        write_bytes(in, read_bytes(data_path(c.fixture)));
    else
        write_bytes(in, raw_file(Bytes(6 * 4 * 3, 0x55), 3, 6, 4));
    ImageInfo info{};
    ASSERT_EQ(read_header(in, &info), IMG_OK);
    std::string options = c.options;
    const size_t v = options.find("{V}");
    if (v != std::string::npos)
        options.replace(v, 3, std::to_string(info.height));

    const std::string log = dir / "trace";
    const RunResult r =
        run_shell("strace -f -qq -e trace=open,openat -o " + shell_quote(log) + " " +
                  framsel_command(SAVE_UNNAMED, true) + " " + shell_quote(in) + " " +
                  shell_quote(dir / "out.bmp") + " " + options);
    EXPECT_EQ(r.status, is_clip(c) ? 1 : 0) << r.err;
    EXPECT_EQ(opens_of(log, in), c.opens) << r.out << r.err;
}

// Clips of a row at the top leave rows below; a clip down to the last row
// leaves none; a width too large ends with the pass.
INSTANTIATE_TEST_SUITE_P(
    Table, InputOpens,
    ::testing::Values(
        OpenCase{"bmp", "bmp/rgb24_w5.bmp", "bmp", "/X0 /Y0 /H1 /V1", 1},
        OpenCase{"bmp_pass", "bmp/pal8_w5.bmp", "bmp", "/H99999 /V1", 1},
        OpenCase{"pcx", "pcx/im_odd.pcx", "pcx", "/X0 /Y0 /H1 /V1", 1},
        OpenCase{"pcx_pass", "pcx/im_odd.pcx", "pcx", "/H99999 /V1", 1},
        OpenCase{"tga", "tga/top_down_im.tga", "tga", "/X0 /Y0 /H1 /V1", 1},
        OpenCase{"tiff", "tiff/ii_strips.tif", "tif", "/X0 /Y0 /H1 /V1", 1},
        OpenCase{"raw", nullptr, "raw", "/X0 /Y0 /H1 /V1", 1},
        OpenCase{"raw_pass", nullptr, "raw", "/H99999 /V1", 1},
        OpenCase{"jpeg_rows_below", "jpeg/baseline_420.jpg", "jpg", "/X0 /Y0 /H1 /V1", 1},
        OpenCase{"jpeg_to_the_last_row", "jpeg/baseline_420.jpg", "jpg", "/X0 /Y0 /H1 /V{V}", 1},
        OpenCase{"jpeg_progressive", "jpeg/progressive.jpg", "jpg", "/X0 /Y0 /H1 /V1", 1},
        OpenCase{"jpeg_pass", "jpeg/baseline_420.jpg", "jpg", "/H99999 /V1", 1}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace

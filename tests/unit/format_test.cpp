#include "formats/format.h"

#include <cctype>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

TEST(FormatOf, ExtensionRule)
{
    const struct {
        const char* name;
        const Codec* format;
    } cases[] = {
        {"photo.bmp", &BMP_CODEC},  {"PHOTO.BMP", &BMP_CODEC}, {"Photo.Bmp", &BMP_CODEC},
        {"x.y.tga", &TGA_CODEC},    {"a.pcx", &PCX_CODEC},     {"scan.tif", &TIFF_CODEC},
        {"p.jpg", &JPEG_CODEC},     {"p.JIF", &JPEG_CODEC},    {"dir.v1/pic.Tga", &TGA_CODEC},
        {"photo.jpeg", &JPEG_CODEC}, {"p.JPE", &JPEG_CODEC},   {"scan.tiff", &TIFF_CODEC},
        {"x.TIFF", &TIFF_CODEC},     {"a.png", &RAW_CODEC},    {"name.", &RAW_CODEC},
        {"..\\pic", &RAW_CODEC},    {"a.bmp.\\x", &RAW_CODEC}, {"pic.bmpxx", &RAW_CODEC},
        {"bmp", &RAW_CODEC},        {"", &RAW_CODEC},          {".bmp", &BMP_CODEC},
        {"a.bm", &RAW_CODEC},       {"a.bmp ", &RAW_CODEC},    {"x.tif/raw", &RAW_CODEC},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_of(c.name), c.format) << '"' << c.name << '"';
}

TEST(FormatRefused, CommonFormatsNoCodecTakes)
{
    const struct {
        const char* name;
        const char* refused;
    } cases[] = {
        {"a.png", "PNG"},  {"A.PNG", "PNG"},   {"x.y.webp", "WEBP"}, {"p.heic", "HEIC"},
        {"p.avif", "AVIF"}, {"s.svg", "SVG"},  {"i.ppm", "PPM"},     {"a.png.bmp", nullptr},
        {"a.bmp", nullptr}, {"a.jpeg", nullptr}, {"a.pngx", nullptr}, {"png", nullptr},
    };
    for (const auto& c : cases) {
        const char* got = format_refused(c.name);
        EXPECT_STREQ(got ? got : "(none)", c.refused ? c.refused : "(none)") << c.name;
    }
}

namespace {

std::string with_case(std::string s, int (*to)(int))
{
    // toupper and tolower are undefined for negative values other than EOF, hence the cast to
    // unsigned char.
    for (char& c : s)
        c = (char)to((unsigned char)c);
    return s;
}

std::string upper(const std::string& s)
{
    return with_case(s, toupper);
}

std::string lower(const std::string& s)
{
    return with_case(s, tolower);
}

}  // namespace

// formats/list.sh, which the build, the fuzz targets and the benchmarks
// take the formats from, against the table: a line per row, in order, with
// the row's first extension and the codec's name, whose folders exist, and
// an extension that bench/compare knows how to make a benchmark picture of
// (tools/equivalence/checksums.sh clips those pictures too).
TEST(FormatList, EachLineIsItsTableRowAndNamesTheCodecsFiles)
{
    const std::string root = data_path("../..");
    const RunResult r = run_shell("sh " + shell_quote(root + "/formats/list.sh"));
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult pictures = run_shell(
        "python3 -c 'import runpy, sys; "
        "print(*runpy.run_path(sys.argv[1], run_name=\"table\")[\"MAKE_PICTURE\"])' " +
        shell_quote(root + "/bench/compare"));
    ASSERT_EQ(pictures.status, 0) << pictures.err;
    const std::string picture_exts = " " + pictures.out.substr(0, pictures.out.find('\n')) + " ";
    std::istringstream lines(r.out);
    std::string line;
    int row = 0;
    for (; std::getline(lines, line); row++) {
        SCOPED_TRACE(line);
        ASSERT_LT(row, CODEC_COUNT);
        std::istringstream words(line);
        std::string ext, name, more;
        ASSERT_TRUE(words >> ext >> name);
        EXPECT_FALSE(words >> more);
        EXPECT_EQ(lower(ext), ext);
        EXPECT_EQ(lower(name), name);
        EXPECT_EQ(upper(ext), CODECS[row]->extensions[0]);
        EXPECT_EQ(name, CODECS[row]->name);

        for (const std::string& path : {"formats/" + name + "/", "tests/" + name + "/"})
            EXPECT_TRUE(file_exists(root + "/" + path)) << path;
        EXPECT_NE(picture_exts.find(" " + ext + " "), std::string::npos)
            << "bench/compare has no MAKE_PICTURE command for ." << ext;
    }
    EXPECT_EQ(row, CODEC_COUNT);
}

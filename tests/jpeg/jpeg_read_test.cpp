// The JPEG reader against djpeg, which decodes with the same library at
// the same defaults: pixels and warning output must match exactly.
#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "tests/jpeg/jpeg_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

// A whole read with the progress output set aside and standard error kept.
int read_capturing(const std::string& path, Image* image, std::string* err)
{
    capture_stdout();
    testing::internal::CaptureStderr();
    const int result = load_image_as(&JPEG_CODEC, path.c_str(), image);
    *err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return result;
}

struct Fixture {
    const char* file;
    // The expected Image kind, IMG_RGB or IMG_GRAY; the channel count expected of djpeg's output
    // follows from it.
    int kind;
};

// GoogleTest finds this overload by argument type and uses it to show the parameter by its file
// name instead of as raw bytes.
void PrintTo(const Fixture& f, std::ostream* os)
{
    *os << f.file;
}

class JpegReadFixturesInterop : public ::testing::TestWithParam<Fixture> {};

TEST_P(JpegReadFixturesInterop, DecodesAsDjpegDoes)
{
    const Fixture& f = GetParam();
    const std::string path = data_path(std::string("jpeg/") + f.file);
    const Djpeg expected = djpeg(path);
    ASSERT_TRUE(expected.ok);

    Image image{};
    std::string err;
    const int result = read_capturing(path, &image, &err);

    ASSERT_EQ(result, IMG_OK);
    EXPECT_EQ(image.valid, IMG_OK);
    EXPECT_EQ(image.kind, f.kind);
    EXPECT_EQ(image.width, expected.pnm.width);
    EXPECT_EQ(image.height, expected.pnm.height);
    // Ties the two decoders' layouts together: a grey picture has to come out of djpeg with one
    // channel and a colour one with three, or the byte comparison below would set unlike layouts
    // side by side.
    EXPECT_EQ(expected.pnm.channels, f.kind == IMG_GRAY ? 1 : 3);
    // Compared inside EXPECT_TRUE so that a mismatch reports one failure and doesn't print both
    // pixel arrays.
    EXPECT_TRUE(pnm_pixels_of(image) == expected.pnm.pixels);
    // Library warnings (a truncated file's one line) and nothing else.
    EXPECT_EQ(err, expected.err);
    image_free(&image);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegReadFixturesInterop,
    ::testing::Values(Fixture{"baseline_420.jpg", IMG_RGB}, Fixture{"sample_422.jpg", IMG_RGB},
                      Fixture{"sample_444.jpg", IMG_RGB}, Fixture{"progressive.jpg", IMG_RGB},
                      Fixture{"restart.jpg", IMG_RGB}, Fixture{"arithmetic.jpg", IMG_RGB},
                      Fixture{"rgb_stored.jpg", IMG_RGB}, Fixture{"magick.jpg", IMG_RGB},
                      Fixture{"gray.jpg", IMG_GRAY}, Fixture{"gm_gray_progressive.jpg", IMG_GRAY},
                      Fixture{"truncated.jpg", IMG_RGB}));

// Pins the warning's literal text and the accepted result without running djpeg, which the fixture
// comparison above depends on.
TEST(JpegRead, TruncatedFilePrintsOneWarningLineAndLoads)
{
    Image image{};
    std::string err;
    const int result = read_capturing(data_path("jpeg/truncated.jpg"), &image, &err);
    EXPECT_EQ(result, IMG_OK);
    EXPECT_EQ(err, "Premature end of JPEG file\n");
    image_free(&image);
}

struct Refused {
    const char* file;
    bool before_storage;  // refused before image_alloc is reached
};

void PrintTo(const Refused& r, std::ostream* os)
{
    *os << r.file;
}

class JpegReadRefuses : public ::testing::TestWithParam<Refused> {};

// The record starts out holding another image: a file refused before any
// storage leaves it as it was, a failure after image_alloc releases it.
TEST_P(JpegReadRefuses, AnswersZeroSilently)
{
    const Refused& r = GetParam();
    Image image = make_gray_image(2, 2);
    // A copy of the record, not of its pixels: both hold the same plane address, so only `image`
    // is freed at the end.
    const Image before = image;

    std::string err;
    const int result = read_capturing(data_path(std::string("jpeg/") + r.file), &image, &err);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "");
    if (r.before_storage) {
        EXPECT_EQ(image.allocated, IMG_OK);
        // Compares addresses: the old storage must still be the one in place, neither released nor
        // replaced.
        EXPECT_EQ(image.plane0, before.plane0);
        EXPECT_EQ(image.width, 2);
    } else {
        EXPECT_EQ(image.allocated, 0);
        EXPECT_EQ(image.plane0, nullptr);
    }
    image_free(&image);
}

INSTANTIATE_TEST_SUITE_P(Files, JpegReadRefuses,
                         ::testing::Values(Refused{"cmyk.jpg", true},
                                           Refused{"malformed/empty.jpg", true},
                                           Refused{"malformed/not_jpeg.jpg", true},
                                           Refused{"malformed/no_image.jpg", true},
                                           Refused{"malformed/zero_width.jpg", true},
                                           Refused{"malformed/too_large.jpg", true},
                                           Refused{"malformed/undefined_table.jpg", false},
                                           Refused{"malformed/second_sof.jpg", false},
                                           Refused{"malformed/second_soi.jpg", false},
                                           Refused{"malformed/missing.jpg", true}));

TEST(JpegRead, ShowsProgressPerRowWithNoFinalCall)
{
    Image image{};
    capture_stdout();
    const int result = load_image_as(&JPEG_CODEC, data_path("jpeg/four_rows.jpg").c_str(), &image);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, IMG_OK);
    EXPECT_EQ(progress_texts(out),
              (std::vector<std::string>{"Idle ", " 25% ", " 50% ", " 75% "}));
    EXPECT_EQ(out.size(), 4u * 10u);
    image_free(&image);
}

}  // namespace

// The JPEG writer: files decode with djpeg to the expected size and
// component count, close to the source; refusals create no file.
#include <gtest/gtest.h>

#include "formats/jpeg/jpeg.h"
#include "tests/jpeg/jpeg_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

// At quality 75 smooth pictures come back well above this; a channel
// swap, a shifted row or a wrong palette lookup falls far below it.
constexpr double kMinPsnr = 35.0;

// Smooth gradients, which the coding keeps well, in any kind.
Image make_smooth_image(int kind, int width, int height)
{
    Image image{};
    EXPECT_EQ(image_alloc(&image, width, height, kind), IMG_OK);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const size_t i = (size_t)y * width + x;
            image.plane0[i] = (unsigned char)(20 + 4 * x + y);
            if (kind == IMG_RGB) {
                image.plane1[i] = (unsigned char)(230 - 5 * y);
                image.plane2[i] = (unsigned char)(60 + 2 * x + 2 * y);
            }
        }
    }
    if (kind == IMG_INDEXED) {
        for (int v = 0; v < 256; v++) {
            image.palette[3 * v] = (unsigned char)(255 - v);
            image.palette[3 * v + 1] = (unsigned char)v;
            image.palette[3 * v + 2] = (unsigned char)(v / 2 + 40);
        }
    }
    image.valid = IMG_OK;
    return image;
}

int write_quietly(const std::string& path, const Image& image, int quality)
{
    testing::internal::CaptureStdout();
    const int result = jpg_write(path.c_str(), image, quality);
    testing::internal::GetCapturedStdout();
    return result;
}

struct Shape {
    int kind;
    int width;
    int height;
};

void PrintTo(const Shape& s, std::ostream* os)
{
    *os << (s.kind == IMG_RGB ? "rgb " : s.kind == IMG_GRAY ? "gray " : "indexed ") << s.width
        << "x" << s.height;
}

class JpegWriteShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(JpegWriteShapes, DecodesCloseToTheSourceAndReadsBack)
{
    const Shape& s = GetParam();
    TempDir dir;
    const std::string path = dir / "out.jpg";
    Image source = make_smooth_image(s.kind, s.width, s.height);
    ASSERT_EQ(write_quietly(path, source, 75), IMG_OK);

    const Djpeg decoded = djpeg(path);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.err, "");
    EXPECT_EQ(decoded.pnm.width, s.width);
    EXPECT_EQ(decoded.pnm.height, s.height);
    EXPECT_EQ(decoded.pnm.channels, s.kind == IMG_GRAY ? 1 : 3);
    EXPECT_GE(psnr(pnm_pixels_of(source), decoded.pnm.pixels), kMinPsnr);

    Image back{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(jpg_read(path.c_str(), &back), IMG_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(back.kind, s.kind == IMG_GRAY ? IMG_GRAY : IMG_RGB);
    EXPECT_EQ(back.width, s.width);
    EXPECT_EQ(back.height, s.height);
    image_free(&back);
    image_free(&source);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegWriteShapes,
                         ::testing::Values(Shape{IMG_RGB, 1, 1}, Shape{IMG_RGB, 47, 33},
                                           Shape{IMG_GRAY, 1, 1}, Shape{IMG_GRAY, 47, 33},
                                           Shape{IMG_INDEXED, 47, 33},
                                           Shape{IMG_INDEXED, 3, 18}));

TEST(JpegWrite, QualityZeroToHundredIsAcceptedAndUsed)
{
    TempDir dir;
    Image image = make_smooth_image(IMG_RGB, 40, 30);
    for (int quality : {-1, 101, INT32_MIN, INT32_MAX}) {
        const std::string path = dir / ("q" + std::to_string(quality) + ".jpg");
        EXPECT_EQ(write_quietly(path, image, quality), 0) << quality;
        EXPECT_FALSE(file_exists(path)) << quality;
    }
    const std::string low = dir / "q0.jpg", high = dir / "q100.jpg";
    ASSERT_EQ(write_quietly(low, image, 0), IMG_OK);
    ASSERT_EQ(write_quietly(high, image, 100), IMG_OK);
    const Djpeg low_decoded = djpeg(low), high_decoded = djpeg(high);
    ASSERT_TRUE(low_decoded.ok && high_decoded.ok);
    const Bytes source = image_to_rgb(image);
    EXPECT_GT(psnr(source, high_decoded.pnm.pixels), psnr(source, low_decoded.pnm.pixels) + 10);
    image_free(&image);
}

TEST(JpegWrite, RefusesBeforeCreatingAFile)
{
    TempDir dir;
    const std::string path = dir / "out.jpg";

    Image unfilled = make_gray_image(4, 4);
    unfilled.valid = 0;
    EXPECT_EQ(write_quietly(path, unfilled, 75), 0);
    image_free(&unfilled);

    // The library encodes at most 65500 pixels either way.
    for (const Shape& s : {Shape{IMG_GRAY, 65501, 1}, Shape{IMG_GRAY, 1, 65501},
                           Shape{IMG_RGB, 65501, 1}}) {
        Image wide{};
        ASSERT_EQ(image_alloc(&wide, s.width, s.height, s.kind), IMG_OK);
        wide.valid = IMG_OK;
        EXPECT_EQ(write_quietly(path, wide, 75), 0) << s.width << "x" << s.height;
        image_free(&wide);
    }
    EXPECT_FALSE(file_exists(path));

    Image largest = make_smooth_image(IMG_GRAY, 65500, 1);
    EXPECT_EQ(write_quietly(path, largest, 75), IMG_OK);
    image_free(&largest);
}

TEST(JpegWrite, FailedWritesAnswerZero)
{
    // A small file fails only when the end is flushed, a large one already
    // when the library's buffer first fills.
    for (int side : {1, 300}) {
        Image image = make_rgb_image(side, side);
        EXPECT_EQ(write_quietly("/dev/full", image, 75), 0) << side;
        image_free(&image);
    }
    TempDir dir;
    Image image = make_gray_image(8, 8);
    EXPECT_EQ(write_quietly(dir / "no-such-folder/out.jpg", image, 75), 0);
    image_free(&image);
}

TEST(JpegWrite, ShowsProgressPerRowWithNoFinalCall)
{
    TempDir dir;
    for (int kind : {IMG_RGB, IMG_GRAY}) {
        Image image = make_smooth_image(kind, 9, 4);
        testing::internal::CaptureStdout();
        EXPECT_EQ(jpg_write((dir / "out.jpg").c_str(), image, 75), IMG_OK);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(progress_texts(out),
                  (std::vector<std::string>{"Idle ", " 25% ", " 50% ", " 75% "}));
        EXPECT_EQ(out.size(), 4u * 10u);
        image_free(&image);
    }
}

// A failed operation leaves the shared trap ready for the next one.
TEST(JpegTrap, EachOperationArmsItAfresh)
{
    TempDir dir;
    Image image = make_rgb_image(20, 10);
    Image loaded{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(jpg_read(data_path("jpeg/malformed/undefined_table.jpg").c_str(), &loaded), 0);
    EXPECT_EQ(jpg_write("/dev/full", image, 75), 0);
    EXPECT_EQ(jpg_write((dir / "a.jpg").c_str(), image, 75), IMG_OK);
    EXPECT_EQ(jpg_read(data_path("jpeg/malformed/not_jpeg.jpg").c_str(), &loaded), 0);
    EXPECT_EQ(jpg_read((dir / "a.jpg").c_str(), &loaded), IMG_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded.width, 20);
    image_free(&loaded);
    image_free(&image);
}

}  // namespace

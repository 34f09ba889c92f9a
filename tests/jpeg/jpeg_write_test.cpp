// The JPEG writer: files decode with djpeg to the expected size and
// component count, close to the source; refusals create no file.
#include <gtest/gtest.h>

#include "formats/format.h"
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
    capture_stdout();
    const int result = write_file(
        path, [&](FILE* f) { return write_image(&JPEG_CODEC, f, image, nullptr, quality); });
    testing::internal::GetCapturedStdout();
    return result;
}

// Whether the writer refuses the picture, answering 0 with nothing written
// to its stream and no progress shown.
bool refuses_quietly(const Image& image, int quality)
{
    long bytes = -1;
    capture_stdout();
    const int result = write_to_temp(
        [&](FILE* f) { return write_image(&JPEG_CODEC, f, image, nullptr, quality); }, &bytes);
    return testing::internal::GetCapturedStdout().empty() && result == 0 && bytes == 0;
}

// A marker segment ahead of the scan: its marker byte and what follows its
// two length bytes.
struct Segment {
    unsigned char marker;
    Bytes payload;
};

// The segments from the start of image up to and including the first scan
// header.
std::vector<Segment> header_segments(const Bytes& file)
{
    std::vector<Segment> segments;
    for (size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
        const size_t length = (size_t)file[at + 2] << 8 | file[at + 3];
        if (length < 2 || at + 2 + length > file.size())
            break;
        segments.push_back({file[at + 1], Bytes(file.begin() + (long)at + 4,
                                                file.begin() + (long)(at + 2 + length))});
        if (file[at + 1] == 0xDA)
            break;
        at += 2 + length;
    }
    return segments;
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

class JpegWriteShapesInterop : public ::testing::TestWithParam<Shape> {};

TEST_P(JpegWriteShapesInterop, DecodesCloseToTheSourceAndReadsBack)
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
    capture_stdout();
    EXPECT_EQ(load_image_as(&JPEG_CODEC, path.c_str(), &back), IMG_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(back.kind, s.kind == IMG_GRAY ? IMG_GRAY : IMG_RGB);
    EXPECT_EQ(back.width, s.width);
    EXPECT_EQ(back.height, s.height);
    image_free(&back);
    image_free(&source);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegWriteShapesInterop,
                         ::testing::Values(Shape{IMG_RGB, 1, 1}, Shape{IMG_RGB, 47, 33},
                                           Shape{IMG_GRAY, 1, 1}, Shape{IMG_GRAY, 47, 33},
                                           Shape{IMG_INDEXED, 47, 33},
                                           Shape{IMG_INDEXED, 3, 18}));

TEST(JpegWriteInterop, QualityZeroToHundredIsAcceptedAndUsed)
{
    TempDir dir;
    Image image = make_smooth_image(IMG_RGB, 40, 30);
    for (int quality : {-1, 101, INT32_MIN, INT32_MAX})
        EXPECT_TRUE(refuses_quietly(image, quality)) << quality;
    const std::string low = dir / "q0.jpg", high = dir / "q100.jpg";
    ASSERT_EQ(write_quietly(low, image, 0), IMG_OK);
    ASSERT_EQ(write_quietly(high, image, 100), IMG_OK);
    const Djpeg low_decoded = djpeg(low), high_decoded = djpeg(high);
    ASSERT_TRUE(low_decoded.ok && high_decoded.ok);
    const Bytes source = image_to_rgb(image);
    EXPECT_GT(psnr(source, high_decoded.pnm.pixels), psnr(source, low_decoded.pnm.pixels) + 10);
    image_free(&image);
}

// Quality 0 scales the tables past 255; clamped to 8 bits they keep the
// frame baseline (SOF0), which every decoder reads.
TEST(JpegWrite, QualityZeroWritesBaselineTables)
{
    TempDir dir;
    const std::string path = dir / "q0.jpg";
    Image image = make_smooth_image(IMG_RGB, 40, 30);
    ASSERT_EQ(write_quietly(path, image, 0), IMG_OK);
    image_free(&image);

    int frames = 0, tables = 0;
    bool clamped = false;
    for (const Segment& s : header_segments(read_bytes(path))) {
        const bool frame = s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 &&
                           s.marker != 0xC8 && s.marker != 0xCC;
        if (frame) {
            EXPECT_EQ(s.marker, 0xC0);
            frames++;
        }
        if (s.marker != 0xDB)
            continue;
        // Each table: precision (0: 8 bits) and number in one byte, then 64 values.
        for (size_t at = 0; at < s.payload.size(); at += 1 + 64 * (1 + (s.payload[at] >> 4))) {
            EXPECT_EQ(s.payload[at] >> 4, 0) << "table " << (s.payload[at] & 15);
            for (size_t k = 1; k <= 64 && at + k < s.payload.size(); k++)
                clamped = clamped || s.payload[at + k] == 255;
            tables++;
        }
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(tables, 2);  // luminance and chrominance
    EXPECT_TRUE(clamped);
}

TEST(JpegWrite, RefusesBeforeWritingAByteAndTheSaveBeforeCreatingAFile)
{
    TempDir dir;
    const std::string path = dir / "out.jpg";

    // The library encodes at most 65500 pixels either way.
    for (const Shape& s : {Shape{IMG_GRAY, 65501, 1}, Shape{IMG_GRAY, 1, 65501},
                           Shape{IMG_RGB, 65501, 1}}) {
        Image wide{};
        ASSERT_EQ(image_alloc(&wide, s.width, s.height, s.kind), IMG_OK);
        wide.valid = IMG_OK;
        EXPECT_TRUE(refuses_quietly(wide, 75)) << s.width << "x" << s.height;
        EXPECT_EQ(save_image(path.c_str(), wide), 0) << s.width << "x" << s.height;
        image_free(&wide);
    }
    EXPECT_FALSE(file_exists(path));

    Image largest = make_smooth_image(IMG_GRAY, 65500, 1);
    EXPECT_EQ(write_quietly(path, largest, 75), IMG_OK);
    image_free(&largest);
}

// A failed operation leaves the library ready for the next one.
TEST(JpegTrap, EachOperationArmsItAfresh)
{
    TempDir dir;
    Image image = make_rgb_image(20, 10);
    Image loaded{};
    capture_stdout();
    EXPECT_EQ(load_image_as(&JPEG_CODEC, data_path("jpeg/malformed/undefined_table.jpg").c_str(),
                            &loaded),
              0);
    const auto write = [&](FILE* f) { return write_image(&JPEG_CODEC, f, image, nullptr, 75); };
    EXPECT_EQ(write_file("/dev/full", write), 0);
    EXPECT_EQ(write_file(dir / "a.jpg", write), IMG_OK);
    EXPECT_EQ(load_image_as(&JPEG_CODEC, data_path("jpeg/malformed/not_jpeg.jpg").c_str(), &loaded),
              0);
    EXPECT_EQ(load_image_as(&JPEG_CODEC, (dir / "a.jpg").c_str(), &loaded), IMG_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded.width, 20);
    image_free(&loaded);
    image_free(&image);
}

}  // namespace

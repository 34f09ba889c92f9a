#include "formats/raw/raw.h"

#include <gtest/gtest.h>

#include "formats/format.h"
#include "tests/support/test_support.h"

namespace {

Bytes with_trailer(Bytes data, int w, int h)
{
    const Bytes t = raw_trailer(w, h);
    data.insert(data.end(), t.begin(), t.end());
    return data;
}

}  // namespace

TEST(Raw, InfersPlaneCountFromTheBytesAheadOfTheTrailer)
{
    TempDir dir;
    // A 3x2 picture needs 6 bytes for grey and 18 for three planes. The reader takes RGB if 18 are
    // there, else grey if 6 are, and ignores the rest: 10 bytes give grey, 19 give RGB, 5 fail. In
    // huge_trailer 65535 * 65535 passes the range of a 32-bit int, so the size has to be worked
    // out in a wider type.
    const struct {
        const char* name;
        size_t data_bytes;
        int w, h;
        int expect;  // 0, IMG_RGB or IMG_GRAY
    } cases[] = {
        {"gray", 6, 3, 2, IMG_GRAY},         {"rgb", 18, 3, 2, IMG_RGB},
        {"gray_plus_extra", 10, 3, 2, IMG_GRAY}, {"rgb_plus_extra", 19, 3, 2, IMG_RGB},
        {"too_short", 5, 3, 2, 0},           {"zero_width", 6, 0, 2, 0},
        {"zero_height", 6, 3, 0, 0},         {"huge_trailer", 6, 65535, 65535, 0},
    };
    for (const auto& c : cases) {
        Bytes data(c.data_bytes);
        // Up to 19 bytes, steps of 11 give different values (18 * 11 = 198), so a plane read from
        // the wrong offset shows up.
        for (size_t i = 0; i < data.size(); i++)
            data[i] = (unsigned char)(i * 11);
        const std::string path = dir / c.name;
        write_bytes(path, with_trailer(data, c.w, c.h));
        Image img{};
        const int got = load_image(path.c_str(), &img, 0, 0);
        ASSERT_EQ(got != 0, c.expect != 0) << c.name;
        if (!got) {
            EXPECT_EQ(img.allocated, 0) << c.name;
            continue;
        }
        EXPECT_EQ(img.kind, c.expect) << c.name;
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        const size_t n = (size_t)c.w * c.h;
        for (size_t i = 0; i < n; i++) {
            EXPECT_EQ(img.plane0[i], data[i]);
            if (c.expect == IMG_RGB) {
                EXPECT_EQ(img.plane1[i], data[n + i]);
                EXPECT_EQ(img.plane2[i], data[2 * n + i]);
            }
        }
        image_free(&img);
    }
}

TEST(Raw, FilesShorterThanTheTrailerFail)
{
    TempDir dir;
    // Three bytes is the longest file that still cannot hold the trailer.
    for (size_t size : {0, 1, 3}) {
        write_bytes(dir / "f", Bytes(size, 1));
        Image img{};
        EXPECT_EQ(load_image((dir / "f").c_str(), &img, 0, 0), 0) << size;
    }
}

TEST(Raw, GivenSizesSkipTheTrailerAndFallBackToGreyOnAShortRead)
{
    TempDir dir;
    // 10 bytes: too few for three 2x2 planes but enough for one; the trailer
    // bytes are never looked at.
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    write_bytes(dir / "f", data);
    Image img{};
    ASSERT_EQ(load_image((dir / "f").c_str(), &img, 2, 2), IMG_OK);
    EXPECT_EQ(img.kind, IMG_GRAY);
    // The grey plane begins at the first byte of the file, even though three planes were tried
    // first.
    EXPECT_EQ(Bytes(img.plane0, img.plane0 + 4), Bytes({1, 2, 3, 4}));
    image_free(&img);
    // Three 2x1 planes need 6 of the 10 bytes, so this time the read is long enough for RGB.
    ASSERT_EQ(load_image((dir / "f").c_str(), &img, 2, 1), IMG_OK);
    EXPECT_EQ(img.kind, IMG_RGB);
    image_free(&img);
}

TEST(Raw, RoundTripsEveryKindAndExpandsPalettes)
{
    TempDir dir;
    Image kinds[] = {make_rgb_image(5, 3), make_gray_image(5, 3), make_indexed_image(5, 3)};
    for (Image& img : kinds) {
        const std::string path = dir / "x.raw";
        ASSERT_EQ(save_image(path.c_str(), img), IMG_OK);
        // An indexed picture is written as three planes with its colours looked up, so it comes
        // back as RGB. With 15 pixels the files have 19 bytes for grey and 49 for the others.
        const int planes = img.kind == IMG_GRAY ? 1 : 3;
        EXPECT_EQ(read_bytes(path).size(), (size_t)planes * 15 + 4);
        Image back{};
        ASSERT_EQ(load_image(path.c_str(), &back, 0, 0), IMG_OK);
        EXPECT_EQ(back.kind, img.kind == IMG_GRAY ? IMG_GRAY : IMG_RGB);
        EXPECT_EQ(image_to_rgb(back), image_to_rgb(img));
        image_free(&back);
        image_free(&img);
    }
}

TEST(Raw, WritersRefuseSidesTheTrailerCannotHoldWithoutCreatingAFile)
{
    TempDir dir;
    Image wide{};
    ASSERT_EQ(image_alloc(&wide, 65536, 1, IMG_GRAY), IMG_OK);
    wide.valid = IMG_OK;
    long bytes = 0;
    EXPECT_EQ(write_to_temp([&](FILE* f) { return write_image(&RAW_CODEC, f, wide); }, &bytes), 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(save_image((dir / "a").c_str(), wide), 0);
    EXPECT_FALSE(file_exists(dir / "a"));
    image_free(&wide);
}

TEST(Raw, WritersTakeTheLargestSideTheTrailerHolds)
{
    TempDir dir;
    const std::string path = dir / "big";
    // The trailer's 16-bit fields hold up to 65535.
    const int sizes[][2] = {{65535, 1}, {1, 65535}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        Image gray = make_gray_image(s[0], s[1]), rgb = make_rgb_image(s[0], s[1]);
        const size_t n = 65535;
        ASSERT_EQ(write_file(&RAW_CODEC, path, gray), IMG_OK);
        EXPECT_TRUE(read_bytes(path) ==
                    with_trailer(Bytes(gray.plane0, gray.plane0 + n), s[0], s[1]));
        ASSERT_EQ(write_file(&RAW_CODEC, path, rgb), IMG_OK);
        Bytes planes(rgb.plane0, rgb.plane0 + n);
        planes.insert(planes.end(), rgb.plane1, rgb.plane1 + n);
        planes.insert(planes.end(), rgb.plane2, rgb.plane2 + n);
        EXPECT_TRUE(read_bytes(path) == with_trailer(planes, s[0], s[1]));
        image_free(&gray);
        image_free(&rgb);
    }
}

TEST(Raw, ProgressShowsBusyThenIdleOnLoad)
{
    TempDir dir;
    Image idx = make_indexed_image(2, 3);
    capture_stdout();
    ASSERT_EQ(write_file(&RAW_CODEC, dir / "p", idx), IMG_OK);
    testing::internal::GetCapturedStdout();

    Image back{};
    capture_stdout();
    ASSERT_EQ(load_image((dir / "p").c_str(), &back, 0, 0), IMG_OK);
    EXPECT_EQ(progress_texts(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"Busy ", "Idle "}));
    image_free(&back);
    image_free(&idx);
}

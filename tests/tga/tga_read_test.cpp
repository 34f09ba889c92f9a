#include <cstring>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/tga/tga.h"
#include "tests/support/test_support.h"

namespace {

// An 18-byte true-colour header for a w x h picture of `depth` bits.
Bytes tga_header(int w, int h, int descriptor, int type = 2, int depth = 24)
{
    return {0, 0, (unsigned char)type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            (unsigned char)(w & 0xFF), (unsigned char)(w >> 8),
            (unsigned char)(h & 0xFF), (unsigned char)(h >> 8),
            (unsigned char)depth, (unsigned char)descriptor};
}

// Loads `path`, expecting success, and answers its pixels as interleaved RGB.
Bytes load_rgb(const std::string& path, int* w = nullptr, int* h = nullptr)
{
    Image img{};
    EXPECT_EQ(load_image_as(&TGA_CODEC, path.c_str(), &img), IMG_OK) << path;
    if (!img.valid)
        return {};
    EXPECT_EQ(img.kind, IMG_RGB);
    if (w)
        *w = img.width;
    if (h)
        *h = img.height;
    Bytes rgb = image_to_rgb(img);
    image_free(&img);
    return rgb;
}

}  // namespace

class TgaReadFixture : public ::testing::TestWithParam<const char*> {};

// Files written by other programs load with the pixels netpbm's decoder sees.
TEST_P(TgaReadFixture, MatchesTheIndependentDecoder)
{
    const std::string base = data_path(std::string("tga/") + GetParam());
    Pnm expected;
    ASSERT_TRUE(load_pnm(base + ".ppm", &expected));
    int w = 0, h = 0;
    const Bytes got = load_rgb(base + ".tga", &w, &h);
    EXPECT_EQ(w, expected.width);
    EXPECT_EQ(h, expected.height);
    EXPECT_EQ(got, expected.pixels);
}

INSTANTIATE_TEST_SUITE_P(Files, TgaReadFixture,
                         ::testing::Values("bottom_up_gm", "bottom_up_id_gm", "bottom_up_id_netpbm",
                                           "top_down_im", "narrow_gm", "colormap_ahead",
                                           "colormap_length_no_map"));

class TgaReadRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(TgaReadRefused, AnswersZeroAndHoldsNothing)
{
    Image img{};
    capture_stdout();
    const int got =
        load_image_as(&TGA_CODEC, data_path(std::string("tga/") + GetParam()).c_str(), &img);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(img.allocated, 0);
    EXPECT_EQ(out, "") << "no progress on a refused file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, TgaReadRefused,
    ::testing::Values("refused/rle_im.tga", "refused/rle_netpbm.tga", "refused/depth32_im.tga",
                      "refused/depth16.tga", "refused/grey_im.tga", "refused/grey_netpbm.tga",
                      "refused/colormapped_im.tga", "refused/colormapped_netpbm.tga",
                      "malformed/empty.tga", "malformed/short_header.tga",
                      "malformed/zero_width.tga", "malformed/zero_height.tga",
                      "no_such_file.tga"));

// Descriptor bits 5 (top row first) and 4 (right to left) decide where each
// stored pixel lands; the image always has row 0 at the top.
TEST(TgaRead, StoredOrderFollowsTheDescriptor)
{
    // Stored pixels numbered 1..6 in file order, 3 per row, as B=G-1=R-2.
    Bytes stored;
    for (int k = 1; k <= 6; k++)
        stored.insert(stored.end(), {(unsigned char)(16 * k), (unsigned char)(16 * k + 1),
                                     (unsigned char)(16 * k + 2)});
    const struct {
        int descriptor;
        int order[6];  // stored pixel number shown at image position 0..5
    } cases[] = {
        {0x20, {1, 2, 3, 4, 5, 6}},
        {0x00, {4, 5, 6, 1, 2, 3}},
        {0x30, {3, 2, 1, 6, 5, 4}},
        {0x10, {6, 5, 4, 3, 2, 1}},
        {0xE8, {1, 2, 3, 4, 5, 6}},  // interleave and attribute bits do not matter
    };
    TempDir dir;
    for (const auto& c : cases) {
        Bytes file = tga_header(3, 2, c.descriptor);
        file.insert(file.end(), stored.begin(), stored.end());
        write_bytes(dir / "o.tga", file);
        const Bytes rgb = load_rgb(dir / "o.tga");
        ASSERT_EQ(rgb.size(), 18u);
        for (int i = 0; i < 6; i++) {
            const int k = c.order[i];
            EXPECT_EQ(rgb[3 * i], 16 * k + 2) << "descriptor " << c.descriptor << " pixel " << i;
            EXPECT_EQ(rgb[3 * i + 1], 16 * k + 1);
            EXPECT_EQ(rgb[3 * i + 2], 16 * k);
        }
    }
}

TEST(TgaRead, BytesAreBlueGreenRed)
{
    TempDir dir;
    Bytes file = tga_header(1, 1, 0x20);
    file.insert(file.end(), {0x10, 0x20, 0x30});
    write_bytes(dir / "p.tga", file);
    Image img{};
    ASSERT_EQ(load_image_as(&TGA_CODEC, (dir / "p.tga").c_str(), &img), IMG_OK);
    EXPECT_EQ(img.plane0[0], 0x30);
    EXPECT_EQ(img.plane1[0], 0x20);
    EXPECT_EQ(img.plane2[0], 0x10);
    image_free(&img);
}

// A file that ends inside its pixels still loads; what it lacks is black,
// even in a record whose storage is reused with old contents.
TEST(TgaRead, MissingPixelsAreBlack)
{
    TempDir dir;
    for (int descriptor : {0x20, 0x00}) {
        Bytes file = tga_header(3, 2, descriptor);
        for (int i = 0; i < 12; i++)  // one row and one pixel of the next
            file.push_back((unsigned char)(i + 1));
        write_bytes(dir / "short.tga", file);

        Image img{};
        ASSERT_EQ(image_alloc(&img, 3, 2, IMG_RGB), IMG_OK);
        for (unsigned char* p : {img.plane0, img.plane1, img.plane2})
            memset(p, 0xAA, 6);
        ASSERT_EQ(load_image_as(&TGA_CODEC, (dir / "short.tga").c_str(), &img), IMG_OK);
        const Bytes rgb = image_to_rgb(img);
        image_free(&img);

        const Bytes first = {3, 2, 1, 6, 5, 4, 9, 8, 7};
        const Bytes second = {12, 11, 10, 0, 0, 0, 0, 0, 0};
        Bytes expected = descriptor ? first : second;
        const Bytes& other = descriptor ? second : first;
        expected.insert(expected.end(), other.begin(), other.end());
        EXPECT_EQ(rgb, expected) << "descriptor " << descriptor;
    }
}

TEST(TgaRead, ReportsProgressBeforeEachRow)
{
    TempDir dir;
    Bytes file = tga_header(2, 4, 0x20);
    file.resize(file.size() + 2 * 4 * 3, 0x55);
    write_bytes(dir / "four.tga", file);
    Image img{};
    capture_stdout();
    ASSERT_EQ(load_image_as(&TGA_CODEC, (dir / "four.tga").c_str(), &img), IMG_OK);
    const std::string out = testing::internal::GetCapturedStdout();
    image_free(&img);
    EXPECT_EQ(progress_texts(out),
              (std::vector<std::string>{"Idle ", " 25% ", " 50% ", " 75% ", "Idle "}));
}

// A file cut short between the header step and the window read: the read
// says so and gives the missing rows black; a window of rows the file
// still holds reads whole and says nothing.
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 5, kH = 6;

struct CutCase {
    const char* name;
    const Codec* format;
    const char* ext;
    int kind;
    int stride;       // bytes per stored row
    int missing_row;  // the first of the two picture rows the cut removes
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class CutAfterHeader : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutAfterHeader, TheWindowReadSaysSoAndTheMissingRowsAreBlack)
{
    const CutCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / (std::string("pic.") + c.ext);
    Image source = c.kind == IMG_RGB ? make_rgb_image(kW, kH, 3) : make_indexed_image(kW, kH, 3);
    capture_stdout();  // the writer's progress
    const int saved = write_file(c.format, path, source);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(saved, IMG_OK);

    // Both readers have read the header before the cut.
    ImageReader whole{}, part{};
    ASSERT_EQ(load_open(path.c_str(), &whole), IMG_OK);
    ASSERT_EQ(load_open(path.c_str(), &part), IMG_OK);
    EXPECT_EQ(whole.info.ends_early, 0);
    // The last two stored rows go.
    const size_t size = read_bytes(path).size();
    ASSERT_EQ(truncate(path.c_str(), (off_t)(size - 2 * (size_t)c.stride)), 0);

    Image want{};
    ASSERT_EQ(image_copy_region(&want, source, 0, 0, kW, kH), IMG_OK);
    for (unsigned char* plane : {want.plane0, want.plane1, want.plane2})
        if (plane)
            memset(plane + (size_t)c.missing_row * kW, 0, 2 * (size_t)kW);

    capture_stdout();
    Image got{};
    int cut = 0;
    EXPECT_EQ(load_read_window(&whole, &got, {0, 0, kW, kH}, &cut), IMG_OK);
    EXPECT_EQ(cut, 1);
    EXPECT_TRUE(images_equal(got, want));

    // The rows the file still holds: the window lacks nothing.
    const int kept_y = c.missing_row == 0 ? 2 : 0;
    Image kept{}, kept_want{};
    ASSERT_EQ(image_copy_region(&kept_want, source, 1, kept_y, 3, kH - 2), IMG_OK);
    cut = 1;
    EXPECT_EQ(load_read_window(&part, &kept, {1, kept_y, 3, kH - 2}, &cut), IMG_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cut, 0);
    EXPECT_TRUE(images_equal(kept, kept_want));

    load_close(&whole);
    load_close(&part);
    for (Image* image : {&source, &want, &got, &kept, &kept_want})
        image_free(image);
}

// 5 x 6 pictures from the program's writers: BMP stores the bottom row
// first, TGA and TIFF the top row.
INSTANTIATE_TEST_SUITE_P(Table, CutAfterHeader,
                         ::testing::Values(CutCase{"bmp24", &BMP_CODEC, "bmp", IMG_RGB, 16, 0},
                                           CutCase{"bmp8", &BMP_CODEC, "bmp", IMG_INDEXED, 8, 0},
                                           CutCase{"tga", &TGA_CODEC, "tga", IMG_RGB, 15, 4},
                                           CutCase{"tiff", &TIFF_CODEC, "tif", IMG_RGB, 15, 4}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

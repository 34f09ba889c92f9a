// Windowed reads against whole reads, one table across the readers: every
// window of a file holds the same pixels as that rectangle of the whole
// picture, and shows the same progress, on files as other programs wrote
// them and on copies cut short.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/raw/raw.h"
#include "tests/support/test_support.h"

namespace {

struct Source {
    std::string name;  // test name
    std::string path;  // fixture under tests/data, or "" for a generated file
    double keep;       // the share of the file kept; 1 for the whole file
};

void PrintTo(const Source& s, std::ostream* os)
{
    *os << s.name;
}

// A 7 x 5 TGA stored bottom row first and each row right to left.
Bytes tga_right_to_left()
{
    Bytes b{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 5, 0, 24, 0x10};
    for (int i = 0; i < 7 * 5 * 3; i++)
        b.push_back((unsigned char)(i * 7 + 3));
    return b;
}

// An 8 x 200 PCX holding `data`, then the palette block, which a decoder
// that reads on takes as literal pixels: about a hundred rows of them.
Bytes pcx_8x200(const Bytes& data)
{
    Bytes b(128, 0);
    b[0] = 10;    // manufacturer
    b[1] = 5;     // version
    b[2] = 1;     // encoding
    b[3] = 8;     // bits per pixel
    b[8] = 7;     // window x-max
    b[10] = 199;  // window y-max
    b[65] = 1;    // colour planes
    b[66] = 8;    // bytes per line
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(12);
    for (int i = 0; i < 768; i++)
        b.push_back((unsigned char)(i % 192));
    return b;
}

// Run-length data that runs out near row 100: two rows of runs. Progress
// stops where the data does.
Bytes pcx_data_ends_early()
{
    return pcx_8x200({0xC8, 0x11, 0xC8, 0x22});
}

// 53 rows of runs of one pixel, two bytes a pixel, the most a row can
// take: the data (palette block included) runs out in row 149, though
// past row 0 it holds a byte for every pixel of the 199 rows left.
Bytes pcx_two_byte_codes()
{
    Bytes data;
    for (int y = 0; y < 53; y++)
        for (int x = 0; x < 8; x++)
            data.insert(data.end(), {0xC1, (unsigned char)(1 + y * 8 + x)});
    return pcx_8x200(data);
}

std::vector<Source> sources()
{
    std::vector<Source> s;
    // rgb24_w4's rows need no padding, so its pixels end exactly at the
    // file's end.
    for (const char* f : {"bmp/rgb24_w5.bmp",         "bmp/rgb24_w4.bmp",
                          "bmp/rgb24_top.bmp",        "bmp/rgb24_v5.bmp",
                          "bmp/pal8_w3.bmp",          "bmp/pal8_top.bmp",
                          "bmp/pal8_16colours.bmp",   "tga/bottom_up_gm.tga",
                          "tga/top_down_im.tga",      "tga/bottom_up_id_netpbm.tga",
                          "tga/colormap_ahead.tga",   "tiff/ii_strips.tif",
                          "tiff/mm_row_strips.tif",   "tiff/mm_one_strip.tif",
                          "tiff/thin_strips.tif",     "pcx/im_odd.pcx",
                          "pcx/pm_odd.pcx",           "pcx/grey.pcx",
                          "bmp/pal1_w13.bmp",         "bmp/pal2_hand.bmp",
                          "bmp/pal4_w13.bmp",         "bmp/os2_pal4.bmp",
                          "bmp/os2_rgb24.bmp",        "bmp/rgb16_565_ffmpeg.bmp",
                          "bmp/rgb16_444_ffmpeg.bmp", "bmp/rgb32_im5.bmp",
                          "bmp/rle8_hand.bmp",        "bmp/rle4_hand.bmp",
                          "bmp/rle8_moves.bmp",       "bmp/rle4_moves.bmp"}) {
        std::string name = f;
        for (char& c : name)
            if (c == '/' || c == '.')
                c = '_';
        s.push_back({name, f, 1});
        // Cut short, a PCX file loses its palette block and a TIFF file made
        // by these programs its directory, and are refused; so are the two
        // smallest BMP files, whose halves end inside the colours-used
        // field.
        const bool bmp_cut = name.rfind("bmp", 0) == 0 && name != "bmp_pal1_w13_bmp" &&
                             name != "bmp_pal2_hand_bmp";
        if (bmp_cut || name.rfind("tga_b", 0) == 0 || name.rfind("tga_t", 0) == 0) {
            s.push_back({name + "_cut_at_half", f, 0.5});
            s.push_back({name + "_cut_at_nine_tenths", f, 0.9});
        }
    }
    s.push_back({"tga_right_to_left", "", 1});
    s.push_back({"pcx_data_ends_early", "", 1});
    s.push_back({"pcx_two_byte_codes", "", 1});
    // The TIFF writer puts the directory ahead of the pixels.
    for (double keep : {1.0, 0.5, 0.9})
        s.push_back({"tiff_directory_first_" + std::to_string((int)(keep * 100)), "", keep});
    s.push_back({"raw_colour", "", 1});
    s.push_back({"raw_grey", "", 1});
    return s;
}

std::string make_source(const Source& s, const TempDir& dir)
{
    Bytes b;
    std::string ext;
    if (!s.path.empty()) {
        b = read_bytes(data_path(s.path));
        ext = s.path.substr(s.path.rfind('.'));
    } else if (s.name == "tga_right_to_left") {
        b = tga_right_to_left();
        ext = ".tga";
    } else if (s.name == "pcx_data_ends_early") {
        b = pcx_data_ends_early();
        ext = ".pcx";
    } else if (s.name == "pcx_two_byte_codes") {
        b = pcx_two_byte_codes();
        ext = ".pcx";
    } else {
        const bool tiff = s.name.rfind("tiff", 0) == 0;
        // Large enough that half of the TIFF file is inside its pixels.
        Image img = s.name == "raw_grey" ? make_gray_image(9, 6, 3)
                                         : make_rgb_image(tiff ? 40 : 9, tiff ? 30 : 6, 3);
        ext = tiff ? ".tif" : ".raw";
        const std::string made = dir / ("made" + ext);
        capture_stdout();
        EXPECT_EQ(write_file(tiff ? &TIFF_CODEC : &RAW_CODEC, made, img), IMG_OK);
        testing::internal::GetCapturedStdout();
        image_free(&img);
        b = read_bytes(made);
    }
    b.resize((size_t)((double)b.size() * s.keep));
    const std::string path = dir / ("source" + ext);
    write_bytes(path, b);
    return path;
}

std::vector<ImageWindow> windows_of(int w, int h)
{
    std::vector<ImageWindow> v = {{0, 0, w, h},         {0, 0, 1, 1},
                                  {w - 1, h - 1, 1, 1}, {w - 1, 0, 1, h},
                                  {0, h - 1, w, 1},     {w / 2, h / 3, (w + 2) / 3, (h + 1) / 2}};
    if (w > 2 && h > 2)
        v.push_back({1, 1, w - 2, h - 2});
    return v;
}

class WindowRead : public ::testing::TestWithParam<Source> {};

TEST_P(WindowRead, EqualsTheRectangleOfTheWholePictureWithTheSameProgress)
{
    TempDir dir;
    const std::string path = make_source(GetParam(), dir);

    Image whole{};
    capture_stdout();
    const int loaded = load_image(path.c_str(), &whole, 0, 0);
    const std::string whole_progress = testing::internal::GetCapturedStdout();
    ASSERT_EQ(loaded, IMG_OK);

    ImageInfo info{};
    ASSERT_EQ(read_header(path, &info), IMG_OK);
    EXPECT_EQ(info.width, whole.width);
    EXPECT_EQ(info.height, whole.height);
    EXPECT_EQ(info.kind, whole.kind);
    EXPECT_EQ(info.ends_early != 0, GetParam().keep < 1);

    capture_stdout();
    Image none{};
    EXPECT_EQ(read_pass(path), IMG_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), whole_progress) << "pass through";
    EXPECT_EQ(none.allocated, 0);

    for (const ImageWindow& w : windows_of(whole.width, whole.height)) {
        SCOPED_TRACE(testing::Message() << "window " << w.width << "x" << w.height << "+" << w.x
                                        << "+" << w.y);
        Image want{}, got{};
        ASSERT_EQ(image_copy_region(&want, whole, w.x, w.y, w.width, w.height), IMG_OK);
        capture_stdout();
        const int read = read_window(path, &got, w);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), whole_progress);
        ASSERT_EQ(read, IMG_OK);
        EXPECT_TRUE(images_equal(got, want));
        image_free(&got);
        image_free(&want);
    }

    // Windows that do not lie wholly inside the picture are refused.
    for (const ImageWindow& w :
         {ImageWindow{-1, 0, 1, 1}, ImageWindow{0, 0, whole.width + 1, 1},
          ImageWindow{0, whole.height, 1, 1}, ImageWindow{0, 0, 0, 1}}) {
        Image got{};
        capture_stdout();
        EXPECT_EQ(read_window(path, &got, w), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(got.allocated, 0);
    }
    image_free(&whole);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowRead, ::testing::ValuesIn(sources()),
                         [](const auto& test) { return test.param.name; });

}  // namespace

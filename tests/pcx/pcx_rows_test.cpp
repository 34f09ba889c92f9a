// PCX reader a band at a time: bands of any height give the pixels and the
// progress calls of the whole window read, including files whose stored
// rows are shorter than the picture's and files whose data ends early.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/pcx/pcx.h"
#include "image/fileio.h"
#include "tests/pcx/pcx_test_support.h"
#include "tests/support/test_support.h"

// The window read whole: one band as tall as the window.
static int read_whole(const PcxReader& reader, Image* image, ImageWindow window)
{
    if (!image_alloc(image, window.width, window.height, IMG_INDEXED))
        return 0;
    PcxRows rows{};
    if (!pcx_rows_begin(reader, window, &rows)) {
        image_free(image);
        return 0;
    }
    pcx_rows(&rows, *image);
    image->valid = IMG_OK;
    return pcx_rows_end(&rows);
}

namespace {

// Stored rows for a picture of `height` rows, each starting with a run of
// 1 to 5 pixels and then single values: with bytes per line below the
// width, a run can reach past a row's end and picture rows are pieced
// together from several stored rows.
Bytes varied_rows(int height, int codes_per_row)
{
    Bytes data;
    for (int r = 0; r < height; r++) {
        data.push_back((unsigned char)(0xC1 + r % 5));
        data.push_back((unsigned char)(r * 7 % 190));
        for (int k = 1; k < codes_per_row; k++)
            data.push_back((unsigned char)((r + k * 13) % 190));
    }
    return data;
}

struct Source {
    const char* name;
    const char* data_file;  // under tests/data/pcx, or null for `crafted`
    Bytes crafted;
};

void PrintTo(const Source& s, std::ostream* os)
{
    *os << s.name;
}

class PcxRowsBands : public ::testing::TestWithParam<Source> {};

TEST_P(PcxRowsBands, GiveTheWindowReadsPixelsAndProgress)
{
    const Source& s = GetParam();
    TempDir dir;
    std::string name;
    if (s.data_file) {
        name = data_path(std::string("pcx/") + s.data_file);
    } else {
        name = dir / "crafted.pcx";
        write_bytes(name, s.crafted);
    }
    FilePtr file(file_open_read(name.c_str()));
    ASSERT_TRUE(file);
    PcxReader reader{};
    ImageInfo info{};
    ASSERT_EQ(pcx_open(file.get(), &reader, &info), IMG_OK);
    const int w = reader.width, h = reader.height;
    const ImageWindow windows[] = {{0, 0, w, h},
                                   {w / 3, h / 3, (w + 1) / 2, (h + 1) / 2},
                                   {0, h - 1, w, 1},
                                   {w - 1, 0, 1, h},
                                   {0, 0, w, 1}};
    ProgressLog log;
    for (const ImageWindow& window : windows) {
        Image whole{};
        ASSERT_EQ(read_whole(reader, &whole, window), IMG_OK);
        const std::vector<int> expected_progress = log.take();
        for (int band_height : {1, 3, 64, window.height}) {
            SCOPED_TRACE(testing::Message()
                         << "window " << window.x << "," << window.y << " " << window.width << "x"
                         << window.height << ", bands of " << band_height);
            Image band{};
            ASSERT_EQ(image_alloc(&band, window.width, band_height, IMG_INDEXED), IMG_OK);
            PcxRows rows{};
            ASSERT_EQ(pcx_rows_begin(reader, window, &rows), IMG_OK);
            Bytes pixels;
            for (int y = 0; y < window.height; y += band_height) {
                Image part = band;
                part.height = std::min(band_height, window.height - y);
                memset(part.plane0, 0xAA, (size_t)part.width * part.height);
                ASSERT_EQ(pcx_rows(&rows, part), IMG_OK) << "row " << y;
                pixels.insert(pixels.end(), part.plane0,
                              part.plane0 + (size_t)part.width * part.height);
            }
            EXPECT_EQ(pcx_rows_end(&rows), IMG_OK);
            EXPECT_EQ(log.take(), expected_progress);
            EXPECT_TRUE(pixels ==
                        Bytes(whole.plane0, whole.plane0 + (size_t)window.width * window.height));
            EXPECT_EQ(memcmp(band.palette, reader.palette, IMG_PALETTE_BYTES), 0);
            image_free(&band);
        }
        image_free(&whole);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PcxRowsBands,
    ::testing::Values(
        Source{"netpbm_odd_width", "pm_odd.pcx", {}},
        Source{"imagemagick_even_width", "im_even.pcx", {}}, Source{"grey", "grey.pcx", {}},
        // Four bytes a stored row for ten pixels: a picture row
        // takes two or three stored rows, and the lower rows are
        // never reached.
        Source{"bytes_per_line_below_width", nullptr, make_pcx(0, 0, 9, 69, 4, varied_rows(70, 3))},
        // The data runs out in row 20 of 40, into the palette
        // block.
        Source{"cut_short", nullptr, make_pcx(0, 0, 39, 39, 40, {0xE8, 3}, 1)},
        // Stored rows run out long before the file does.
        Source{"rows_below_counted", nullptr, make_pcx(0, 0, 29, 99, 30, varied_rows(40, 26))}),
    [](const testing::TestParamInfo<Source>& p) { return std::string(p.param.name); });

TEST(PcxRows, RefusalsTouchNothingAndAnEarlyEndShowsOnlyIdle)
{
    const std::string name = data_path("pcx/pm_odd.pcx");
    FilePtr file(file_open_read(name.c_str()));
    ASSERT_TRUE(file);
    PcxReader reader{};
    ImageInfo info{};
    ASSERT_EQ(pcx_open(file.get(), &reader, &info), IMG_OK);
    ProgressLog log;

    // A window outside the picture: nothing begins, and ending it shows nothing.
    PcxRows rows{};
    EXPECT_EQ(pcx_rows_begin(reader, ImageWindow{30, 0, 8, 2}, &rows), 0);
    EXPECT_EQ(pcx_rows_end(&rows), 0);
    EXPECT_TRUE(log.take().empty());

    // Bands that do not fit the window leave the decoding where it was.
    const ImageWindow window{2, 3, 10, 4};
    Image whole{};
    ASSERT_EQ(read_whole(reader, &whole, window), IMG_OK);
    log.take();
    ASSERT_EQ(pcx_rows_begin(reader, window, &rows), IMG_OK);
    Image band{}, wide{}, grey{};
    ASSERT_EQ(image_alloc(&band, 10, 2, IMG_INDEXED), IMG_OK);
    ASSERT_EQ(image_alloc(&wide, 11, 2, IMG_INDEXED), IMG_OK);
    ASSERT_EQ(image_alloc(&grey, 10, 2, IMG_GRAY), IMG_OK);
    EXPECT_EQ(pcx_rows(&rows, wide), 0);
    EXPECT_EQ(pcx_rows(&rows, grey), 0);
    Image tall = band;
    tall.height = 5;
    EXPECT_EQ(pcx_rows(&rows, tall), 0);
    ASSERT_EQ(pcx_rows(&rows, band), IMG_OK);
    EXPECT_EQ(memcmp(band.plane0, whole.plane0, 20), 0);
    const std::vector<int> shown = log.take();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), PROGRESS_BUSY);

    // Ended with rows of the window left: idle, and nothing of the rows below.
    EXPECT_EQ(pcx_rows_end(&rows), IMG_OK);
    EXPECT_EQ(log.take(), std::vector<int>{0});
    EXPECT_EQ(pcx_rows(&rows, band), 0);
    EXPECT_EQ(pcx_rows_end(&rows), 0);
    EXPECT_TRUE(log.take().empty());
    image_free(&band);
    image_free(&wide);
    image_free(&grey);
    image_free(&whole);
}

}  // namespace

// TIFF variants read through libtiff: files from other programs checked
// against independent decoders, whole and windowed; alpha; pages; refusals;
// damaged files that libtiff is left to judge.
#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/tiff/tiff.h"
#include "tests/support/test_support.h"

namespace {

enum Decoder { TIFFTOPNM, CONVERT };

struct Variant {
    const char* file;  // under tests/data/tiff/variants
    int kind;
    Decoder decoder;   // tifftopnm knows neither YCbCr nor grey with alpha
};

void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.file;
}

// The window of the picture as the independent decoder gives it, widened
// to 8-bit RGB.
Pnm decode_window(const TempDir& dir, const std::string& path, Decoder decoder, ImageWindow w)
{
    const std::string ppm = dir / "decoded.ppm";
    const std::string decode = decoder == TIFFTOPNM ? "tifftopnm " + shell_quote(path)
                                                    : "convert " + shell_quote(path) +
                                                          " -alpha off ppm:-";
    const RunResult r = run_shell(decode + " | pamcut " + std::to_string(w.x) + " " +
                                  std::to_string(w.y) + " " + std::to_string(w.width) + " " +
                                  std::to_string(w.height) +
                                  " | ppmtoppm | pamdepth 255 > " + shell_quote(ppm));
    EXPECT_EQ(r.status, 0) << r.err;
    Pnm pnm;
    EXPECT_TRUE(load_pnm(ppm, &pnm));
    return pnm;
}

class TiffLibVariantInterop : public ::testing::TestWithParam<Variant> {};

// The fixtures are 13 x 9; the inner window starts off the first byte of
// packed rows and off the first tile and strip, and ends inside them.
TEST_P(TiffLibVariantInterop, MatchesAnIndependentDecoderWholeAndWindowed)
{
    const Variant& v = GetParam();
    const std::string path = data_path(std::string("tiff/variants/") + v.file);
    for (const ImageWindow w : {ImageWindow{0, 0, 13, 9}, ImageWindow{3, 2, 9, 6},
                                ImageWindow{12, 8, 1, 1}}) {
        SCOPED_TRACE(std::to_string(w.x) + "," + std::to_string(w.y));
        TempDir dir;
        Image img{};
        int ends_early = -1;
        ASSERT_EQ(read_window(path, &img, w, &ends_early), IMG_OK);
        EXPECT_EQ(img.kind, v.kind);
        EXPECT_EQ(ends_early, 0);
        const Pnm want = decode_window(dir, path, v.decoder, w);
        EXPECT_EQ(img.width, want.width);
        EXPECT_EQ(img.height, want.height);
        EXPECT_EQ(image_to_rgb(img), want.pixels);
        image_free(&img);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TiffLibVariantInterop,
    ::testing::Values(
        Variant{"lzw.tif", IMG_RGB, TIFFTOPNM}, Variant{"lzw_predictor.tif", IMG_RGB, TIFFTOPNM},
        Variant{"deflate.tif", IMG_RGB, TIFFTOPNM},
        Variant{"deflate_strips.tif", IMG_RGB, TIFFTOPNM},
        Variant{"deflate32946.tif", IMG_RGB, TIFFTOPNM},
        Variant{"adobe_deflate_pil.tif", IMG_RGB, TIFFTOPNM},
        Variant{"mm_deflate_predictor.tif", IMG_RGB, TIFFTOPNM},
        Variant{"packbits.tif", IMG_RGB, TIFFTOPNM}, Variant{"jpeg_rgb.tif", IMG_RGB, TIFFTOPNM},
        Variant{"jpeg_ycbcr.tif", IMG_RGB, CONVERT}, Variant{"tiled.tif", IMG_RGB, TIFFTOPNM},
        Variant{"tiled_lzw.tif", IMG_RGB, TIFFTOPNM},
        Variant{"tiled_planar.tif", IMG_RGB, TIFFTOPNM}, Variant{"planar.tif", IMG_RGB, TIFFTOPNM},
        Variant{"planar_lzw.tif", IMG_RGB, TIFFTOPNM}, Variant{"bigtiff.tif", IMG_RGB, TIFFTOPNM},
        Variant{"bigtiff_mm.tif", IMG_RGB, TIFFTOPNM},
        Variant{"two_pages_lzw.tif", IMG_RGB, TIFFTOPNM},
        Variant{"grey8.tif", IMG_GRAY, TIFFTOPNM}, Variant{"grey8_pil.tif", IMG_GRAY, TIFFTOPNM},
        Variant{"grey4.tif", IMG_GRAY, TIFFTOPNM}, Variant{"grey2.tif", IMG_GRAY, TIFFTOPNM},
        Variant{"grey1.tif", IMG_GRAY, TIFFTOPNM}, Variant{"miniswhite8.tif", IMG_GRAY, TIFFTOPNM},
        Variant{"miniswhite1.tif", IMG_GRAY, TIFFTOPNM}, Variant{"g3.tif", IMG_GRAY, TIFFTOPNM},
        Variant{"g4.tif", IMG_GRAY, TIFFTOPNM}, Variant{"grey_alpha_pil.tif", IMG_GRAY, CONVERT},
        Variant{"palette8.tif", IMG_INDEXED, TIFFTOPNM},
        Variant{"palette8_plain.tif", IMG_INDEXED, TIFFTOPNM},
        Variant{"palette8_pil.tif", IMG_INDEXED, TIFFTOPNM},
        Variant{"palette4.tif", IMG_INDEXED, TIFFTOPNM},
        Variant{"palette2.tif", IMG_INDEXED, TIFFTOPNM},
        Variant{"palette1.tif", IMG_INDEXED, TIFFTOPNM},
        Variant{"rgba_opaque.tif", IMG_RGB, TIFFTOPNM},
        Variant{"rgba_opaque_plain.tif", IMG_RGB, TIFFTOPNM},
        Variant{"rgba_opaque_pil.tif", IMG_RGB, TIFFTOPNM}),
    [](const ::testing::TestParamInfo<Variant>& p) {
        std::string name = p.param.file;
        name = name.substr(0, name.find('.'));
        return name;
    });

// A strip too large to decode whole is decoded a row at a time, through
// the rows above the window: windows deep in it, and bands asked for from
// the bottom band up, as a writer of bottom-up files takes them, match the
// independent decoder; so do the strips of a picture in planes, which take
// turns.
TEST(TiffLibInterop, LargeStripGivesItsRowsInAnyOrder)
{
    for (const char* file : {"large_strip.tif", "large_strip_planar.tif"})
    for (const ImageWindow w : {ImageWindow{0, 0, 1500, 1000}, ImageWindow{190, 600, 90, 400},
                                ImageWindow{1400, 990, 100, 10}}) {
        const std::string path = data_path(std::string("tiff/variants/") + file);
        SCOPED_TRACE(std::string(file) + " " + std::to_string(w.x) + "," + std::to_string(w.y));
        TempDir dir;
        const Pnm want = decode_window(dir, path, TIFFTOPNM, w);
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        CodecState* state = nullptr;
        ImageInfo info{};
        ASSERT_EQ(TIFF_CODEC.open(f, ReadOptions{}, &state, &info), IMG_OK);
        ASSERT_EQ(TIFF_CODEC.rows_begin(state, w, nullptr), IMG_OK);
        Image img{};
        ASSERT_EQ(image_alloc(&img, w.width, w.height, IMG_RGB), IMG_OK);
        constexpr int kBand = 64;
        for (int first = (w.height - 1) / kBand * kBand; first >= 0; first -= kBand) {
            const int n = std::min(kBand, w.height - first);
            ASSERT_EQ(TIFF_CODEC.rows(state, first, image_band(img, first, n)), IMG_OK);
        }
        int ends_early = -1;
        TIFF_CODEC.rows_end(state, &ends_early);
        TIFF_CODEC.close(state);
        fclose(f);
        EXPECT_EQ(ends_early, 0);
        EXPECT_EQ(image_to_rgb(img), want.pixels);
        image_free(&img);
    }
}

// The alpha of rgba_clear_pil.tif is 0 at (2, 1) alone: a window that
// holds that pixel is refused, before a row is given; any other loads.
TEST(TiffLib, AlphaIsJudgedInTheWindowOnly)
{
    const std::string path = data_path("tiff/variants/rgba_clear_pil.tif");
    struct Case {
        ImageWindow window;
        bool loads;
    };
    for (const Case c : {Case{{0, 0, 13, 9}, false}, Case{{2, 1, 1, 1}, false},
                         Case{{3, 0, 10, 9}, true}, Case{{0, 2, 13, 7}, true},
                         Case{{0, 0, 2, 9}, true}}) {
        SCOPED_TRACE(std::to_string(c.window.x) + "," + std::to_string(c.window.y));
        Image img{};
        EXPECT_EQ(read_window(path, &img, c.window) == IMG_OK, c.loads);
        image_free(&img);
    }
}

TEST(TiffLib, PagesAfterTheFirstAreCounted)
{
    struct Case {
        const char* file;
        int more;
    };
    for (const Case c : {Case{"variants/two_pages_lzw.tif", 1}, Case{"variants/lzw.tif", 0}}) {
        ImageInfo info{};
        ASSERT_EQ(read_header(data_path(std::string("tiff/") + c.file), &info), IMG_OK);
        EXPECT_EQ(info.more_pages, c.more) << c.file;
    }
}

}  // namespace

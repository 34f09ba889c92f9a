// BMP writers: exact file bytes, independent readers, refusals before any
// file is created, write failures and progress.
#include "formats/bmp/bmp.h"
#include "formats/format.h"

#include <gtest/gtest.h>

#include "tests/bmp/bmp_test_util.h"
#include "tests/support/test_support.h"

namespace {

// The caller owns the planes and releases them with image_free. A kind that is neither IMG_RGB nor
// IMG_GRAY comes back as an indexed image.
Image make_image(int kind, int w, int h, unsigned seed)
{
    if (kind == IMG_RGB)
        return make_rgb_image(w, h, seed);
    return kind == IMG_GRAY ? make_gray_image(w, h, seed) : make_indexed_image(w, h, seed);
}

// What the file must hold for `img`, from the image's own planes.
Bytes expected_file(const Image& img)
{
    if (img.kind == IMG_RGB)
        return reference_bmp(24, img.width, img.height, {}, rgb_to_bgr(image_to_rgb(img)));
    // 256 entries of four bytes, in the order blue, green, red and a fourth byte that stays 0. The
    // palette holds red first, so entry 2 takes table bytes 8, 9 and 10 from palette bytes 8, 7
    // and 6.
    Bytes table(1024, 0);
    for (int i = 0; i < 256; i++) {
        const bool gray = img.kind == IMG_GRAY;
        table[4 * i] = gray ? (unsigned char)i : img.palette[3 * i + 2];
        table[4 * i + 1] = gray ? (unsigned char)i : img.palette[3 * i + 1];
        table[4 * i + 2] = gray ? (unsigned char)i : img.palette[3 * i];
    }
    // Both 8-bit kinds keep one byte per pixel in plane0, top row first and unpadded;
    // reference_bmp turns the rows over and pads them.
    const Bytes idx(img.plane0, img.plane0 + (size_t)img.width * img.height);
    return reference_bmp(8, img.width, img.height, table, idx);
}

Bytes to_bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

}  // namespace

TEST(BmpWrite, FilesHoldTheHeaderTableAndBottomFirstRowsWithZeroPadding)
{
    struct Case {
        int kind, w, h;
        size_t file_size;
    };
    const Case cases[] = {
        {IMG_RGB, 3, 2, 78},            // three padding bytes a row
        {IMG_RGB, 4, 3, 90},            // no padding
        {IMG_RGB, 47, 33, 54 + 144 * 33},
        {IMG_INDEXED, 5, 3, 1102},      // padding after a table full of colours
        {IMG_INDEXED, 4, 2, 1078 + 8},
        {IMG_GRAY, 1, 2, 1078 + 8},     // the grey ramp as the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        TempDir dir;
        Image img = make_image(c.kind, c.w, c.h, 3);
        const std::string path = dir / "out.bmp";
        ASSERT_EQ(write_file(&BMP_CODEC, path, img), IMG_OK);
        const Bytes file = read_bytes(path);
        EXPECT_EQ(file.size(), c.file_size);
        EXPECT_EQ(file, expected_file(img));
        image_free(&img);
    }
}

TEST(BmpWriteInterop, IndependentReadersSeeTheSamePixelsWithoutComplaint)
{
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 3}, {47, 33}};
    for (int kind : {IMG_RGB, IMG_INDEXED, IMG_GRAY}) {
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(s[0]) + "x" +
                         std::to_string(s[1]));
            TempDir dir;
            Image img = make_image(kind, s[0], s[1], 11);
            const std::string path = dir / "out.bmp";
            ASSERT_EQ(write_file(&BMP_CODEC, path, img), IMG_OK);
            const Bytes want = image_to_rgb(img);

            const RunResult im = run_shell("convert " + shell_quote(path) + " ppm:-");
            EXPECT_EQ(im.err, "");
            Pnm pnm;
            ASSERT_TRUE(parse_pnm(to_bytes(im.out), &pnm));
            EXPECT_EQ(pnm.width, s[0]);
            EXPECT_EQ(pnm.height, s[1]);
            EXPECT_EQ(pnm_rgb(pnm), want);

            const RunResult np = run_shell("bmptopnm -quiet " + shell_quote(path));
            EXPECT_EQ(np.err, "");
            ASSERT_TRUE(parse_pnm(to_bytes(np.out), &pnm));
            EXPECT_EQ(pnm_rgb(pnm), want);

            // Read back here: a grey image returns as a palette image whose
            // palette is the ramp.
            Image back{};
            ASSERT_EQ(load_image_as(&BMP_CODEC, path.c_str(), &back), IMG_OK);
            if (kind == IMG_GRAY) {
                EXPECT_EQ(back.kind, IMG_INDEXED);
                EXPECT_EQ(image_to_rgb(back), want);
            } else {
                EXPECT_TRUE(images_equal(back, img));
            }
            image_free(&back);
            image_free(&img);
        }
    }
}

TEST(BmpWrite, RefusesBeforeWritingAByteAndTheSaveBeforeOpeningAFile)
{
    Image rgb = make_rgb_image(3, 2);
    Image gray = make_gray_image(3, 2);
    // Filled records whose file would pass the 32-bit file-size field; the
    // writers refuse them before looking at a pixel.
    const Image wide{IMG_OK, IMG_OK, IMG_RGB, 40000, 40000, nullptr, nullptr, nullptr, nullptr};
    const Image tall_rgb{IMG_OK, IMG_OK, IMG_RGB, 1, 1073741811, nullptr, nullptr, nullptr,
                         nullptr};
    const Image tall_gray{IMG_OK, IMG_OK, IMG_GRAY, 1, 1073741555, nullptr, nullptr, nullptr,
                          nullptr};
    struct Case {
        const char* what;
        Image image;
    };
    const Case cases[] = {
        {"24-bit, 40000 x 40000", wide},
        {"24-bit, one row more than the size field holds", tall_rgb},
        {"8-bit, one row more than the size field holds", tall_gray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long bytes = 0;
        EXPECT_EQ(
            write_to_temp([&](FILE* f) { return write_image(&BMP_CODEC, f, c.image); }, &bytes), 0);
        EXPECT_EQ(bytes, 0);
        TempDir dir;
        const std::string fresh = dir / "new.bmp", old = dir / "old.bmp";
        const Bytes before = {'o', 'l', 'd'};
        write_bytes(old, before);
        EXPECT_EQ(save_image(fresh.c_str(), c.image), 0);
        EXPECT_FALSE(file_exists(fresh));
        EXPECT_EQ(save_image(old.c_str(), c.image), 0);
        EXPECT_EQ(read_bytes(old), before);
    }
    image_free(&rgb);
    image_free(&gray);
}


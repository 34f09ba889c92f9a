#include <cstring>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/tga/tga.h"
#include "tests/support/test_support.h"

namespace {

// Decodes `path` with netpbm's tgatoppm, expecting a clean run.
Pnm decode_independently(const std::string& path)
{
    // tgatoppm puts the picture on standard output, so r.out holds the whole binary file and goes
    // to the parser as bytes.
    const RunResult r = run_shell("tgatoppm " + shell_quote(path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << "the decoder warned about " << path;
    Pnm pnm;
    EXPECT_TRUE(parse_pnm(Bytes(r.out.begin(), r.out.end()), &pnm));
    return pnm;
}

}  // namespace

TEST(TgaWrite, HeaderAndLengthOf640x480)
{
    TempDir dir;
    Image img = make_rgb_image(640, 480);
    ASSERT_EQ(write_file(&TGA_CODEC, dir / "a.tga", img), IMG_OK);
    image_free(&img);
    const Bytes file = read_bytes(dir / "a.tga");
    ASSERT_EQ(file.size(), 921618u);
    const Bytes header(file.begin(), file.begin() + 18);
    EXPECT_EQ(header, (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 0x18,
                             0x20}));
}

// Every kind becomes blue, green, red bytes, top row first; an independent
// decoder and our own reader both see the picture as it was.
TEST(TgaWriteInterop, EveryKindReadsBackExactly)
{
    const struct {
        const char* name;
        Image (*make)(int, int, unsigned);
        int w, h;
    } cases[] = {
        {"rgb_1x1", make_rgb_image, 1, 1},        {"rgb_47x33", make_rgb_image, 47, 33},
        {"gray_3x2", make_gray_image, 3, 2},      {"gray_47x33", make_gray_image, 47, 33},
        {"indexed_5x7", make_indexed_image, 5, 7}, {"indexed_47x33", make_indexed_image, 47, 33},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = c.make(c.w, c.h, 3);
        const std::string path = dir / (std::string(c.name) + ".tga");
        ASSERT_EQ(write_file(&TGA_CODEC, path, img), IMG_OK);
        const Bytes rgb = image_to_rgb(img);
        image_free(&img);

        EXPECT_EQ(read_bytes(path).size(), 18u + rgb.size());
        const Pnm pnm = decode_independently(path);
        EXPECT_EQ(pnm.width, c.w);
        EXPECT_EQ(pnm.height, c.h);
        EXPECT_EQ(pnm.pixels, rgb);

        Image back{};
        ASSERT_EQ(load_image_as(&TGA_CODEC, path.c_str(), &back), IMG_OK);
        EXPECT_EQ(image_to_rgb(back), rgb);
        image_free(&back);
    }
}

TEST(TgaWrite, PixelBytesByKind)
{
    Image rgb{}, gray{}, indexed{};
    ASSERT_EQ(image_alloc(&rgb, 1, 1, IMG_RGB), IMG_OK);
    rgb.plane0[0] = 0x30, rgb.plane1[0] = 0x20, rgb.plane2[0] = 0x10;
    ASSERT_EQ(image_alloc(&gray, 1, 1, IMG_GRAY), IMG_OK);
    gray.plane0[0] = 0x7F;
    ASSERT_EQ(image_alloc(&indexed, 1, 1, IMG_INDEXED), IMG_OK);
    indexed.plane0[0] = 5;
    indexed.palette[15] = 0xFF, indexed.palette[16] = 0x80, indexed.palette[17] = 0x00;
    const struct {
        Image* image;
        Bytes pixel;
    } cases[] = {{&rgb, {0x10, 0x20, 0x30}}, {&gray, {0x7F, 0x7F, 0x7F}},
                 {&indexed, {0x00, 0x80, 0xFF}}};
    TempDir dir;
    for (const auto& c : cases) {
        c.image->valid = IMG_OK;
        ASSERT_EQ(write_file(&TGA_CODEC, dir / "p.tga", *c.image), IMG_OK);
        const Bytes file = read_bytes(dir / "p.tga");
        EXPECT_EQ(Bytes(file.begin() + 18, file.end()), c.pixel) << c.image->kind;
        image_free(c.image);
    }
}

// Refusals come before the writer writes a byte, and a save refuses before
// the output is opened: an existing file keeps its bytes and no new file
// appears.
TEST(TgaWrite, RefusalsLeaveNoFileBehind)
{
    Image wide = make_gray_image(65536, 1);
    Image tall = make_gray_image(1, 65536);
    TempDir dir;
    const Bytes old = {1, 2, 3};
    for (const Image* img : {&wide, &tall}) {
        SCOPED_TRACE(std::to_string(img->width) + "x" + std::to_string(img->height));
        long bytes = 0;
        EXPECT_EQ(write_to_temp([&](FILE* f) { return write_image(&TGA_CODEC, f, *img); }, &bytes),
                  0);
        EXPECT_EQ(bytes, 0);
        write_bytes(dir / "old.tga", old);
        EXPECT_EQ(save_image((dir / "old.tga").c_str(), *img), 0);
        EXPECT_EQ(read_bytes(dir / "old.tga"), old);
        EXPECT_EQ(save_image((dir / "new.tga").c_str(), *img), 0);
        EXPECT_FALSE(file_exists(dir / "new.tga"));
    }
    for (Image* img : {&wide, &tall})
        image_free(img);
}

TEST(TgaWrite, LargestSideFitsTheHeader)
{
    TempDir dir;
    Image img = make_gray_image(65535, 1);
    ASSERT_EQ(write_file(&TGA_CODEC, dir / "w.tga", img), IMG_OK);
    image_free(&img);
    const Bytes file = read_bytes(dir / "w.tga");
    ASSERT_EQ(file.size(), 18u + 3u * 65535u);
    EXPECT_EQ(file[12], 0xFF);
    EXPECT_EQ(file[13], 0xFF);
}


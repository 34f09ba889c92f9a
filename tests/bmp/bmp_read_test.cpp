// BMP reader: files written by other programs, refused and malformed files,
// files that end early, and where the rows are found.
#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "image/reason.h"

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/bmp/bmp_test_util.h"
#include "tests/support/test_support.h"

namespace {

bool record_is_empty(const Image& img)
{
    const Image empty{};
    return memcmp(&img, &empty, sizeof img) == 0;
}

// A record that already holds this geometry with every byte 0xAA, so that
// a reader which leaves bytes unwritten shows it.
Image dirty_record(int width, int height, int kind)
{
    Image img{};
    EXPECT_EQ(image_alloc(&img, width, height, kind), IMG_OK);
    const size_t n = (size_t)width * height;
    memset(img.plane0, 0xAA, n);
    if (kind == IMG_RGB) {
        memset(img.plane1, 0xAA, n);
        memset(img.plane2, 0xAA, n);
    } else {
        memset(img.palette, 0xAA, IMG_PALETTE_BYTES);
    }
    return img;
}

void expect_loads_as(const std::string& bmp_path, const std::string& pnm_fixture, int kind)
{
    int w = 0, h = 0;
    const Bytes want = decoded_rgb(pnm_fixture, &w, &h);
    ASSERT_FALSE(want.empty()) << pnm_fixture;
    Image img{};
    ASSERT_EQ(load_image_as(&BMP_CODEC, bmp_path.c_str(), &img), IMG_OK);
    EXPECT_EQ(img.valid, IMG_OK);
    EXPECT_EQ(img.kind, kind);
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    if (img.width == w && img.height == h) {
        EXPECT_EQ(image_to_rgb(img), want);
    }
    image_free(&img);
}

}  // namespace

TEST(BmpRead, FilesFromOtherProgramsMatchAnIndependentDecoder)
{
    struct Case {
        const char* name;
        int kind;
    };
    const Case cases[] = {
        {"rgb24_w1", IMG_RGB},
        {"rgb24_w2", IMG_RGB},
        {"rgb24_w3", IMG_RGB},
        {"rgb24_w4", IMG_RGB},
        {"rgb24_w5", IMG_RGB},
        {"rgb24_v4", IMG_RGB},
        {"rgb24_v5", IMG_RGB},
        {"rgb24_top", IMG_RGB},
        {"pal8_w1", IMG_INDEXED},
        {"pal8_w2", IMG_INDEXED},
        {"pal8_w3", IMG_INDEXED},
        {"pal8_w4", IMG_INDEXED},
        {"pal8_w5", IMG_INDEXED},
        {"pal8_v4", IMG_INDEXED},
        {"pal8_v5", IMG_INDEXED},
        {"pal8_top", IMG_INDEXED},
        {"pal8_16colours", IMG_INDEXED},
        {"gray8_ramp", IMG_INDEXED},
        // Fewer bits a pixel, the older header, run-length codes.
        {"pal1_im", IMG_INDEXED},
        {"pal1_pil", IMG_INDEXED},
        {"pal1_w13", IMG_INDEXED},
        {"pal2_hand", IMG_INDEXED},
        {"pal4_gm", IMG_INDEXED},
        {"pal4_w13", IMG_INDEXED},
        {"pal8_pil", IMG_INDEXED},
        {"os2_pal1", IMG_INDEXED},
        {"os2_pal4", IMG_INDEXED},
        {"os2_pal8", IMG_INDEXED},
        {"os2_rgb24", IMG_RGB},
        {"os2_rgb24_im", IMG_RGB},
        {"rle8_im", IMG_INDEXED},
        {"rle8_hand", IMG_INDEXED},
        {"rle4_hand", IMG_INDEXED},
        {"rle8_moves", IMG_INDEXED},
        {"rle4_moves", IMG_INDEXED},
        // 16 and 32 bits: five bits a channel, bit fields, opaque alpha.
        {"rgb16_555_ffmpeg", IMG_RGB},
        {"rgb16_565_ffmpeg", IMG_RGB},
        {"rgb16_565_im", IMG_RGB},
        {"rgb16_444_ffmpeg", IMG_RGB},
        {"rgb16_1555_hand", IMG_RGB},
        {"rgb32_ffmpeg", IMG_RGB},
        {"rgb32_im3", IMG_RGB},
        {"rgb32_im5", IMG_RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string("bmp/") + c.name;
        const std::string pnm = base + (c.name[0] == 'g' ? ".pgm" : ".ppm");
        expect_loads_as(data_path(base + ".bmp"), pnm, c.kind);
    }
}

TEST(BmpRead, ColourTableBecomesThePaletteAndUnlistedEntriesAreBlack)
{
    // 16 colours used: entries 16..255 are black, even over a dirty record.
    Image img = dirty_record(5, 4, IMG_INDEXED);
    ASSERT_EQ(load_image_as(&BMP_CODEC, data_path("bmp/pal8_16colours.bmp").c_str(), &img), IMG_OK);
    const Bytes file = read_bytes(data_path("bmp/pal8_16colours.bmp"));
    for (int k = 0; k < 256; k++) {
        const unsigned char* e = img.palette + 3 * k;
        if (k < 16) {
            EXPECT_EQ(e[0], file[54 + 4 * k + 2]) << k;
            EXPECT_EQ(e[1], file[54 + 4 * k + 1]) << k;
            EXPECT_EQ(e[2], file[54 + 4 * k]) << k;
        } else {
            EXPECT_TRUE(e[0] == 0 && e[1] == 0 && e[2] == 0) << k;
        }
    }
    image_free(&img);

    // A grey table stays a palette image with the ramp as its palette.
    Image gray{};
    ASSERT_EQ(load_image_as(&BMP_CODEC, data_path("bmp/gray8_ramp.bmp").c_str(), &gray), IMG_OK);
    EXPECT_EQ(gray.kind, IMG_INDEXED);
    for (int k = 0; k < 256; k++)
        EXPECT_TRUE(gray.palette[3 * k] == k && gray.palette[3 * k + 1] == k &&
                    gray.palette[3 * k + 2] == k)
            << k;
    image_free(&gray);
}

TEST(BmpRead, RefusedAndMalformedFilesAnswerZeroAndLeaveTheRecordAlone)
{
    std::vector<std::string> paths = {data_path("bmp/no_such_file.bmp")};
    for (const auto& e : std::filesystem::directory_iterator(data_path("bmp"))) {
        if (e.path().filename().string().rfind("refused_", 0) == 0)
            paths.push_back(e.path().string());
    }
    for (const auto& e : std::filesystem::directory_iterator(data_path("bmp/malformed")))
        paths.push_back(e.path().string());
    ASSERT_GT(paths.size(), 20u);

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Image img{};
        capture_stdout();
        EXPECT_EQ(load_image_as(&BMP_CODEC, path.c_str(), &img), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(record_is_empty(img));
    }
}

TEST(BmpRead, FileEndingEarlyLoadsWithZerosWhereItHasNoBytes)
{
    struct Case {
        const char* name;
        size_t cut;  // bytes kept
    };
    const Case cases[] = {
        {"rgb24_w5", 54},            // no rows at all
        {"rgb24_w5", 54 + 16 + 7},   // inside a pixel of the second row
        {"rgb24_w5", 54 + 16 + 15},  // inside the second row's padding
        {"rgb24_top", 54 + 16 + 7},  // the same, rows stored top first
        {"pal8_v5", 138 + 41},       // inside the colour table
        {"pal8_w5", 1078 + 8 + 3},   // inside the second row
        {"pal8_w5", 1078 + 8 + 6},   // inside the second row's padding
        {"pal8_top", 1078 + 4 + 2},  // inside the second row, top first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(c.cut));
        const std::string full_path = data_path(std::string("bmp/") + c.name + ".bmp");
        const Bytes file = read_bytes(full_path);
        TempDir dir;
        const std::string cut_path = dir / "cut.bmp";
        write_bytes(cut_path, Bytes(file.begin(), file.begin() + c.cut));

        Image full{};
        ASSERT_EQ(load_image_as(&BMP_CODEC, full_path.c_str(), &full), IMG_OK);
        const int w = full.width, h = full.height;
        Image img = dirty_record(w, h, full.kind);
        ASSERT_EQ(load_image_as(&BMP_CODEC, cut_path.c_str(), &img), IMG_OK);
        EXPECT_EQ(img.valid, IMG_OK);

        // Every image byte is the full file's where the cut file still
        // holds the byte it comes from, and 0 where it does not.
        const bool top_first = (int32_t)get32(file, 22) < 0;
        const size_t table = 14 + get32(file, 14), rows = get32(file, 10);
        const int bytes_pp = get16(file, 28) / 8;
        const size_t stride = ((size_t)w * bytes_pp + 3) / 4 * 4;
        int wrong = 0;
        for (int y = 0; y < h; y++) {
            const size_t row = rows + (top_first ? y : h - 1 - y) * stride;
            for (int x = 0; x < w; x++) {
                const size_t i = (size_t)y * w + x;
                if (full.kind == IMG_RGB) {
                    // Blue, green, red in the file.
                    unsigned char* planes[3] = {img.plane2, img.plane1, img.plane0};
                    unsigned char* refs[3] = {full.plane2, full.plane1, full.plane0};
                    for (int ch = 0; ch < 3; ch++) {
                        const bool held = row + 3 * x + ch < c.cut;
                        wrong += planes[ch][i] != (held ? refs[ch][i] : 0);
                    }
                } else {
                    const bool held = row + x < c.cut;
                    wrong += img.plane0[i] != (held ? full.plane0[i] : 0);
                }
            }
        }
        if (full.kind == IMG_INDEXED) {
            for (int k = 0; k < 256; k++)
                for (int ch = 0; ch < 3; ch++) {
                    const bool held = table + 4 * k + (2 - ch) < c.cut;
                    wrong += img.palette[3 * k + ch] != (held ? full.palette[3 * k + ch] : 0);
                }
        }
        EXPECT_EQ(wrong, 0);
        image_free(&img);
        image_free(&full);
    }
}

TEST(BmpRead, RowsStartAtThePixelOffsetOnlyWhereItPointsPastTheHeaders)
{
    struct Case {
        const char* what;
        const char* base;
        size_t insert_at;  // gap bytes inserted here, 0 for none
        size_t gap;
        uint32_t info_size;  // 0 keeps the file's
        uint32_t offset;     // 0xFFFFFFFF keeps the file's (moved by the gap)
    };
    const uint32_t keep = 0xFFFFFFFF;
    const Case cases[] = {
        {"gap before the rows, offset points past it", "rgb24_w3", 54, 8, 0, 62},
        {"offset 0", "rgb24_w3", 0, 0, 0, 0},
        {"offset inside the header", "rgb24_w3", 0, 0, 0, 53},
        {"offset at the end of the file", "rgb24_w3", 0, 0, 0, 90},
        {"offset beyond the file", "rgb24_w3", 0, 0, 0, 100000},
        {"offset inside the colour table", "pal8_16colours", 0, 0, 0, 54},
        {"gap after the colour table", "pal8_16colours", 118, 4, 0, 122},
        {"44-byte header, offset right", "pal8_16colours", 54, 4, 44, 122},
        {"44-byte header, offset left at 118", "pal8_16colours", 54, 4, 44, keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = read_bytes(data_path(std::string("bmp/") + c.base + ".bmp"));
        if (c.gap)
            file.insert(file.begin() + c.insert_at, c.gap, 0x5A);
        if (c.info_size)
            set32(file, 14, c.info_size);
        if (c.offset != keep)
            set32(file, 10, c.offset);
        TempDir dir;
        write_bytes(dir / "x.bmp", file);
        const int kind = c.base[0] == 'r' ? IMG_RGB : IMG_INDEXED;
        expect_loads_as(dir / "x.bmp", std::string("bmp/") + c.base + ".ppm", kind);
    }
}

TEST(BmpRead, ShowsTheShareOfRowsReadThenIdle)
{
    // A file that ends early shows the rows up to the first one it cuts
    // short; one whose colour table is cut short shows none.
    struct Case {
        const char* name;
        size_t cut;  // bytes kept, 0 for the whole file
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"rgb24_top", 0, {"Idle ", " 33% ", " 66% ", "Idle "}},
        {"pal8_v5", 0, {"Idle ", " 20% ", " 40% ", " 60% ", " 80% ", "Idle "}},
        {"rgb24_top", 54 + 16 + 7, {"Idle ", " 33% ", "Idle "}},  // inside the second row
        {"pal8_v5", 138 + 41, {"Idle "}},                         // inside the colour table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(c.cut));
        Bytes file = read_bytes(data_path(std::string("bmp/") + c.name + ".bmp"));
        if (c.cut)
            file.resize(c.cut);
        TempDir dir;
        write_bytes(dir / "x.bmp", file);
        Image img{};
        capture_stdout();
        const int ok = load_image_as(&BMP_CODEC, (dir / "x.bmp").c_str(), &img);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, IMG_OK);
        EXPECT_EQ(progress_texts(out), c.texts);
        image_free(&img);
    }
}

TEST(BmpRead, AlphaLoadsOnlyWhereTheWindowIsOpaque)
{
    // alpha_corner_im is 13 x 7, half transparent in its top left 4 x 2.
    struct Case {
        const char* name;
        ImageWindow window;
        int x, y;  // the first transparent pixel, or -1 where the window loads
    };
    const Case cases[] = {
        {"alpha_corner_im", {4, 0, 9, 7}, -1, -1}, {"alpha_corner_im", {0, 2, 13, 5}, -1, -1},
        {"alpha_corner_im", {3, 1, 2, 2}, 3, 1},   {"alpha_corner_im", {0, 0, 13, 7}, 0, 0},
        {"alpha_all_im", {5, 4, 1, 1}, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.window.width << "x" << c.window.height
                                        << "+" << c.window.x << "+" << c.window.y);
        const std::string path = data_path(std::string("bmp/") + c.name + ".bmp");
        Image got{};
        reason_clear();
        capture_stdout();
        const int read = read_window(path, &got, c.window);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.x < 0) {
            ASSERT_EQ(read, IMG_OK);
            int w = 0, h = 0;
            const Bytes whole = decoded_rgb(std::string("bmp/") + c.name + ".ppm", &w, &h);
            const Bytes want =
                crop_pixels(whole, w, 3, c.window.x, c.window.y, c.window.width, c.window.height);
            EXPECT_EQ(image_to_rgb(got), want);
        } else {
            // Refused before a row is given, with no progress shown.
            EXPECT_EQ(read, 0);
            EXPECT_EQ(out, "");
            const Reason r = reason_take();
            EXPECT_EQ(r.code, REASON_BMP_ALPHA);
            EXPECT_EQ(r.value, reason_pair((uint32_t)c.x, (uint32_t)c.y));
        }
        image_free(&got);
    }
}

// A 32-bit file with an alpha mask whose header declares more than any
// file holds: a window at its top row lies billions of stored rows of
// billions of bytes in, past what a 64-bit offset counts. Its alpha is
// the file's missing bytes, read as black, so it loads.
TEST(BmpRead, AlphaOfAWindowPastEveryOffsetLoads)
{
    Bytes b{'B', 'M'};
    put32(b, 14 + 108);  // file size
    put32(b, 0);
    put32(b, 14 + 108);  // offset of the pixels
    put32(b, 108);       // a version 4 header
    put32(b, INT32_MAX);
    put32(b, INT32_MAX);  // bottom row first
    put16(b, 1);
    put16(b, 32);
    put32(b, 3);  // bit fields
    for (int i = 0; i < 5; i++)
        put32(b, 0);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        put32(b, mask);
    b.resize(14 + 108, 0);
    TempDir dir;
    write_bytes(dir / "x.bmp", b);
    Image got{};
    capture_stdout();
    const int read = read_window(dir / "x.bmp", &got, {0, 0, 4, 4});
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(read, IMG_OK);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(got.plane0[i], 0);
    image_free(&got);
}

namespace {

// An 8 x 3 RLE8 file (bottom row first) with a 4-entry table and `codes`.
Bytes rle8_file(const Bytes& codes)
{
    Bytes b{'B', 'M'};
    put32(b, (uint32_t)(14 + 40 + 16 + codes.size()));
    put32(b, 0);
    put32(b, 14 + 40 + 16);
    put32(b, 40);
    put32(b, 8);
    put32(b, 3);
    put16(b, 1);
    put16(b, 8);
    put32(b, 1);
    put32(b, (uint32_t)codes.size());
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 4);
    put32(b, 0);
    for (int k = 0; k < 4; k++)
        b.insert(b.end(),
                 {(unsigned char)(k * 60), (unsigned char)(k * 50), (unsigned char)(k * 40), 0});
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

}  // namespace

TEST(BmpRead, RunLengthCodesThatEndEarlyOrOverrunLeaveIndexZero)
{
    struct Case {
        const char* what;
        Bytes codes;
        Bytes indices;  // top row first
        bool ends_early;
    };
    const Case cases[] = {
        {"an end of the picture in the first row",
         {3, 1, 0, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0, 0, /**/ 1, 1, 1, 0, 0, 0, 0, 0},
         false},
        {"a run past the row's end, then the next row",
         {12, 2, 0, 0, 2, 3, 0, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, /**/ 3, 3, 0, 0, 0, 0, 0, 0, /**/ 2, 2, 2, 2, 2, 2, 2, 2},
         false},
        {"a move right and up, an odd absolute run and its pad byte",
         {0, 2, 5, 1, 0, 3, 1, 2, 3, 0, 0, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 1, 2, 3, /**/ 0, 0, 0, 0, 0, 0, 0, 0},
         false},
        {"codes the file cuts short",
         {8, 1, 0, 0, 2},
         {0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 0, 0, /**/ 1, 1, 1, 1, 1, 1, 1, 1},
         true},
        {"an absolute run the file cuts short",
         {8, 1, 0, 0, 0, 6, 2, 3, 1},
         {0, 0, 0, 0, 0, 0, 0, 0, /**/ 2, 3, 1, 0, 0, 0, 0, 0, /**/ 1, 1, 1, 1, 1, 1, 1, 1},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_bytes(dir / "x.bmp", rle8_file(c.codes));
        for (const ImageWindow& w : {ImageWindow{0, 0, 8, 3}, ImageWindow{3, 1, 5, 2}}) {
            Image got{};
            int ends_early = -1;
            capture_stdout();
            ASSERT_EQ(read_window(dir / "x.bmp", &got, w, &ends_early), IMG_OK);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(ends_early != 0, c.ends_early);
            EXPECT_EQ(Bytes(got.plane0, got.plane0 + w.width * w.height),
                      crop_pixels(c.indices, 8, 1, w.x, w.y, w.width, w.height));
            image_free(&got);
        }
        // A row at a time from the top, twice over: each band lies below
        // the codes decoded for the one before.
        ImageReader reader{};
        capture_stdout();
        ASSERT_EQ(load_open((dir / "x.bmp").c_str(), &reader), IMG_OK);
        Image row{};
        ASSERT_EQ(image_alloc(&row, 8, 1, IMG_INDEXED), IMG_OK);
        ASSERT_EQ(load_rows_begin(&reader, ImageWindow{0, 0, 8, 3}, row.palette), IMG_OK);
        for (int pass = 0; pass < 2; pass++)
            for (int y = 0; y < 3; y++) {
                ASSERT_EQ(load_rows(&reader, y, row), IMG_OK);
                EXPECT_EQ(Bytes(row.plane0, row.plane0 + 8),
                          Bytes(c.indices.begin() + 8 * y, c.indices.begin() + 8 * y + 8))
                    << "row " << y;
            }
        int ends_early = 0;
        load_rows_end(&reader, &ends_early);
        load_close(&reader);
        testing::internal::GetCapturedStdout();
        image_free(&row);
    }
}

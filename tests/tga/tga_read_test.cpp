#include <unistd.h>

#include <cstring>
#include <map>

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
    ::testing::Values("refused/alpha_clear_pil.tga", "refused/grey_alpha_pil.tga",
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

// The variants other programs write, whole and windowed, load with the
// pixels Pillow decodes (checked against netpbm or ImageMagick), as the
// kind the file holds.
struct VariantCase {
    const char* file;  // under tests/data/tga/variants, with NAME.ppm beside it
    int kind;
};

void PrintTo(const VariantCase& c, std::ostream* os)
{
    *os << c.file;
}

class TgaVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(TgaVariant, WindowsMatchTheIndependentDecoder)
{
    const std::string base = data_path(std::string("tga/variants/") + GetParam().file);
    Pnm expected;
    ASSERT_TRUE(load_pnm(base + ".ppm", &expected));
    const ImageWindow windows[] = {
        {0, 0, expected.width, expected.height},
        {3, 2, 11, 5},
        {expected.width - 3, expected.height - 2, 3, 2},
        {0, 0, 1, 1},
        {5, expected.height - 1, expected.width - 5, 1},
    };
    for (const ImageWindow& w : windows) {
        Image img{};
        int ends_early = -1;
        ASSERT_EQ(read_window(base + ".tga", &img, w, &ends_early), IMG_OK);
        EXPECT_EQ(img.kind, GetParam().kind);
        EXPECT_EQ(ends_early, 0);
        EXPECT_EQ(image_to_rgb(img),
                  crop_pixels(expected.pixels, expected.width, 3, w.x, w.y, w.width, w.height))
            << "window " << w.x << "," << w.y << " " << w.width << "x" << w.height;
        image_free(&img);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TgaVariant,
    ::testing::Values(
        VariantCase{"rle_im", IMG_RGB}, VariantCase{"rle_netpbm", IMG_RGB},
        VariantCase{"rle_pil", IMG_RGB}, VariantCase{"rle_top_pil", IMG_RGB},
        VariantCase{"rgba_im", IMG_RGB}, VariantCase{"rgba_pil", IMG_RGB},
        VariantCase{"rgba_rle_pil", IMG_RGB}, VariantCase{"bgra_ffmpeg", IMG_RGB},
        VariantCase{"rgb555_ffmpeg", IMG_RGB}, VariantCase{"rgb555_plain_ffmpeg", IMG_RGB},
        VariantCase{"grey_im", IMG_GRAY}, VariantCase{"grey_rle_im", IMG_GRAY},
        VariantCase{"grey_netpbm", IMG_GRAY}, VariantCase{"grey_rle_netpbm", IMG_GRAY},
        VariantCase{"grey_rle_pil", IMG_GRAY}, VariantCase{"grey_ffmpeg", IMG_GRAY},
        VariantCase{"cmap_im", IMG_INDEXED}, VariantCase{"cmap_rle_im", IMG_INDEXED},
        VariantCase{"cmap_netpbm", IMG_INDEXED}, VariantCase{"cmap_rle_netpbm", IMG_INDEXED},
        VariantCase{"cmap_pil", IMG_INDEXED}, VariantCase{"cmap_rle_pil", IMG_INDEXED},
        VariantCase{"cmap_ffmpeg", IMG_INDEXED}),
    [](const auto& test) { return std::string(test.param.file); });

// Bands of a run-length file come in any order and more than once, from
// the top down or the bottom up, with the same pixels.
TEST(TgaRead, RunLengthBandsInAnyOrder)
{
    for (const char* name : {"rle_pil", "rle_top_pil", "cmap_rle_netpbm"}) {
        const std::string base = data_path(std::string("tga/variants/") + name);
        Pnm expected;
        ASSERT_TRUE(load_pnm(base + ".ppm", &expected));
        const ImageWindow window{2, 1, 19, 7};
        ImageReader reader{};
        ASSERT_EQ(load_open((base + ".tga").c_str(), &reader), IMG_OK);
        Image whole{};
        ASSERT_EQ(image_alloc(&whole, window.width, window.height, reader.info.kind), IMG_OK);
        ASSERT_EQ(load_rows_begin(&reader, window, whole.palette), IMG_OK);
        capture_stdout();
        for (int first : {4, 0, 6, 2, 4, 0}) {
            const int n = first == 6 ? 1 : 2;
            Image band = whole;
            band.height = n;
            band.plane0 = whole.plane0 + first * window.width;
            if (whole.kind == IMG_RGB) {
                band.plane1 = whole.plane1 + first * window.width;
                band.plane2 = whole.plane2 + first * window.width;
            }
            ASSERT_EQ(load_rows(&reader, first, band), IMG_OK);
        }
        int ends_early = -1;
        load_rows_end(&reader, &ends_early);
        testing::internal::GetCapturedStdout();
        load_close(&reader);
        whole.valid = IMG_OK;
        EXPECT_EQ(ends_early, 0);
        EXPECT_EQ(image_to_rgb(whole), crop_pixels(expected.pixels, expected.width, 3, window.x,
                                                   window.y, window.width, window.height))
            << name;
        image_free(&whole);
    }
}

namespace {

// A crafted file: header fields, then whatever follows.
Bytes tga_file(int type, int depth, int descriptor, int w, int h, int cmap_first = 0,
               int cmap_length = 0, int entry_bits = 0)
{
    Bytes b{0, (unsigned char)(cmap_length ? 1 : 0), (unsigned char)type};
    put16(b, (unsigned)cmap_first);
    put16(b, (unsigned)cmap_length);
    b.push_back((unsigned char)entry_bits);
    put32(b, 0);  // X and Y origin
    put16(b, (unsigned)w);
    put16(b, (unsigned)h);
    b.push_back((unsigned char)depth);
    b.push_back((unsigned char)descriptor);
    return b;
}

Bytes with(Bytes b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
    return b;
}

// A TGA 2.0 footer after an extension area whose attributes type is `attributes`.
Bytes with_extension(Bytes b, int attributes)
{
    const uint32_t at = (uint32_t)b.size();
    b.resize(b.size() + 495, 0);
    b[at] = 0xEF;  // extension size, 495
    b[at + 1] = 0x01;
    b[at + 494] = (unsigned char)attributes;
    put32(b, at);
    put32(b, 0);
    const char sig[] = "TRUEVISION-XFILE.";
    b.insert(b.end(), sig, sig + sizeof sig);
    return b;
}

}  // namespace

// Cases no program at hand writes: the expected pixels as interleaved RGB,
// or an empty list for a refusal.
TEST(TgaRead, CraftedVariants)
{
    // 15-bit map entries 0x7C00 (red), 0x03E0 (green), 0x001F (blue) for
    // indices 2 to 4: index 0 lies before the map and is black.
    const Bytes map555 = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00};
    // 32-bit map entries for indices 0 and 1, the second clear.
    const Bytes map32 = {10, 20, 30, 255, 40, 50, 60, 0};
    const Bytes opaque = {30, 20, 10};
    const struct {
        const char* name;
        Bytes file;
        ImageWindow window;
        Bytes rgb;
    } cases[] = {
        {"map origin", with(with(tga_file(1, 8, 0x20, 4, 1, 2, 3, 15), map555), {2, 3, 4, 0}),
         {0, 0, 4, 1}, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}},
        {"clear map entry outside the window", with(with(tga_file(1, 8, 0x28, 2, 2, 0, 2, 32), map32), {0, 1, 0, 0}),
         {0, 1, 2, 1}, {30, 20, 10, 30, 20, 10}},
        {"clear map entry in the window", with(with(tga_file(1, 8, 0x08, 2, 2, 0, 2, 32), map32), {0, 1, 0, 0}),
         {1, 0, 1, 2}, {}},
        {"clear map entry, no alpha bits", with(with(tga_file(1, 8, 0x00, 2, 1, 0, 2, 32), map32), {1, 0}),
         {0, 0, 2, 1}, {60, 50, 40, 30, 20, 10}},
        // The attribute bit of 16-bit pixels is not alpha.
        {"16-bit attribute bit", with(tga_file(2, 16, 0x21, 2, 1), {0x1F, 0x80, 0x00, 0x00}),
         {0, 0, 2, 1}, {0, 0, 255, 0, 0, 0}},
        {"15-bit bit replication", with(tga_file(2, 15, 0x20, 1, 1), {0x21, 0x04}),
         {0, 0, 1, 1}, {8, 8, 8}},
        {"32-bit clear", with(tga_file(2, 32, 0x28, 1, 1), {1, 2, 3, 254}), {0, 0, 1, 1}, {}},
        {"32-bit clear, no alpha bits", with(tga_file(2, 32, 0x20, 1, 1), {1, 2, 3, 0}),
         {0, 0, 1, 1}, {3, 2, 1}},
        {"32-bit clear, extension says no alpha",
         with_extension(with(tga_file(2, 32, 0x28, 1, 1), {1, 2, 3, 0}), 0), {0, 0, 1, 1}, {3, 2, 1}},
        {"32-bit clear, extension says alpha",
         with_extension(with(tga_file(2, 32, 0x28, 1, 1), {1, 2, 3, 0}), 3), {0, 0, 1, 1}, {}},
        // Packets run across rows; rows stored right to left, bottom up.
        {"packets across rows",
         with(tga_file(10, 24, 0x10, 3, 2), {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}),
         {0, 0, 3, 2}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}},
        {"grey run, window beside it",
         with(tga_file(11, 8, 0x20, 4, 2), {0x86, 7, 0x00, 9}), {2, 1, 2, 1}, {7, 7, 7, 9, 9, 9}},
        {"16-bit indices", with(tga_file(1, 16, 0x20, 1, 1, 0, 1, 24), {1, 2, 3, 0, 0}),
         {0, 0, 1, 1}, {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_bytes(dir / "c.tga", c.file);
        Image img{};
        capture_stdout();
        const int got = read_window(dir / "c.tga", &img, c.window);
        testing::internal::GetCapturedStdout();
        if (c.rgb.empty()) {
            EXPECT_EQ(got, 0) << c.name;
            EXPECT_EQ(img.allocated, 0) << c.name;
            continue;
        }
        ASSERT_EQ(got, IMG_OK) << c.name;
        EXPECT_EQ(image_to_rgb(img), c.rgb) << c.name;
        image_free(&img);
    }
}

// Run-length data that ends long before the picture does: what is missing
// is black, without decoding rows it has no data for, and the header step
// already says the file ends early.
TEST(TgaRead, RunLengthCutShortIsBlack)
{
    TempDir dir;
    for (int descriptor : {0x20, 0x00}) {
        write_bytes(dir / "huge.tga", with(tga_file(10, 24, descriptor, 65535, 65535),
                                           {0xFF, 1, 2, 3, 0xFF, 1, 2, 3}));
        ImageInfo info{};
        ASSERT_EQ(read_header(dir / "huge.tga", &info), IMG_OK);
        EXPECT_NE(info.ends_early, 0);
        Image img{};
        int ends_early = 0;
        capture_stdout();
        ASSERT_EQ(read_window(dir / "huge.tga", &img, {65000, 65000, 100, 100}, &ends_early),
                  IMG_OK);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(ends_early, 0);
        EXPECT_EQ(image_to_rgb(img), Bytes(3 * 100 * 100, 0));
        image_free(&img);
    }
}

// The header step follows the packets through to the picture's last pixel
// and says whether the file ends before it, as the read of the whole
// picture then finds: a 3 x 2 picture of 24-bit pixels.
TEST(TgaRead, RunLengthEndsEarlyFoundAtTheHeaderStep)
{
    const Bytes six = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const struct {
        const char* name;
        Bytes packets;
        bool ends_early;
    } cases[] = {
        {"one run", {0x85, 1, 2, 3}, false},
        {"a run past the last pixel", {0x87, 1, 2, 3}, false},
        {"raw pixels as far as the last pixel", with({0x07}, six), false},
        {"bytes after the picture", {0x85, 1, 2, 3, 0x85, 4, 5}, false},
        {"no packets", {}, true},
        {"at a packet's start", {0x82, 1, 2, 3}, true},
        {"after a count", {0x82, 1, 2, 3, 0x82}, true},
        {"inside a run's pixel", {0x82, 1, 2, 3, 0x82, 4, 5}, true},
        {"inside raw pixels", with({0x05}, Bytes(six.begin(), six.end() - 1)), true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_bytes(dir / "c.tga", with(tga_file(10, 24, 0x20, 3, 2), c.packets));
        ImageInfo info{};
        ASSERT_EQ(read_header(dir / "c.tga", &info), IMG_OK) << c.name;
        EXPECT_EQ(info.ends_early != 0, c.ends_early) << c.name;
        Image img{};
        int ends_early = -1;
        capture_stdout();
        ASSERT_EQ(read_window(dir / "c.tga", &img, {0, 0, 3, 2}, &ends_early), IMG_OK) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ends_early != 0, c.ends_early) << c.name;
        image_free(&img);
    }
}

// A run-length file cut after its header step, while it is read: the read
// says so when the window's own pixels are among those lost, and only then.
TEST(TgaRead, RunLengthCutWhileReadCountsOnlyTheWindowsPixels)
{
    const std::string path = data_path("tga/variants/rle_top_pil.tga");
    const Bytes whole = read_bytes(path);
    Pnm expected;
    ASSERT_TRUE(load_pnm(data_path("tga/variants/rle_top_pil.ppm"), &expected));
    const struct {
        ImageWindow window;
        bool ends_early;
    } cases[] = {
        {{0, 0, expected.width, 1}, false},
        {{0, expected.height - 1, expected.width, 1}, true},
        {{0, 0, expected.width, expected.height}, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_bytes(dir / "c.tga", whole);
        ImageReader reader{};
        ASSERT_EQ(load_open((dir / "c.tga").c_str(), &reader), IMG_OK);
        EXPECT_EQ(reader.info.ends_early, 0);
        ASSERT_EQ(truncate((dir / "c.tga").c_str(), (off_t)whole.size() / 2), 0);
        Image img{};
        int ends_early = -1;
        capture_stdout();
        ASSERT_EQ(load_read_window(&reader, &img, c.window, &ends_early), IMG_OK);
        testing::internal::GetCapturedStdout();
        load_close(&reader);
        EXPECT_EQ(ends_early != 0, c.ends_early) << c.window.y << " " << c.window.height;
        if (!c.ends_early) {
            EXPECT_EQ(image_to_rgb(img), crop_pixels(expected.pixels, expected.width, 3, 0, 0,
                                                     c.window.width, c.window.height));
        }
        image_free(&img);
    }
}

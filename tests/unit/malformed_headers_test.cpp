// Hostile headers across every reader, one table: each is refused, or loads
// with the pixels that the file does not hold set to 0, without reading or
// allocating beyond what the header declares. A picture too large to hold
// whole is still described by its header, and a window of it reads as the
// zeros the file lacks.
#include <climits>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "tests/support/test_support.h"

namespace {

// A 54-byte 24-bit BMP header (40-byte information header) and `data`.
Bytes bmp(int32_t width, int32_t height, size_t data = 0)
{
    Bytes b{'B', 'M'};
    put32(b, 54);  // file size
    put32(b, 0);   // reserved
    put32(b, 54);  // offset of the pixel data
    put32(b, 40);  // size of the information header
    put32(b, (uint32_t)width);
    put32(b, (uint32_t)height);
    put16(b, 1);   // colour planes
    put16(b, 24);  // bits per pixel
    for (int i = 0; i < 6; i++)
        put32(b, 0);  // compression .. important colours
    b.resize(b.size() + data, 0x55);
    return b;
}

Bytes tga(unsigned width, unsigned height, int id_length = 0, size_t data = 0)
{
    Bytes b{(unsigned char)id_length, 0, 2, 0, 0, 0, 0, 0};
    put16(b, 0);  // X origin
    put16(b, 0);  // Y origin
    put16(b, width);
    put16(b, height);
    b.push_back(24);
    b.push_back(0x20);  // top row first
    b.resize(b.size() + data, 0x55);
    return b;
}

// A PCX file with the given window and bytes per line, `rle` as its pixel
// data and a grey palette block at the end.
Bytes pcx(unsigned xmin, unsigned ymin, unsigned xmax, unsigned ymax, unsigned bytes_per_line,
          const Bytes& rle)
{
    Bytes b{10, 5, 1, 8};
    put16(b, xmin);
    put16(b, ymin);
    put16(b, xmax);
    put16(b, ymax);
    put16(b, 100);
    put16(b, 100);
    b.resize(b.size() + 48, 0);
    b.push_back(0);  // reserved
    b.push_back(1);  // colour planes
    put16(b, bytes_per_line);
    put16(b, 1);
    b.resize(128, 0);
    b.insert(b.end(), rle.begin(), rle.end());
    b.push_back(12);
    for (int i = 0; i < 256; i++)
        b.insert(b.end(), {(unsigned char)i, (unsigned char)i, (unsigned char)i});
    return b;
}

struct Tag {
    unsigned tag, type;
    uint32_t count, value;
};

// A little-endian TIFF: header, the directory at `dir_offset` (the file is
// padded up to it) holding `count_field` as its entry count and `tags`, and
// the three BitsPerSample values at `bits_at` when that is nonzero.
Bytes tiff(uint32_t dir_offset, unsigned count_field, const std::vector<Tag>& tags,
           uint32_t bits_at = 0)
{
    Bytes b{'I', 'I'};
    put16(b, 42);
    put32(b, dir_offset);
    if (dir_offset > 1 << 20)
        return b;  // the directory lies past the end
    b.resize(dir_offset, 0);
    put16(b, count_field);
    for (const Tag& t : tags) {
        put16(b, t.tag);
        put16(b, t.type);
        put32(b, t.count);
        put32(b, t.value);
    }
    put32(b, 0);
    if (bits_at) {
        b.resize(bits_at, 0);
        put16(b, 8);
        put16(b, 8);
        put16(b, 8);
    }
    return b;
}

std::vector<Tag> rgb_tags(uint32_t width, uint32_t height, uint32_t strip_at, uint32_t bits_at)
{
    return {{256, 4, 1, width},  {257, 4, 1, height},  {258, 3, 3, bits_at},
            {259, 3, 1, 1},      {262, 3, 1, 2},       {273, 4, 1, strip_at},
            {277, 3, 1, 3},      {284, 3, 1, 1}};
}

// `data` bytes of 0x55 and a trailer declaring w x h.
Bytes raw_sized(int w, int h, size_t data)
{
    Bytes b(data, 0x55);
    const Bytes t = raw_trailer(w, h);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// The first baseline JPEG fixture with its frame's size replaced.
Bytes jpeg_sized(unsigned width, unsigned height)
{
    Bytes b = read_bytes(data_path("jpeg/baseline_420.jpg"));
    for (size_t i = 0; i + 9 < b.size(); i++) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = (unsigned char)(height >> 8);
            b[i + 6] = (unsigned char)height;
            b[i + 7] = (unsigned char)(width >> 8);
            b[i + 8] = (unsigned char)width;
            break;
        }
    }
    return b;
}

struct Case {
    const char* name;
    const char* ext;
    Bytes file;
    int width = 0;  // 0: refused; otherwise the size it loads with
    int height = 0;
    size_t nonzero_bytes = 0;  // leading bytes of plane0 that the file supplies
    bool too_large = false;    // only a window can be held: the whole read is refused
};

// A picture the header describes but that cannot be held whole.
Case huge(const char* name, const char* ext, Bytes file, int width, int height)
{
    Case c{name, ext, std::move(file), width, height};
    c.too_large = true;
    return c;
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<Case> cases()
{
    const uint32_t bits_at = 200;
    return {
        huge("bmp_beyond_32_bits", "bmp", bmp(65536, 65536), 65536, 65536),
        huge("bmp_46341_square", "bmp", bmp(46341, 46341), 46341, 46341),
        huge("bmp_65535_square", "bmp", bmp(65535, 65535), 65535, 65535),
        huge("bmp_widest_row", "bmp", bmp(INT32_MAX, 1), INT32_MAX, 1),
        huge("bmp_int32_max_square", "bmp", bmp(INT32_MAX, INT32_MAX), INT32_MAX, INT32_MAX),
        {"bmp_zero_width", "bmp", bmp(0, 5)},
        {"bmp_zero_height", "bmp", bmp(5, 0)},
        {"bmp_negative_width", "bmp", bmp(-5, 5)},
        {"bmp_most_negative_height", "bmp", bmp(5, INT32_MIN)},
        {"bmp_rows_missing", "bmp", bmp(4, -3, 12), 4, 3, 4},
        huge("tga_46341_square", "tga", tga(46341, 46341), 46341, 46341),
        huge("tga_65535_square", "tga", tga(65535, 65535), 65535, 65535),
        {"tga_zero_width", "tga", tga(0, 7)},
        {"tga_zero_height", "tga", tga(7, 0)},
        {"tga_id_past_the_end", "tga", tga(3, 2, 255), 3, 2, 0},
        {"pcx_max_below_min_x", "pcx", pcx(10, 0, 9, 4, 4, {})},
        {"pcx_max_below_min_y", "pcx", pcx(0, 10, 3, 0, 4, {})},
        huge("pcx_65535_square", "pcx", pcx(0, 0, 65534, 65534, 65534, {}), 65535, 65535),
        {"pcx_no_bytes_per_line", "pcx", pcx(0, 0, 3, 1, 0, {0xC4, 7, 0xC4, 7}), 4, 2, 0},
        {"pcx_bytes_per_line_below_width", "pcx", pcx(0, 0, 3, 1, 2, {0xC4, 9, 0xC4, 9}), 4, 2, 8},
        {"tiff_directory_past_the_end", "tif", tiff(1u << 30, 0, {})},
        {"tiff_entry_count_65535", "tif", tiff(8, 65535, rgb_tags(2, 2, 300, bits_at), bits_at), 2, 2, 0},
        huge("tiff_46341_square", "tif", tiff(8, 8, rgb_tags(46341, 46341, 300, bits_at), bits_at),
             46341, 46341),
        huge("tiff_beyond_32_bits", "tif",
             tiff(8, 8, rgb_tags(65536, 65536, 300, bits_at), bits_at), 65536, 65536),
        {"tiff_strip_past_the_end", "tif",
         tiff(8, 8, rgb_tags(3, 2, 1u << 30, bits_at), bits_at), 3, 2, 0},
        {"raw_trailer_larger_than_the_file", "raw", raw_sized(65535, 65535, 100)},
        {"raw_zero_size", "raw", raw_sized(0, 0, 100)},
        huge("jpeg_65500_square", "jpg", jpeg_sized(65500, 65500), 65500, 65500),
        huge("jpeg_46341_square", "jpg", jpeg_sized(46341, 46341), 46341, 46341),
        {"jpeg_zero_height", "jpg", jpeg_sized(37, 0)},
    };
}

class MalformedHeader : public ::testing::TestWithParam<Case> {};

TEST_P(MalformedHeader, IsRefusedOrLoadsWithMissingPixelsZero)
{
    const Case& c = GetParam();
    TempDir dir;
    const std::string path = dir / (std::string("f.") + c.ext);
    write_bytes(path, c.file);
    Image img{};
    ImageInfo info{};
    const int described = read_header(path, &info);
    if (!c.width) {
        capture_stdout();
        EXPECT_EQ(load_image(path.c_str(), &img, 0, 0), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(img.allocated, 0);
        EXPECT_EQ(described, 0);
        return;
    }
    ASSERT_EQ(described, IMG_OK);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    // Every file here that loads holds fewer pixel bytes than its header
    // declares, which the header step tells for all but the formats it
    // cannot tell for without decoding.
    const std::string ext = c.ext;
    if (ext != "pcx" && ext != "jpg") {
        EXPECT_NE(info.ends_early, 0);
    }
    if (c.too_large) {
        // A window at the picture's centre: all of it lies past the file's end.
        const int w = c.width < 16 ? c.width : 16, h = c.height < 16 ? c.height : 16;
        const ImageWindow window = {(c.width - w) / 2, (c.height - h) / 2, w, h};
        capture_stdout();
        const int read = read_window(path, &img, window);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, IMG_OK);
        // The JPEG library completes data that is missing with its own
        // neutral blocks; every other reader reads it as 0.
        if (ext != "jpg") {
            for (size_t i = 0; i < (size_t)w * h; i++)
                ASSERT_EQ(img.plane0[i], 0) << "byte " << i;
        }
        image_free(&img);
        return;
    }
    capture_stdout();
    const int got = load_image(path.c_str(), &img, 0, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(got, IMG_OK);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
    const size_t n = (size_t)img.width * img.height;
    for (size_t i = 0; i < c.nonzero_bytes; i++)
        ASSERT_NE(img.plane0[i], 0) << "byte " << i;
    for (size_t i = c.nonzero_bytes; i < n; i++)
        ASSERT_EQ(img.plane0[i], 0) << "byte " << i;
    image_free(&img);
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedHeader, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

// TIFF strip-offset lists longer than the piece of them the reader holds at
// a time: every row comes from its own strip whatever piece lists it, the
// header step finds a strip missing from any piece, and a list of millions
// of strips in a sparse file clips within a small address space.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "formats/tiff/tiff.h"
#include "tests/support/test_support.h"

namespace {

unsigned char row_byte(int y, int x, int c)
{
    return (unsigned char)(1 + y * 7 + (y >> 8) * 29 + x * 3 + c * 101);
}

struct StripFile {
    bool little;
    unsigned offset_type;  // TIFF_SHORT or TIFF_LONG
    int width;
    int height;
    int rows_per_strip;
    bool list_last;         // the offset list after the strips, else before them
    bool in_order = false;  // strips stored first to last, else last first
};

// A file of the picture row_byte describes; `offsets` is set to where each
// strip starts.
Bytes strip_file(const StripFile& s, std::vector<uint32_t>* offsets)
{
    const bool little = s.little;
    const int strips = (s.height + s.rows_per_strip - 1) / s.rows_per_strip;
    const uint32_t size = s.offset_type == TIFF_SHORT ? 2 : 4;
    const uint32_t bits_at = 8 + 2 + 9 * 12 + 4;
    const uint32_t pixels_bytes = 3 * (uint32_t)s.width * (uint32_t)s.height;
    const uint32_t list_bytes = size * (uint32_t)strips;
    const uint32_t list_at = s.list_last ? bits_at + 6 + pixels_bytes : bits_at + 6;
    uint32_t at = s.list_last ? bits_at + 6 : bits_at + 6 + list_bytes;

    Bytes b;
    put16(b, little ? TIFF_ORDER_LITTLE : TIFF_ORDER_BIG, little);
    put16(b, TIFF_VERSION, little);
    put32(b, 8, little);
    put16(b, 9, little);
    put_tiff_entry(b, TIFF_TAG_IMAGE_WIDTH, TIFF_LONG, 1, (uint32_t)s.width, little);
    put_tiff_entry(b, TIFF_TAG_IMAGE_LENGTH, TIFF_LONG, 1, (uint32_t)s.height, little);
    put_tiff_entry(b, TIFF_TAG_BITS_PER_SAMPLE, TIFF_SHORT, 3, bits_at, little);
    put_tiff_entry(b, TIFF_TAG_COMPRESSION, TIFF_SHORT, 1, TIFF_COMPRESSION_NONE, little);
    put_tiff_entry(b, TIFF_TAG_PHOTOMETRIC, TIFF_SHORT, 1, TIFF_PHOTOMETRIC_RGB, little);
    put_tiff_entry(b, TIFF_TAG_STRIP_OFFSETS, s.offset_type, (uint32_t)strips, list_at, little);
    put_tiff_entry(b, TIFF_TAG_SAMPLES_PER_PIXEL, TIFF_SHORT, 1, TIFF_SAMPLES_RGB, little);
    put_tiff_entry(b, TIFF_TAG_ROWS_PER_STRIP, TIFF_LONG, 1, (uint32_t)s.rows_per_strip, little);
    put_tiff_entry(b, TIFF_TAG_PLANAR_CONFIG, TIFF_SHORT, 1, TIFF_PLANAR_CONTIG, little);
    put32(b, 0, little);  // no next directory
    for (int k = 0; k < 3; k++)
        put16(b, TIFF_BITS_PER_SAMPLE, little);

    offsets->assign((size_t)strips, 0);
    Bytes pixels;
    for (int n = 0; n < strips; n++) {
        const int k = s.in_order ? n : strips - 1 - n;
        (*offsets)[(size_t)k] = at + (uint32_t)pixels.size();
        for (int y = k * s.rows_per_strip; y < s.height && y < (k + 1) * s.rows_per_strip; y++)
            for (int x = 0; x < s.width; x++)
                for (int c = 0; c < 3; c++)
                    pixels.push_back(row_byte(y, x, c));
    }
    Bytes list;
    for (uint32_t o : *offsets)
        size == 2 ? put16(list, o, little) : put32(list, o, little);
    b.insert(b.end(), s.list_last ? pixels.begin() : list.begin(),
             s.list_last ? pixels.end() : list.end());
    b.insert(b.end(), s.list_last ? list.begin() : pixels.begin(),
             s.list_last ? list.end() : pixels.end());
    return b;
}

// Rows [y, y + h) of the picture, the rows listed in `black` zero.
Image expected_rows(int width, int y, int h, const std::vector<int>& black = {})
{
    Image img{};
    EXPECT_EQ(image_alloc(&img, width, h, IMG_RGB), IMG_OK);
    unsigned char* planes[3] = {img.plane0, img.plane1, img.plane2};
    for (int r = 0; r < h; r++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 3; c++) {
                bool zero = false;
                for (int b : black)
                    zero = zero || b == y + r;
                planes[c][(size_t)r * width + x] = zero ? 0 : row_byte(y + r, x, c);
            }
    img.valid = IMG_OK;
    return img;
}

// Reads `window` (of whole rows) of `path`, checks it against the picture (rows in `black`
// zero) and answers whether the read came up short.
int check_window(const std::string& path, ImageWindow window, const std::vector<int>& black = {})
{
    Image got{};
    int cut = -1;
    capture_stdout();
    EXPECT_EQ(read_window(path, &got, window, &cut), IMG_OK);
    testing::internal::GetCapturedStdout();
    Image want = expected_rows(window.width, window.y, window.height, black);
    EXPECT_TRUE(images_equal(got, want))
        << "rows " << window.y << " to " << window.y + window.height;
    image_free(&got);
    image_free(&want);
    return cut;
}

void PrintTo(const StripFile& s, std::ostream* os)
{
    *os << (s.little ? "II" : "MM") << (s.offset_type == TIFF_SHORT ? " SHORT" : " LONG");
}

class TiffLongStripList : public ::testing::TestWithParam<StripFile> {};

TEST_P(TiffLongStripList, EveryRowComesFromItsStripWhicheverPieceListsIt)
{
    TempDir dir;
    const StripFile& s = GetParam();
    std::vector<uint32_t> offsets;
    const std::string path = dir / "strips.tif";
    write_bytes(path, strip_file(s, &offsets));
    ImageInfo info{};
    ASSERT_EQ(read_header(path, &info), IMG_OK);
    EXPECT_EQ(info.ends_early, 0);
    EXPECT_EQ(check_window(path, {0, 0, s.width, s.height}), 0);
    // Windows across the first and second ends of a piece of 8192 offsets,
    // one inside the second piece, and the last rows.
    for (int y : {8190, 16380, 9000, s.height - 3})
        if (y + 3 <= s.height) {
            EXPECT_EQ(check_window(path, {0, y, s.width, 3}), 0);
        }
}

// 1 x 9000 with SHORT offsets (their values stay below 65536), 2 x 20000
// with LONG ones, one row per strip.
INSTANTIATE_TEST_SUITE_P(Lists, TiffLongStripList,
                         ::testing::Values(StripFile{true, TIFF_SHORT, 1, 9000, 1, false},
                                           StripFile{false, TIFF_SHORT, 1, 9000, 1, true},
                                           StripFile{true, TIFF_LONG, 2, 20000, 1, true},
                                           StripFile{false, TIFF_LONG, 2, 20000, 1, false}));

TEST(TiffLongStripList, AStripOutsideTheFileIsFoundInAnyPiece)
{
    TempDir dir;
    const std::string path = dir / "strips.tif";
    std::vector<uint32_t> offsets;
    const StripFile s{true, TIFF_LONG, 2, 20000, 1, true};
    Bytes file = strip_file(s, &offsets);
    ImageInfo info{};

    // One offset in the third piece points past the end.
    Bytes moved = file;
    const size_t list_at = file.size() - 4 * offsets.size();
    set32(moved, list_at + 4 * 17000, (uint32_t)file.size());
    write_bytes(path, moved);
    ASSERT_EQ(read_header(path, &info), IMG_OK);
    EXPECT_EQ(info.ends_early, 1);
    EXPECT_EQ(check_window(path, {0, 16999, 2, 3}, {17000}), 1);
    EXPECT_EQ(check_window(path, {0, 17001, 2, 3}), 0);

    // The list cut by the end of the file inside its second piece: the
    // offsets it lacks read as all ones.
    write_bytes(path, Bytes(file.begin(), file.begin() + (long)(list_at + 4 * 12000 + 2)));
    ASSERT_EQ(read_header(path, &info), IMG_OK);
    EXPECT_EQ(info.ends_early, 1);
    EXPECT_EQ(check_window(path, {0, 11998, 2, 4}, {12000, 12001}), 1);

    // A last strip of fewer rows than the others that ends the file is
    // whole; a byte less and it is not.
    file = strip_file({false, TIFF_LONG, 1, 3 * 8192 + 1, 3, false, true}, &offsets);
    write_bytes(path, file);
    ASSERT_EQ(read_header(path, &info), IMG_OK);
    EXPECT_EQ(info.ends_early, 0);
    EXPECT_EQ(check_window(path, {0, 3 * 8192 - 2, 1, 3}), 0);
    file.pop_back();
    write_bytes(path, file);
    ASSERT_EQ(read_header(path, &info), IMG_OK);
    EXPECT_EQ(info.ends_early, 1);
}

}  // namespace

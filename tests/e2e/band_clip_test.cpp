// A clip moves from reader to writer a band of rows at a time, in the order
// each writer takes them. Whatever the pair, the run must show what reading
// the window whole and then writing it shows: the same output bytes and the
// same progress, the reader's first and the writer's after it. The pictures
// are several bands tall, and stored in every row and column order their
// formats allow.
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 150;
// Three bands of 64, 64 and 12 rows, off every edge.
constexpr ImageWindow kWindow = {7, 5, 250, 140};
constexpr const char* kWindowOptions = "/X7 /Y5 /H250 /V140";

struct Source {
    const char* name;
    const char* ext;
    // Writes a kWidth x kHeight picture as this source stores it.
    std::function<void(const std::string&)> write;
};

// A 24-bit TGA of an RGB image in the row and column order the
// descriptor's bits give.
void write_tga(const std::string& path, const Image& image, bool top_first, bool right_first)
{
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, (unsigned)image.width);
    put16(b, (unsigned)image.height);
    b.push_back(24);
    b.push_back((unsigned char)((top_first ? 0x20 : 0) | (right_first ? 0x10 : 0)));
    for (int r = 0; r < image.height; r++) {
        const int y = top_first ? r : image.height - 1 - r;
        for (int c = 0; c < image.width; c++) {
            const size_t at = (size_t)y * image.width + (right_first ? image.width - 1 - c : c);
            b.push_back(image.plane2[at]);
            b.push_back(image.plane1[at]);
            b.push_back(image.plane0[at]);
        }
    }
    write_bytes(path, b);
}

// An RGB TIFF in strips of `rows_per_strip` rows, the strips stored last
// first so that no strip follows the one before it.
void write_tiff_strips(const std::string& path, const Image& image, int rows_per_strip)
{
    const int strips = (image.height + rows_per_strip - 1) / rows_per_strip;
    const uint32_t entries = 8;
    const uint32_t bits_at = 8 + 2 + entries * 12 + 4;
    const uint32_t list_at = bits_at + 6;
    const uint32_t data_at = list_at + 4 * (uint32_t)strips;
    Bytes b = {'I', 'I'};
    put16(b, 42);
    put32(b, 8);
    put16(b, entries);
    put_tiff_entry(b, 256, 4, 1, (uint32_t)image.width);
    put_tiff_entry(b, 257, 4, 1, (uint32_t)image.height);
    put_tiff_entry(b, 258, 3, 3, bits_at);
    put_tiff_entry(b, 259, 3, 1, 1);
    put_tiff_entry(b, 262, 3, 1, 2);
    put_tiff_entry(b, 273, 4, (uint32_t)strips, list_at);
    put_tiff_entry(b, 277, 3, 1, 3);
    put_tiff_entry(b, 278, 4, 1, (uint32_t)rows_per_strip);
    put32(b, 0);
    for (int k = 0; k < 3; k++)
        put16(b, 8);
    const uint32_t row_bytes = 3 * (uint32_t)image.width;
    for (int s = 0; s < strips; s++)
        put32(b, data_at + (uint32_t)(strips - 1 - s) * rows_per_strip * row_bytes);
    for (int s = strips - 1; s >= 0; s--)
        for (int y = s * rows_per_strip; y < (s + 1) * rows_per_strip; y++)
            for (int x = 0; x < image.width; x++)
                for (const unsigned char* p : {image.plane0, image.plane1, image.plane2})
                    b.push_back(y < image.height ? p[(size_t)y * image.width + x] : 0);
    write_bytes(path, b);
}

// The headers of a BMP of `depth` bits and `compression`, `extra` bytes
// (masks, colour table) after a 40-byte information header, then `pixels`.
Bytes bmp_with(const Image& image, unsigned depth, unsigned compression, const Bytes& extra,
               const Bytes& pixels)
{
    Bytes b{'B', 'M'};
    put32(b, (uint32_t)(54 + extra.size() + pixels.size()));
    put32(b, 0);
    put32(b, (uint32_t)(54 + extra.size()));
    put32(b, 40);
    put32(b, (uint32_t)image.width);
    put32(b, (uint32_t)image.height);
    put16(b, 1);
    put16(b, depth);
    put32(b, compression);
    put32(b, (uint32_t)pixels.size());
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes bmp_table(const Image& image)
{
    Bytes t;
    for (int k = 0; k < 256; k++)
        t.insert(t.end(), {image.palette[3 * k + 2], image.palette[3 * k + 1],
                           image.palette[3 * k], 0});
    return t;
}

// An indexed picture as run-length codes of 8 or 4 bits, bottom row first:
// runs of three in even rows, absolute runs of eleven (odd, so padded)
// and then runs in odd ones.
void write_bmp_runs(const std::string& path, bool four)
{
    Image image = make_indexed_image(kWidth, kHeight, 9);
    const unsigned mask = four ? 15 : 255;
    auto at = [&](int x, int y) { return image.plane0[(size_t)y * kWidth + x] & mask; };
    Bytes codes;
    for (int y = kHeight - 1; y >= 0; y--) {
        int x = 0;
        if (y % 2) {
            for (; x + 11 <= kWidth / 2; x += 11) {
                codes.insert(codes.end(), {0, 11});
                for (int k = 0; k < 11; k += four ? 2 : 1)
                    codes.push_back(
                        (unsigned char)(four ? at(x + k, y) << 4 | (k + 1 < 11 ? at(x + k + 1, y) : 0)
                                             : at(x + k, y)));
                codes.push_back(0);
            }
        }
        for (; x < kWidth; x += 3) {
            const unsigned v = at(x, y);
            codes.push_back((unsigned char)(kWidth - x < 3 ? kWidth - x : 3));
            codes.push_back((unsigned char)(four ? v << 4 | v : v));
        }
        codes.insert(codes.end(), {0, 0});
    }
    codes.insert(codes.end(), {0, 1});
    write_bytes(path, bmp_with(image, four ? 4 : 8, four ? 2 : 1, bmp_table(image), codes));
    image_free(&image);
}

// A colour picture in 16-bit 5-6-5 bit fields, or in 32 bits with an
// opaque alpha field; rows padded to 4 bytes.
void write_bmp_fields(const std::string& path, bool alpha)
{
    Image image = make_rgb_image(kWidth, kHeight, 9);
    const uint32_t masks[4] = {alpha ? 0xFF0000u : 0xF800u, alpha ? 0xFF00u : 0x07E0u,
                               alpha ? 0xFFu : 0x1Fu, 0xFF000000u};
    Bytes extra;
    for (int k = 0; k < (alpha ? 4 : 3); k++)
        put32(extra, masks[k]);
    Bytes pixels;
    for (int y = kHeight - 1; y >= 0; y--) {
        for (int x = 0; x < kWidth; x++) {
            const size_t i = (size_t)y * kWidth + x;
            const unsigned r = image.plane0[i], g = image.plane1[i], b = image.plane2[i];
            if (alpha)
                put32(pixels, 0xFF000000u | r << 16 | g << 8 | b);
            else
                put16(pixels, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
        }
        pixels.resize((pixels.size() + 3) / 4 * 4, 0);
    }
    write_bytes(path, bmp_with(image, alpha ? 32 : 16, alpha ? 6 : 3, extra, pixels));
    image_free(&image);
}

std::vector<Source> sources()
{
    auto own = [](const Codec* format, Image (*make)(int, int, unsigned)) {
        return [format, make](const std::string& path) {
            Image picture = make(kWidth, kHeight, 9);
            capture_stdout();  // the writer's progress
            const int written = write_file(format, path, picture);
            testing::internal::GetCapturedStdout();
            image_free(&picture);
            ASSERT_EQ(written, IMG_OK);
        };
    };
    auto tga = [](bool top_first, bool right_first) {
        return [=](const std::string& path) {
            Image picture = make_rgb_image(kWidth, kHeight, 9);
            write_tga(path, picture, top_first, right_first);
            image_free(&picture);
        };
    };
    return {
        {"bmp_rgb", "bmp", own(&BMP_CODEC, make_rgb_image)},
        {"tga_top_left", "tga", tga(true, false)},
        {"tga_bottom_right", "tga", tga(false, true)},
        {"tiff_strips", "tif",
         [](const std::string& path) {
             Image picture = make_rgb_image(kWidth, kHeight, 9);
             write_tiff_strips(path, picture, 7);
             image_free(&picture);
         }},
        {"raw_rgb", "raw", own(&RAW_CODEC, make_rgb_image)},
        {"pcx", "pcx", own(&PCX_CODEC, make_rgb_image)},
        {"jpeg", "jpg", own(&JPEG_CODEC, make_rgb_image)},
        // Indexed and grey: an 8-bit BMP, a grey raw file, a grey JPEG, a
        // grey PCX.
        {"bmp_indexed", "bmp", own(&BMP_CODEC, make_indexed_image)},
        // Run-length BMPs, decoded again for each band above the last.
        {"bmp_rle8", "bmp", [](const std::string& path) { write_bmp_runs(path, false); }},
        {"bmp_rle4", "bmp", [](const std::string& path) { write_bmp_runs(path, true); }},
        {"bmp_565", "bmp", [](const std::string& path) { write_bmp_fields(path, false); }},
        {"bmp_alpha", "bmp", [](const std::string& path) { write_bmp_fields(path, true); }},
        {"raw_grey", "raw", own(&RAW_CODEC, make_gray_image)},
        {"jpeg_grey", "jpg", own(&JPEG_CODEC, make_gray_image)},
        {"pcx_grey", "pcx", own(&PCX_CODEC, make_gray_image)},
    };
}

const char* const kOutputs[] = {"bmp", "tga", "tif", "raw", "pcx", "jpg"};

// What reading the window whole and then writing it shows on standard
// output, and the bytes it writes.
void whole_then_written(const std::string& in, const std::string& ref, std::string* out)
{
    Image clip{};
    capture_stdout();
    ASSERT_EQ(read_window(in, &clip, kWindow), IMG_OK);
    const int saved = write_file(format_of(ref.c_str()), ref, clip);
    *out = testing::internal::GetCapturedStdout();
    image_free(&clip);
    ASSERT_EQ(saved, IMG_OK);
}

struct Pair {
    std::string name;
    Source source;
    const char* to;
};

void PrintTo(const Pair& p, std::ostream* os)
{
    *os << p.name;
}

std::string pair_name(const testing::TestParamInfo<Pair>& info)
{
    return info.param.name;
}

std::vector<Pair> every_pair()
{
    std::vector<Pair> all;
    for (const Source& s : sources())
        for (const char* to : kOutputs)
            all.push_back({std::string(s.name) + "_to_" + to, s, to});
    return all;
}

// The pairs that also run under the memory checker: between them they take
// each reader and each writer, bands placed by offset and bands in the
// writer's order, a colour PCX counted in a pass of its own and one held
// whole, and the writer in a thread beside the reader.
const std::vector<std::string> kCheckedPairs = {"bmp_rgb_to_pcx",     "tga_bottom_right_to_bmp",
                                                "tiff_strips_to_raw", "raw_rgb_to_tif",
                                                "pcx_to_jpg",         "jpeg_to_pcx",
                                                "bmp_indexed_to_tga", "jpeg_grey_to_bmp",
                                                "pcx_grey_to_raw",    "raw_grey_to_jpg",
                                                "bmp_rle4_to_tga"};

class BandClip : public ::testing::TestWithParam<Pair> {};

TEST_P(BandClip, IsAWholeReadThenAWrite)
{
    const Pair& p = GetParam();
    TempDir dir;
    const std::string in = dir / (std::string("in.") + p.source.ext);
    p.source.write(in);
    const std::string out = dir / (std::string("out.") + p.to);
    const std::string ref = dir / (std::string("ref.") + p.to);
    std::string shown;
    whole_then_written(in, ref, &shown);
    const RunResult r = run_framsel({in, out, "/X7", "/Y5", "/H250", "/V140"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, shown + "Done " + out + "\n");
    EXPECT_TRUE(read_bytes(out) == read_bytes(ref));
}

INSTANTIATE_TEST_SUITE_P(Table, BandClip,
                         ::testing::ValuesIn(rows_named(every_pair(), kCheckedPairs, true)),
                         pair_name);
INSTANTIATE_TEST_SUITE_P(Native, BandClip,
                         ::testing::ValuesIn(rows_named(every_pair(), kCheckedPairs, false)),
                         pair_name);

// A clip to a pipe: of the first source with an extension, or of a
// fixture.
struct Piped {
    const char* name;
    const char* from;  // a source's extension, or a fixture under tests/data
    const char* to;
    const char* options;  // the window
    bool saved;           // the clip succeeds
};

void PrintTo(const Piped& p, std::ostream* os)
{
    *os << p.name;
}

class BandClipPipe : public ::testing::TestWithParam<Piped> {};

// An output that cannot seek takes bands in the writer's own order (raw
// planes one plane after another, the window read once per plane), or the
// clip held whole where the writer needs another order than a reader that
// goes top down gives (BMP, raw planes) or the reader can fail part way
// (JPEG, raw): every pair writes to a pipe what it writes to a file, and
// nothing when the clip fails, and shows the same progress.
TEST_P(BandClipPipe, GetsWhatAFileGets)
{
    const Piped& p = GetParam();
    TempDir dir;
    const std::string from = p.from;
    std::string in;
    if (from.find('/') != std::string::npos) {
        in = dir / ("in" + from.substr(from.rfind('.')));
        write_bytes(in, read_bytes(data_path(from)));
    } else {
        in = dir / ("in." + from);
        for (const Source& s : sources())
            if (s.ext == from) {
                s.write(in);
                break;
            }
    }
    const std::string file = dir / (std::string("file.") + p.to);
    const std::string piped = dir / (std::string("piped.") + p.to);
    const RunResult to_file = run_shell(framsel_shell_command() + " " + shell_quote(in) + " " +
                                        shell_quote(file) + " " + p.options);
    EXPECT_EQ(to_file.status, p.saved ? 1 : 0) << to_file.err;
    // The name gives the format; the descriptor behind it, 3, is a pipe.
    const std::string link = dir / (std::string("out.") + p.to);
    ASSERT_EQ(symlink("/dev/fd/3", link.c_str()), 0);
    const std::string shown = dir / "stdout";
    const RunResult r = run_shell(framsel_shell_command() + " " + shell_quote(in) + " " +
                                  shell_quote(link) + " " + p.options + " 3>&1 >" +
                                  shell_quote(shown) + " | cat > " + shell_quote(piped));
    EXPECT_EQ(r.err, to_file.err);
    const Bytes got = read_bytes(piped);
    EXPECT_TRUE(got == read_bytes(file)) << got.size() << " bytes piped";
    std::string want = to_file.out;
    const std::string done = "Done " + file + "\n";
    if (p.saved && want.size() >= done.size() &&
        want.compare(want.size() - done.size(), done.size(), done) == 0)
        want.replace(want.size() - done.size(), done.size(), "Done " + link + "\n");
    const Bytes out = read_bytes(shown);
    EXPECT_EQ(std::string(out.begin(), out.end()), want);
}

const Piped kPiped[] = {
    {"bmp_to_bmp", "bmp", "bmp", kWindowOptions, true},
    {"jpg_to_bmp", "jpg", "bmp", kWindowOptions, true},
    {"pcx_to_bmp", "pcx", "bmp", kWindowOptions, true},
    {"tga_to_raw", "tga", "raw", kWindowOptions, true},
    {"bmp_to_raw", "bmp", "raw", kWindowOptions, true},
    {"tif_to_raw", "tif", "raw", kWindowOptions, true},
    {"bmp_indexed_to_raw", "bmp/pal8_w5.bmp", "raw", "/X1 /Y0 /H3 /V3", true},
    {"pcx_to_raw", "pcx", "raw", kWindowOptions, true},
    {"raw_to_tga", "raw", "tga", kWindowOptions, true},
    {"jpg_to_jpg", "jpg", "jpg", kWindowOptions, true},
    {"bmp_to_pcx", "bmp", "pcx", kWindowOptions, true},
    {"tga_to_tif", "tga", "tif", kWindowOptions, true},
    // Every row decodes, then the library meets a second scan header and
    // fails the read: the TGA writer, which would have written each band
    // as it came, gets none.
    {"jpg_failing_late_to_tga", "jpeg/late_error.jpg", "tga", "/H37 /V23", false},
};

// Under the memory checker too: a pair held whole for the pipe, one
// streamed to it, and the clip that fails.
const std::vector<std::string> kCheckedPiped = {"jpg_to_bmp", "bmp_to_pcx",
                                                "jpg_failing_late_to_tga"};

std::string piped_name(const testing::TestParamInfo<Piped>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, BandClipPipe,
                         ::testing::ValuesIn(rows_named(kPiped, kCheckedPiped, true)), piped_name);
INSTANTIATE_TEST_SUITE_P(Native, BandClipPipe,
                         ::testing::ValuesIn(rows_named(kPiped, kCheckedPiped, false)), piped_name);

}  // namespace

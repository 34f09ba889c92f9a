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

struct Source {
    const char* name;
    const char* ext;
    // Writes the picture as this source stores it.
    std::function<void(const std::string&, const Image&)> write;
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

std::vector<Source> sources()
{
    auto own = [](const Codec* format) {
        return [format](const std::string& path, const Image& image) {
            ASSERT_EQ(write_file(format, path, image), IMG_OK);
        };
    };
    return {
        {"bmp_rgb", "bmp", own(&BMP_CODEC)},
        {"tga_top_left", "tga",
         [](const std::string& p, const Image& i) { write_tga(p, i, true, false); }},
        {"tga_bottom_right", "tga",
         [](const std::string& p, const Image& i) { write_tga(p, i, false, true); }},
        {"tiff_strips", "tif",
         [](const std::string& p, const Image& i) { write_tiff_strips(p, i, 7); }},
        {"raw_rgb", "raw", own(&RAW_CODEC)},
        {"pcx", "pcx", own(&PCX_CODEC)},
        {"jpeg", "jpg", own(&JPEG_CODEC)},
    };
}

// The indexed and grey sources: an 8-bit BMP, a grey raw file, a grey JPEG.
struct OneChannel {
    const char* name;
    const char* ext;
    bool grey;
    const Codec* format;
};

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

void expect_same_as_whole(const std::string& in, const TempDir& dir, const std::string& what)
{
    for (const char* to : {"bmp", "tga", "tif", "raw", "pcx", "jpg"}) {
        SCOPED_TRACE(what + " to " + to);
        const std::string out = dir / (std::string("out.") + to);
        const std::string ref = dir / (std::string("ref.") + to);
        std::string shown;
        whole_then_written(in, ref, &shown);
        const RunResult r = run_framsel({in, out, "/X7", "/Y5", "/H250", "/V140"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, kBanner);
        EXPECT_EQ(r.out, shown + "Done " + out + "\n");
        EXPECT_TRUE(read_bytes(out) == read_bytes(ref));
    }
}

TEST(BandClip, EveryColourSourceToEveryFormatIsAWholeReadThenAWrite)
{
    TempDir dir;
    Image picture = make_rgb_image(kWidth, kHeight, 9);
    for (const Source& s : sources()) {
        const std::string in = dir / (std::string("in.") + s.ext);
        capture_stdout();  // the writer's progress
        s.write(in, picture);
        testing::internal::GetCapturedStdout();
        expect_same_as_whole(in, dir, s.name);
    }
    image_free(&picture);
}

TEST(BandClip, EveryIndexedAndGreySourceToEveryFormatIsAWholeReadThenAWrite)
{
    TempDir dir;
    for (const OneChannel& s : {OneChannel{"bmp_indexed", "bmp", false, &BMP_CODEC},
                                OneChannel{"raw_grey", "raw", true, &RAW_CODEC},
                                OneChannel{"jpeg_grey", "jpg", true, &JPEG_CODEC},
                                OneChannel{"pcx_grey", "pcx", true, &PCX_CODEC}}) {
        Image picture = s.grey ? make_gray_image(kWidth, kHeight, 4)
                               : make_indexed_image(kWidth, kHeight, 4);
        const std::string in = dir / (std::string("in.") + s.ext);
        capture_stdout();
        const int written = write_file(s.format, in, picture);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(written, IMG_OK);
        image_free(&picture);
        expect_same_as_whole(in, dir, s.name);
    }
}

}  // namespace

// An output that cannot seek takes bands in the writer's own order, or the
// clip held whole where the writer needs another order (BMP from a reader
// that goes top down, raw planes) or the reader can fail part way (JPEG,
// raw): every pair writes to a pipe what it writes to a file.
TEST(BandClip, APipeGetsWhatAFileGets)
{
    TempDir dir;
    Image picture = make_rgb_image(kWidth, kHeight, 2);
    capture_stdout();
    for (const Codec* f : {&BMP_CODEC, &JPEG_CODEC, &PCX_CODEC, &RAW_CODEC, &TGA_CODEC})
        write_file(f,
                   dir / (std::string("in.") + (f == &BMP_CODEC    ? "bmp"
                                                : f == &JPEG_CODEC ? "jpg"
                                                : f == &PCX_CODEC  ? "pcx"
                                                : f == &RAW_CODEC  ? "raw"
                                                                   : "tga")),
                   picture);
    testing::internal::GetCapturedStdout();
    image_free(&picture);
    const std::vector<std::pair<const char*, const char*>> pairs = {
        {"bmp", "bmp"}, {"jpg", "bmp"}, {"pcx", "bmp"}, {"tga", "raw"}, {"raw", "tga"},
        {"jpg", "jpg"}, {"bmp", "pcx"}, {"tga", "tif"}};
    for (const auto& [from, to] : pairs) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        const std::string in = dir / (std::string("in.") + from);
        const std::string file = dir / (std::string("file.") + to);
        const std::string piped = dir / (std::string("piped.") + to);
        ASSERT_EQ(run_framsel({in, file, "/X7", "/Y5", "/H250", "/V140"}).status, 1);
        // The name gives the format; the descriptor behind it, 3, is a pipe.
        const std::string link = dir / (std::string("out.") + to);
        ASSERT_EQ(symlink("/dev/fd/3", link.c_str()), 0);
        const RunResult r = run_shell(shell_quote(FRAMSEL_BIN) + " " + shell_quote(in) + " " +
                                      shell_quote(link) + " /X7 /Y5 /H250 /V140 3>&1 >/dev/null | cat > " +
                                      shell_quote(piped));
        unlink(link.c_str());
        EXPECT_EQ(r.err, kBanner);
        EXPECT_TRUE(read_bytes(piped) == read_bytes(file));
    }
}

// A clip to an output that cannot seek, whose writer needs another order
// than the input's file gives (raw planes, one plane after another), keeps
// to a band when the reader gives rows in any order: the window is read
// once per plane instead of being held whole. Each clip is larger than
// the address space it runs in, and the pipe gets what a file gets, with
// the same progress.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// The byte a test picture holds at column x, row y, channel k.
unsigned char pattern(int64_t x, int64_t y, int k)
{
    return (unsigned char)(x * 3 + y * 7 + k * 101);
}

// Writes `rows` rows of `row_bytes` bytes after `head`, row r made by
// `fill`.
void write_rows(const std::string& path, const Bytes& head, int rows, size_t row_bytes,
                const std::function<void(int r, unsigned char* row)>& fill)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(head.data(), 1, head.size(), f), head.size());
    Bytes row(row_bytes, 0);
    for (int r = 0; r < rows; r++) {
        fill(r, row.data());
        ASSERT_EQ(fwrite(row.data(), 1, row.size(), f), row.size());
    }
    ASSERT_EQ(fclose(f), 0);
}

// Pixels stored blue, green, red: a TGA's and a 24-bit BMP's.
void fill_bgr(int y, int w, unsigned char* row)
{
    for (int x = 0; x < w; x++)
        for (int k = 0; k < 3; k++)
            row[3 * x + k] = pattern(x, y, 2 - k);
}

void tga(const std::string& path, int w, int h)
{
    Bytes head = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(head, (unsigned)w);
    put16(head, (unsigned)h);
    head.push_back(24);
    head.push_back(0x20);  // top row first
    write_rows(path, head, h, 3 * (size_t)w,
               [w](int r, unsigned char* row) { fill_bgr(r, w, row); });
}

Bytes bmp_head(int w, int h, int bits, uint32_t pixels)
{
    const uint32_t table = bits == 8 ? 1024 : 0;
    Bytes b = {'B', 'M'};
    put32(b, 54 + table + pixels);  // file size
    put32(b, 0);                    // reserved
    put32(b, 54 + table);           // offset of the pixels
    put32(b, 40);                   // header size
    put32(b, (uint32_t)w);
    put32(b, (uint32_t)h);  // bottom row first
    put16(b, 1);            // planes
    put16(b, (unsigned)bits);
    put32(b, 0);  // no compression
    put32(b, pixels);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, bits == 8 ? 256 : 0);
    put32(b, 0);
    // Entry i is red i, green 255 - i, blue 7 i: each channel its own.
    for (uint32_t i = 0; i < table / 4; i++)
        b.insert(b.end(), {(unsigned char)(7 * i), (unsigned char)(255 - i), (unsigned char)i, 0});
    return b;
}

void bmp24(const std::string& path, int w, int h)
{
    const size_t stride = (3 * (size_t)w + 3) / 4 * 4;
    write_rows(path, bmp_head(w, h, 24, (uint32_t)(stride * h)), h, stride,
               [w, h](int r, unsigned char* row) { fill_bgr(h - 1 - r, w, row); });
}

void bmp8(const std::string& path, int w, int h)
{
    const size_t stride = ((size_t)w + 3) / 4 * 4;
    write_rows(path, bmp_head(w, h, 8, (uint32_t)(stride * h)), h, stride,
               [w, h](int r, unsigned char* row) {
                   for (int x = 0; x < w; x++)
                       row[x] = pattern(x, h - 1 - r, 0);
               });
}

// An RGB TIFF in one strip.
void tiff(const std::string& path, int w, int h)
{
    const uint32_t entries = 9, bits_at = 8 + 2 + entries * 12 + 4, data_at = bits_at + 6;
    Bytes b = {'I', 'I'};
    put16(b, 42);
    put32(b, 8);
    put16(b, entries);
    put_tiff_entry(b, 256, 4, 1, (uint32_t)w);
    put_tiff_entry(b, 257, 4, 1, (uint32_t)h);
    put_tiff_entry(b, 258, 3, 3, bits_at);
    put_tiff_entry(b, 259, 3, 1, 1);
    put_tiff_entry(b, 262, 3, 1, 2);
    put_tiff_entry(b, 273, 4, 1, data_at);
    put_tiff_entry(b, 277, 3, 1, 3);
    put_tiff_entry(b, 278, 4, 1, (uint32_t)h);
    put_tiff_entry(b, 279, 4, 1, 3 * (uint32_t)w * (uint32_t)h);
    put32(b, 0);
    for (int k = 0; k < 3; k++)
        put16(b, 8);
    write_rows(path, b, h, 3 * (size_t)w, [w](int y, unsigned char* row) {
        for (int x = 0; x < w; x++)
            for (int k = 0; k < 3; k++)
                row[3 * x + k] = pattern(x, y, k);
    });
}

struct Streamed {
    const char* name;
    const char* ext;  // the input's
    void (*make)(const std::string& path, int w, int h);
    int side;  // of the input; the clip leaves 100 pixels on each side
};

void PrintTo(const Streamed& s, std::ostream* os)
{
    *os << s.name;
}

// An address-space limit below every clip of the table (48 MB of colour,
// 36 MB of palette indices), well above what a band takes.
constexpr int kLimitKib = 32768;

class StreamedClip : public ::testing::TestWithParam<Streamed> {};

TEST_P(StreamedClip, KeepsToABandAndPipesWhatAFileGets)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    const Streamed& s = GetParam();
    TempDir dir;
    const std::string in = dir / (std::string("in.") + s.ext);
    s.make(in, s.side, s.side);
    const std::string options =
        "/X100 /Y100 /H" + std::to_string(s.side - 200) + " /V" + std::to_string(s.side - 200);

    const std::string file = dir / "file.raw";
    const RunResult to_file = run_shell(framsel_shell_command() + " " + shell_quote(in) + " " +
                                        shell_quote(file) + " " + options);
    ASSERT_EQ(to_file.status, 1) << to_file.err;

    // The name gives the format; the descriptor behind it, 3, is a pipe.
    const std::string link = dir / "out.raw", piped = dir / "piped", status = dir / "status";
    ASSERT_EQ(symlink("/dev/fd/3", link.c_str()), 0);
    const RunResult r =
        run_shell("{ { ulimit -v " + std::to_string(kLimitKib) + "; " + framsel_shell_command() +
                  " " + shell_quote(in) + " " + shell_quote(link) + " " + options +
                  " 3>&1 >&4; echo $? > " + shell_quote(status) + "; } | cat > " +
                  shell_quote(piped) + "; } 4>&1; exit $(cat " + shell_quote(status) + ")");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, to_file.err);
    const std::string done = "Done " + file + "\n";
    ASSERT_GE(to_file.out.size(), done.size());
    EXPECT_EQ(r.out,
              to_file.out.substr(0, to_file.out.size() - done.size()) + "Done " + link + "\n");
    EXPECT_EQ(run_shell("cmp " + shell_quote(piped) + " " + shell_quote(file)).status, 0);
}

// Readers whose rows lie at known offsets: top row first (TGA, TIFF),
// bottom row first (BMP), and a palette picture whose three planes are its
// colours' channels.
INSTANTIATE_TEST_SUITE_P(Native, StreamedClip,
                         ::testing::Values(Streamed{"tga_to_raw", "tga", tga, 4200},
                                           Streamed{"tiff_to_raw", "tif", tiff, 4200},
                                           Streamed{"bmp_to_raw", "bmp", bmp24, 4200},
                                           Streamed{"bmp_indexed_to_raw", "bmp", bmp8, 6200}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

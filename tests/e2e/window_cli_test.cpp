// Whole-program clips that read only the clip's window: pictures far larger
// than memory, made as sparse files, clip under an address-space limit; a
// file that ends early says so on standard error and still clips.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "tests/support/test_support.h"

namespace {

std::string ends_early(const std::string& name, int kind)
{
    if (kind == IMG_INDEXED)
        return "Warning: '" + name +
               "' ends early; the pixels it lacks take the colour of palette entry 0\n";
    return "Warning: '" + name + "' ends early; the pixels it lacks are black\n";
}

// The byte a test picture holds at column x, row y, channel k.
unsigned char pattern(int64_t x, int64_t y, int k)
{
    return (unsigned char)(x * 3 + y * 7 + k * 101);
}

void write_at(FILE* f, int64_t offset, const Bytes& bytes)
{
    ASSERT_EQ(fseeko(f, (off_t)offset, SEEK_SET), 0);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
}

// The raw file Framsel writes for the w x h colour clip at (x0, y0).
Bytes raw_clip(int x0, int y0, int w, int h)
{
    Bytes b;
    for (int k = 0; k < 3; k++)
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                b.push_back(pattern(x, y, k));
    const Bytes t = raw_trailer(w, h);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// Clips under a 64 MiB address-space limit.
RunResult clip_limited(const std::string& in, const std::string& out, const std::string& options)
{
    return run_shell("ulimit -v 65536; " + shell_quote(FRAMSEL_BIN) + " " + shell_quote(in) +
                     " " + shell_quote(out) + " " + options + " >/dev/null");
}

// A picture far larger than the address-space limit, made as a sparse
// file, and what its clip must save.
struct Sparse {
    const char* name;
    const char* in;  // the input's name
    std::function<void(const std::string& path)> make;
    const char* out;  // the output's name
    const char* options;
    bool ends_early;                                    // the input is said to end early
    std::function<void(const std::string& out)> check;  // the output
};

void PrintTo(const Sparse& s, std::ostream* os)
{
    *os << s.name;
}

// 60000 x 60000 TGA, top row first: 10.8 GB of which only the rows of the
// window at (30000, 40000) hold data, 1000 x 1000 of the pattern.
void huge_tga(const std::string& in)
{
    const int64_t side = 60000;
    Bytes head{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0xEA, 0x60, 0xEA, 24, 0x20};
    make_sparse(in, head, 18 + 3 * side * side);
    FILE* const f = fopen_path(in, "r+b");
    ASSERT_NE(f, nullptr);
    for (int y = 40000; y < 41000; y++) {
        Bytes row;
        for (int x = 30000; x < 31000; x++)
            for (int k : {2, 1, 0})  // stored blue, green, red
                row.push_back(pattern(x, y, k));
        write_at(f, 18 + 3 * (y * side + 30000), row);
    }
    fclose(f);
}

// 65535 x 40000 raw colour planes, 7.9 GB, holding the pattern in the
// 1000 x 1000 window at (30000, 30000).
void huge_raw(const std::string& in)
{
    const int64_t w = 65535, h = 40000, plane = w * h;
    make_sparse(in, {}, 3 * plane);
    FILE* const f = fopen_path(in, "r+b");
    ASSERT_NE(f, nullptr);
    for (int k = 0; k < 3; k++)
        for (int y = 30000; y < 31000; y++) {
            Bytes row;
            for (int x = 30000; x < 31000; x++)
                row.push_back(pattern(x, y, k));
            write_at(f, k * plane + y * w + 30000, row);
        }
    write_at(f, 3 * plane, {0xFF, 0xFF, 0x40, 0x9C});
    fclose(f);
}

// Black 8000 x 8000 colour pictures, 192 MB of pixels: a 24-bit BMP and
// raw planes.
constexpr int kBlackSide = 8000;

void black_bmp(const std::string& in)
{
    const uint32_t pixels = 3u * kBlackSide * kBlackSide;
    Bytes b = {'B', 'M'};
    put32(b, 54 + pixels);  // file size
    put32(b, 0);            // reserved
    put32(b, 54);           // offset of the pixels
    put32(b, 40);           // header size
    put32(b, kBlackSide);
    put32(b, kBlackSide);
    put16(b, 1);   // planes
    put16(b, 24);  // bits per pixel
    put32(b, 0);   // no compression
    put32(b, pixels);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    make_sparse(in, b, 54 + (int64_t)pixels);
}

void black_raw(const std::string& in)
{
    make_sparse(in, {}, 3 * (int64_t)kBlackSide * kBlackSide);
    FILE* const f = fopen_path(in, "r+b");
    ASSERT_NE(f, nullptr);
    write_at(f, 3 * (int64_t)kBlackSide * kBlackSide, raw_trailer(kBlackSide, kBlackSide));
    fclose(f);
}

// The PCX of the whole black picture: its size in the header, each row
// 126 runs of 63 and one of 62, then the palette.
void black_pcx(const std::string& out)
{
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ((int64_t)st.st_size, 128 + (int64_t)kBlackSide * 127 * 2 + 769);
    FILE* f = fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[12] = {};
    EXPECT_EQ(fread(head, 1, sizeof head, f), sizeof head);
    fclose(f);
    const Bytes h(head, head + sizeof head);
    EXPECT_EQ(get16(h, 8), (unsigned)kBlackSide - 1);   // last column
    EXPECT_EQ(get16(h, 10), (unsigned)kBlackSide - 1);  // last row
}

class SparseClip : public ::testing::TestWithParam<Sparse> {};

// Only the window's rows are read, and only a band of them is held: a
// colour clip saved as PCX is counted in a first pass and read again, not
// held whole to be counted.
TEST_P(SparseClip, ClipsWithinAFewMebibytes)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    const Sparse& s = GetParam();
    TempDir dir;
    const std::string in = dir / s.in, out = dir / s.out;
    s.make(in);
    const RunResult r = clip_limited(in, out, s.options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, kBanner + (s.ends_early ? ends_early(in, IMG_RGB) : ""));
    s.check(out);
}

const Sparse kSparse[] = {
    {"tga_window", "huge.tga", huge_tga, "clip.raw", "/X30000 /Y40000 /H1000 /V1000", false,
     [](const std::string& out) {
         EXPECT_TRUE(read_bytes(out) == raw_clip(30000, 40000, 1000, 1000));
     }},
    {"raw_window", "huge.raw", huge_raw, "clip.raw", "/X30000 /Y30000 /H1000 /V1000", false,
     [](const std::string& out) {
         EXPECT_TRUE(read_bytes(out) == raw_clip(30000, 30000, 1000, 1000));
     }},
    // An 18-byte TGA that declares 46340 x 46340: its clip is black, and
    // the file is said to end early.
    {"tga_header_only", "header_only.tga",
     [](const std::string& in) {
         write_bytes(in, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xB5, 0x04, 0xB5, 24, 0});
     },
     "black.raw", "/H10 /V10", true,
     [](const std::string& out) {
         Bytes want(300, 0);
         want.insert(want.end(), {10, 0, 10, 0});
         EXPECT_TRUE(read_bytes(out) == want);
     }},
    {"bmp_to_pcx", "black.bmp", black_bmp, "black.pcx", "/H8000 /V8000", false, black_pcx},
    {"raw_to_pcx", "black.raw", black_raw, "black.pcx", "/H8000 /V8000", false, black_pcx},
};

// Native only: the memory checker does not run under an address-space
// limit, nor fits in one.
INSTANTIATE_TEST_SUITE_P(Native, SparseClip, ::testing::ValuesIn(kSparse),
                         [](const auto& test) { return std::string(test.param.name); });

// A file cut inside its pixels, in place: the warning line right after the
// banner, the rows it lacks black, status 1.
struct Truncated {
    const char* name;
    const char* fixture;
    size_t keep;  // bytes kept
};

void PrintTo(const Truncated& t, std::ostream* os)
{
    *os << t.name;
}

class TruncatedInput : public ::testing::TestWithParam<Truncated> {};

TEST_P(TruncatedInput, ClipsWithTheMissingRowsBlackAndSaysSo)
{
    const Truncated& t = GetParam();
    TempDir dir;
    Bytes whole = read_bytes(data_path(t.fixture));
    ASSERT_GT(whole.size(), t.keep);
    const std::string ext = std::string(t.fixture).substr(std::string(t.fixture).rfind('.'));
    const std::string full = dir / ("full" + ext), cut = dir / ("cut" + ext);
    write_bytes(full, whole);
    whole.resize(t.keep);
    write_bytes(cut, whole);

    ImageInfo info{};
    ASSERT_EQ(read_header(full, &info), IMG_OK);
    const std::string w = "/H" + std::to_string(info.width), h = "/V" + std::to_string(info.height);

    // The whole picture of the complete file: no warning.
    const RunResult a = run_framsel({full, dir / "full.raw", w, h});
    ASSERT_EQ(a.status, 1) << a.err;
    EXPECT_EQ(a.err, kBanner);

    // The cut file: the warning right after the banner, every pixel as in
    // the complete file or black, and black where the bytes are gone.
    const RunResult r = run_framsel({cut, dir / "cut.raw", w, h});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, kBanner + ends_early(cut, info.kind));
    const Bytes want = read_bytes(dir / "full.raw"), got = read_bytes(dir / "cut.raw");
    ASSERT_EQ(got.size(), want.size());
    size_t blackened = 0;
    for (size_t i = 0; i < got.size(); i++) {
        ASSERT_TRUE(got[i] == want[i] || got[i] == 0) << "byte " << i;
        blackened += got[i] != want[i];
    }
    EXPECT_GT(blackened, 0u);

    // The warning is about the file, not the clip: a clip of the part that
    // is there, in place, still gets it.
    const RunResult p = run_framsel({cut, "/H1", "/V1", "/X0", "/Y0"});
    EXPECT_EQ(p.status, 1) << p.err;
    EXPECT_EQ(p.err, kBanner + ends_early(cut, info.kind));
}

// A palette picture's missing pixels are index 0, whatever colour entry 0
// is: here white, as an independent reader of the clip sees it, and the
// warning says so rather than calling them black.
TEST(TruncatedPaletteInterop, MissingPixelsTakeEntryZerosColour)
{
    TempDir dir;
    Bytes bytes = read_bytes(data_path("bmp/pal8_w3.bmp"));  // 3 x 3, rows of 4 bytes
    const size_t pixels = get32(bytes, 10);
    bytes[54] = bytes[55] = bytes[56] = 0xFF;
    bytes.resize(pixels + 4);  // the bottom row only
    const std::string cut = dir / "cut.bmp", out = dir / "out.bmp";
    write_bytes(cut, bytes);

    const RunResult r = run_framsel({cut, out, "/H3", "/V3"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, kBanner + ends_early(cut, IMG_INDEXED));
    const RunResult peer = run_shell("bmptopnm " + shell_quote(out) + " > " +
                                     shell_quote(dir / "out.ppm") + " 2>/dev/null");
    ASSERT_EQ(peer.status, 0);
    Pnm pnm;
    ASSERT_TRUE(load_pnm(dir / "out.ppm", &pnm));
    ASSERT_EQ(pnm.channels, 3);
    // The two rows above the bottom one are missing.
    for (size_t i = 0; i < 2 * 3 * 3; i++)
        ASSERT_EQ(pnm.pixels[i], 0xFF) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Table, TruncatedInput,
                         ::testing::Values(Truncated{"bmp", "bmp/rgb24_w5.bmp", 80},
                                           Truncated{"bmp_palette", "bmp/pal8_w3.bmp", 1084},
                                           Truncated{"tga", "tga/top_down_im.tga", 40},
                                           Truncated{"tga_rle", "tga/variants/rle_pil.tga", 250},
                                           Truncated{"tiff", "tiff/thin_strips.tif", 200}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

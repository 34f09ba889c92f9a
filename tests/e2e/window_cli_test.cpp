// Whole-program clips that read only the clip's window: pictures far larger
// than memory, made as sparse files, clip under an address-space limit; a
// file that ends early says so on standard error and still clips.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "tests/support/test_support.h"

namespace {

std::string ends_early(const std::string& name)
{
    return "Warning: '" + name + "' ends early; the pixels it lacks are black\n";
}

// The byte a test picture holds at column x, row y, channel k.
unsigned char pattern(int64_t x, int64_t y, int k)
{
    return (unsigned char)(x * 3 + y * 7 + k * 101);
}

// A sparse file of `size` bytes that starts with `head`.
void make_sparse(const std::string& path, const Bytes& head, int64_t size)
{
    write_bytes(path, head);
    ASSERT_EQ(truncate(path.c_str(), (off_t)size), 0);
}

void write_at(int fd, int64_t offset, const Bytes& bytes)
{
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), (off_t)offset), (ssize_t)bytes.size());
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

TEST(WindowCli, HugeSparsePicturesClipWithinAFewMebibytes)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    TempDir dir;
    const int cx = 30000, cy = 40000, cw = 1000, ch = 1000;

    // 60000 x 60000 TGA, top row first: 10.8 GB of which only the window's
    // rows hold data.
    {
        const int64_t side = 60000;
        const std::string in = dir / "huge.tga";
        Bytes head{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0xEA, 0x60, 0xEA, 24, 0x20};
        make_sparse(in, head, 18 + 3 * side * side);
        const int fd = open(in.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (int y = cy; y < cy + ch; y++) {
            Bytes row;
            for (int x = cx; x < cx + cw; x++)
                for (int k : {2, 1, 0})  // stored blue, green, red
                    row.push_back(pattern(x, y, k));
            write_at(fd, 18 + 3 * (y * side + cx), row);
        }
        close(fd);
        const std::string out = dir / "tga_clip.raw";
        const RunResult r = clip_limited(in, out, "/X30000 /Y40000 /H1000 /V1000");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, kBanner);
        EXPECT_TRUE(read_bytes(out) == raw_clip(cx, cy, cw, ch));
    }

    // 65535 x 40000 raw colour planes: 7.9 GB.
    {
        const int64_t w = 65535, h = 40000, plane = w * h;
        const std::string in = dir / "huge.raw";
        make_sparse(in, {}, 3 * plane);
        const int fd = open(in.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (int k = 0; k < 3; k++)
            for (int y = cy - 10000; y < cy - 10000 + ch; y++) {
                Bytes row;
                for (int x = cx; x < cx + cw; x++)
                    row.push_back(pattern(x, y, k));
                write_at(fd, k * plane + y * w + cx, row);
            }
        write_at(fd, 3 * plane, {0xFF, 0xFF, 0x40, 0x9C});
        close(fd);
        const std::string out = dir / "raw_clip.raw";
        const RunResult r = clip_limited(in, out, "/X30000 /Y30000 /H1000 /V1000");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, kBanner);
        EXPECT_TRUE(read_bytes(out) == raw_clip(cx, cy - 10000, cw, ch));
    }

    // An 18-byte TGA that declares 46340 x 46340: its clip is black, and
    // the file is said to end early.
    {
        const std::string in = dir / "header_only.tga";
        write_bytes(in, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xB5, 0x04, 0xB5, 24, 0});
        const std::string out = dir / "black.raw";
        const RunResult r = clip_limited(in, out, "/H10 /V10");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, kBanner + ends_early(in));
        Bytes want(300, 0);
        want.insert(want.end(), {10, 0, 10, 0});
        EXPECT_TRUE(read_bytes(out) == want);
    }
}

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
    EXPECT_EQ(r.err, kBanner + ends_early(cut));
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
    EXPECT_EQ(p.err, kBanner + ends_early(cut));
}

INSTANTIATE_TEST_SUITE_P(Table, TruncatedInput,
                         ::testing::Values(Truncated{"bmp", "bmp/rgb24_w5.bmp", 80},
                                           Truncated{"bmp_palette", "bmp/pal8_w3.bmp", 1084},
                                           Truncated{"tga", "tga/top_down_im.tga", 40},
                                           Truncated{"tiff", "tiff/thin_strips.tif", 200}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

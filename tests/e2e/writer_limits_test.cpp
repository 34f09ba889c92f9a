// A clip that its output format cannot hold fails its save before a pixel
// of the input is read: each writer's limits (a side of the 16-bit header
// fields, a BMP's 32-bit file size, a TIFF's 32-bit offsets) are answered
// from the clip's shape. The inputs are sparse files whose headers declare
// the size, so that a read of their pixels would be long and plain to see.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// A 24-bit TGA, top row first, all black.
void sparse_tga(const std::string& path, int w, int h)
{
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, (unsigned)w);
    put16(b, (unsigned)h);
    b.push_back(24);
    b.push_back(0x20);
    make_sparse(path, b, 18 + 3 * (int64_t)w * h);
}

// Raw colour planes and their trailer, all black.
void sparse_raw(const std::string& path, int w, int h)
{
    const int64_t planes = 3 * (int64_t)w * h;
    make_sparse(path, {}, planes);
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const Bytes t = raw_trailer(w, h);
    ASSERT_EQ(fseeko(f, (off_t)planes, SEEK_SET), 0);
    ASSERT_EQ(fwrite(t.data(), 1, t.size(), f), t.size());
    ASSERT_EQ(fclose(f), 0);
}

// An uncompressed BMP, 24-bit or 8-bit with a grey table, all black.
void sparse_bmp(const std::string& path, int w, int h, int bits)
{
    const uint32_t table = bits == 8 ? 1024 : 0;
    const int64_t stride = ((int64_t)w * (bits / 8) + 3) / 4 * 4;
    const int64_t pixels = stride * h;
    Bytes b = {'B', 'M'};
    put32(b, (uint32_t)(54 + table + pixels));  // file size
    put32(b, 0);                                // reserved
    put32(b, 54 + table);                       // offset of the pixels
    put32(b, 40);                               // header size
    put32(b, (uint32_t)w);
    put32(b, (uint32_t)h);
    put16(b, 1);  // planes
    put16(b, (unsigned)bits);
    put32(b, 0);  // no compression
    put32(b, (uint32_t)pixels);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, bits == 8 ? 256 : 0);
    put32(b, 0);
    for (uint32_t k = 0; k < table / 4; k++)
        b.insert(b.end(), {(unsigned char)k, (unsigned char)k, (unsigned char)k, 0});
    make_sparse(path, b, 54 + table + pixels);
}

// Bytes the traced program read from its input: the results of the read
// and pread64 calls in an strace log of that file alone.
int64_t bytes_read(const std::string& log)
{
    const Bytes bytes = read_bytes(log);
    const std::string text(bytes.begin(), bytes.end());
    int64_t total = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find("read(") == std::string::npos && line.find("pread64(") == std::string::npos)
            continue;
        const size_t eq = line.rfind("= ");
        if (eq != std::string::npos)
            total += std::max(0LL, atoll(line.c_str() + eq + 2));
    }
    return total;
}

struct Limit {
    const char* name;
    const char* in;  // the input's name: its extension gives its format
    int width, height, bits;
    const char* out;  // the output's name: its extension gives the writer
    bool piped;       // the name is a link to descriptor 3, a pipe
    const char* reason;
};

void PrintTo(const Limit& l, std::ostream* os)
{
    *os << l.name;
}

class WriterLimit : public ::testing::TestWithParam<Limit> {};

// The save fails as it did once the whole window had been read, with the
// same message and status; nothing of the picture is read, so no progress
// is shown, and no file is made.
TEST_P(WriterLimit, IsRefusedBeforeThePixelsAreRead)
{
    const Limit& l = GetParam();
    TempDir dir;
    const std::string in = dir / l.in, out = dir / l.out, log = dir / "trace";
    const std::string ext = std::string(l.in).substr(std::string(l.in).rfind('.'));
    if (ext == ".tga")
        sparse_tga(in, l.width, l.height);
    else if (ext == ".raw")
        sparse_raw(in, l.width, l.height);
    else
        sparse_bmp(in, l.width, l.height, l.bits);
    std::string run = "strace -f -qq -e trace=read,pread64 -P " + shell_quote(in) + " -o " +
                      shell_quote(log) + " " + framsel_command(SAVE_UNNAMED, true) + " " +
                      shell_quote(in) + " " + shell_quote(out) + " /H" + std::to_string(l.width) +
                      " /V" + std::to_string(l.height);
    if (l.piped) {
        ASSERT_EQ(symlink("/dev/fd/3", out.c_str()), 0);
        const std::string status = shell_quote(dir / "status");
        run = "{ { " + run + " 3>&1 >&4; echo $? > " + status + "; } | cat > " +
              shell_quote(dir / "piped") + "; } 4>&1; exit $(cat " + status + ")";
    }
    const RunResult r = run_shell(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              kBanner + "Error: unable to save image '" + out + "'\nReason: " + l.reason + "\n");
    EXPECT_EQ(r.out, "");
    if (l.piped)
        EXPECT_TRUE(read_bytes(dir / "piped").empty());
    else
        EXPECT_FALSE(file_exists(out));
    // The header step's reads, through a stream's buffer, and no more.
    EXPECT_LT(bytes_read(log), 64 * 1024);
}

// Each writer at the first size past its limit, from a reader that serves
// any window (TGA, BMP) or, for a colour PCX, counts the colours first;
// and a clip that would be held whole to go to a pipe (a raw read can fail
// part way).
INSTANTIATE_TEST_SUITE_P(
    Table, WriterLimit,
    ::testing::Values(
        // 54 + 38000 x 3 x 38000 bytes: past the 32-bit file size.
        Limit{"bmp_file_size", "in.tga", 38000, 38000, 24, "clip.bmp", false,
              "a BMP cannot hold more than 4 GiB: this one would take 4332000054 bytes"},
        // Strips past what 32-bit offsets address.
        Limit{"tiff_offsets", "in.tga", 38000, 38000, 24, "clip.tif", false,
              "a TIFF cannot hold more than 4 GiB: this one would take 4332000204 bytes"},
        Limit{"tga_width", "in.bmp", 65536, 16, 24, "clip.tga", false,
              "a TGA holds at most 65535x65535 pixels, not 65536x16"},
        Limit{"tga_height", "in.bmp", 16, 65536, 24, "clip.tga", false,
              "a TGA holds at most 65535x65535 pixels, not 16x65536"},
        Limit{"pcx_width", "in.bmp", 65533, 16, 24, "clip.pcx", false,
              "a PCX holds at most 65532x65536 pixels, not 65533x16"},
        Limit{"pcx_height", "in.bmp", 16, 65537, 8, "clip.pcx", false,
              "a PCX holds at most 65532x65536 pixels, not 16x65537"},
        Limit{"jpeg_width", "in.bmp", 65501, 16, 24, "clip.jpg", false,
              "a JPEG holds at most 65500x65500 pixels, not 65501x16"},
        Limit{"jpeg_height", "in.bmp", 16, 65501, 8, "clip.jpg", false,
              "a JPEG holds at most 65500x65500 pixels, not 16x65501"},
        Limit{"raw_trailer", "in.bmp", 65536, 16, 24, "clip.raw", false,
              "a raw planes file holds at most 65535x65535 pixels, not 65536x16"},
        Limit{"bmp_file_size_held", "in.raw", 38000, 38000, 24, "clip.bmp", true,
              "a BMP cannot hold more than 4 GiB: this one would take 4332000054 bytes"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace

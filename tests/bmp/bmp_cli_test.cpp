// Whole-program runs: BMP files from other programs clipped to BMP and raw
// files, checked byte for byte.
#include <gtest/gtest.h>

#include "tests/bmp/bmp_test_util.h"
#include "tests/support/test_support.h"

namespace {

// The indices of an 8-bit fixture's pixels, top row first, read from the
// file's own bytes (rows bottom first at the pixel offset).
Bytes fixture_indices(const Bytes& file, int w, int h)
{
    const size_t start = get32(file, 10), stride = ((size_t)w + 3) / 4 * 4;
    Bytes idx;
    for (int y = 0; y < h; y++) {
        const auto row = file.begin() + start + (h - 1 - y) * stride;
        idx.insert(idx.end(), row, row + w);
    }
    return idx;
}

}  // namespace

TEST(BmpClip, BmpFilesClipToBmpAndRawByteForByte)
{
    struct Case {
        const char* fixture;
        const char* out;
        std::vector<std::string> options;
        int x, y, w, h;  // where the options place the rectangle
    };
    const Case cases[] = {
        {"rgb24_top", "out.bmp", {"/H3", "/V2"}, 1, 0, 3, 2},
        {"pal8_v5", "out.BMP", {"/H4", "/V3"}, 1, 1, 4, 3},
        {"rgb24_v4", "out.raw", {"/H2", "/V3", "/X3"}, 3, 0, 2, 3},
        {"pal8_16colours", "out", {"/H3", "/V2", "/Y2"}, 1, 2, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture + std::string(" to ") + c.out);
        TempDir dir;
        const std::string in = data_path(std::string("bmp/") + c.fixture + ".bmp");
        const std::string out = dir / c.out;
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run_framsel(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find("Done " + out + "\n"), std::string::npos) << r.out;

        int w = 0, h = 0;
        const Bytes rgb = decoded_rgb(std::string("bmp/") + c.fixture + ".ppm", &w, &h);
        const Bytes cut = crop_pixels(rgb, w, 3, c.x, c.y, c.w, c.h);
        Bytes want;
        const std::string name = c.out;
        if (name.size() < 4 || (name.substr(name.size() - 4) != ".bmp" &&
                                name.substr(name.size() - 4) != ".BMP")) {
            want = raw_file(cut, 3, c.w, c.h);
        } else if (c.fixture[0] == 'r') {
            want = reference_bmp(24, c.w, c.h, {}, rgb_to_bgr(cut));
        } else {
            // The 8-bit file keeps the indices and the whole colour table.
            const Bytes file = read_bytes(in);
            const size_t table = 14 + get32(file, 14);
            const Bytes t(file.begin() + table, file.begin() + table + 1024);
            const Bytes idx = crop_pixels(fixture_indices(file, w, h), w, 1, c.x, c.y, c.w, c.h);
            want = reference_bmp(8, c.w, c.h, t, idx);
        }
        EXPECT_EQ(read_bytes(out), want);
    }
}

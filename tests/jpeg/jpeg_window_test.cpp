// Windowed JPEG reads against the whole-picture read of the same file:
// pixels, progress and library warnings must be those of the full decode,
// whatever the sampling, coding, window and damage.
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/progress.h"
#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "tests/jpeg/jpeg_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

// Standard output and error go to temporary files while this lives;
// take() answers what each received since the last call. Each stretch
// starts with no progress text on show, as a run would, whatever an earlier
// test left. Nothing may be reported through the test framework meanwhile.
struct Streams {
    FILE* files[2];
    int saved[2];

    Streams()
    {
        fflush(stdout);
        progress_forget();
        for (int k = 0; k < 2; k++) {
            files[k] = temp_stream();
            saved[k] = dup(k + 1);
            dup2(fileno(files[k]), k + 1);
        }
    }
    ~Streams()
    {
        fflush(stdout);
        for (int k = 0; k < 2; k++) {
            dup2(saved[k], k + 1);
            close(saved[k]);
            fclose(files[k]);
        }
    }
    void take(std::string* out, std::string* err)
    {
        fflush(stdout);
        std::string* texts[2] = {out, err};
        for (int k = 0; k < 2; k++) {
            const int fd = fileno(files[k]);
            texts[k]->clear();
            char block[4096];
            ssize_t n;
            if (lseek(fd, 0, SEEK_SET) == 0)
                while ((n = read(fd, block, sizeof block)) > 0)
                    texts[k]->append(block, (size_t)n);
            if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
                texts[k]->assign("(capture failed)");
        }
        progress_forget();
    }
};

// Starts and extents along one side: every offset within the last whole
// iMCU (so that, in the wide files, a crop starts past the margins there)
// and both edges; extents 1, 2, iMCU - 1, iMCU, iMCU + 1 and up to the far
// edge.
std::vector<std::pair<int, int>> spans(int size, int imcu)
{
    const int base = size >= 2 * imcu ? (size / imcu - 1) * imcu : 0;
    std::vector<int> starts = {0, size - 1};
    for (int o = 0; o < imcu; o++)
        starts.push_back(base + o);
    std::set<std::pair<int, int>> out;
    for (int s : starts)
        for (int e : {1, 2, imcu - 1, imcu, imcu + 1, size - s})
            if (s >= 0 && e >= 1 && s + e <= size)
                out.insert({s, e});
    return {out.begin(), out.end()};
}

// Column spans each crossed with one of a few row spans, and row spans
// with a few column spans, then the whole picture.
std::vector<ImageWindow> windows_of(int width, int height, int imcu_w, int imcu_h)
{
    const std::pair<int, int> across[] = {{0, width}, {width / 2, 1}, {width - 2, 2}, {1, width - 2}};
    const std::pair<int, int> down[] = {{0, height}, {height / 2, 1}, {height - 2, 2}, {1, height - 2}};
    std::vector<ImageWindow> out;
    int k = 0;
    for (auto [x, w] : spans(width, imcu_w)) {
        const auto [y, h] = down[k++ % 4];
        out.push_back({x, y, w, h});
    }
    for (auto [y, h] : spans(height, imcu_h)) {
        const auto [x, w] = across[k++ % 4];
        out.push_back({x, y, w, h});
    }
    out.push_back({0, 0, width, height});
    return out;
}

bool same_rectangle(const Image& full, const Image& part, ImageWindow w)
{
    unsigned char* const fp[3] = {full.plane0, full.plane1, full.plane2};
    unsigned char* const pp[3] = {part.plane0, part.plane1, part.plane2};
    for (int p = 0; p < (full.kind == IMG_RGB ? 3 : 1); p++)
        for (int r = 0; r < w.height; r++)
            if (memcmp(fp[p] + (size_t)(w.y + r) * full.width + w.x,
                       pp[p] + (size_t)r * w.width, (size_t)w.width) != 0)
                return false;
    return true;
}

struct Coded {
    const char* file;
    int imcu_w;  // columns and rows of an iMCU, as crop and skip align
    int imcu_h;
};

void PrintTo(const Coded& c, std::ostream* os)
{
    *os << c.file;
}

class JpegWindowsInterop : public ::testing::TestWithParam<Coded> {};

// The windows above, and the run-through, next to the full decode,
// whose warnings are djpeg's. Odd cases start from a record that already holds
// the window's geometry, which the read keeps.
TEST_P(JpegWindowsInterop, EqualTheFullDecode)
{
    const Coded& c = GetParam();
    const std::string path = data_path(std::string("jpeg/") + c.file);
    Image full{};
    std::string full_out, full_err, out, err;
    std::vector<std::string> faults;
    int full_ok;
    {
        Streams streams;
        full_ok = load_image_as(&JPEG_CODEC, path.c_str(), &full);
        streams.take(&full_out, &full_err);
        if (full_ok) {
            if (read_pass(path) != IMG_OK)
                faults.push_back("run-through");
            streams.take(&out, &err);
            if (out != full_out || err != full_err)
                faults.push_back("run-through output");
            int k = 0;
            for (const ImageWindow w : windows_of(full.width, full.height, c.imcu_w, c.imcu_h)) {
                Image part{};
                unsigned char* kept = nullptr;
                if (k++ % 2 && image_alloc(&part, w.width, w.height, full.kind))
                    kept = part.plane0;
                const int ok = read_window(path, &part, w);
                streams.take(&out, &err);
                const bool same = ok == IMG_OK && part.valid == IMG_OK && part.kind == full.kind &&
                                  part.width == w.width && part.height == w.height &&
                                  (!kept || part.plane0 == kept) && same_rectangle(full, part, w);
                if (!same || out != full_out || err != full_err)
                    faults.push_back(std::to_string(w.width) + "x" + std::to_string(w.height) +
                                     "+" + std::to_string(w.x) + "+" + std::to_string(w.y) +
                                     (same ? "" : " pixels") +
                                     (out == full_out ? "" : " progress") +
                                     (err == full_err ? "" : " warnings: " + err));
                image_free(&part);
            }
        }
    }
    ASSERT_EQ(full_ok, IMG_OK);
    EXPECT_EQ(full_err, djpeg(path).err);
    EXPECT_TRUE(faults.empty()) << faults.size() << " differ, first " << faults[0];
    image_free(&full);
}

const Coded kCoded[] = {Coded{"sample_444.jpg", 8, 8},
                        Coded{"sample_422.jpg", 16, 8},
                        Coded{"baseline_420.jpg", 16, 16},
                        Coded{"sample_440.jpg", 8, 16},
                        Coded{"sample_411.jpg", 32, 8},
                        Coded{"sample_410.jpg", 32, 16},
                        Coded{"gray.jpg", 8, 8},
                        Coded{"gray_2x2.jpg", 8, 16},
                        Coded{"magick.jpg", 16, 16},
                        Coded{"rgb_stored.jpg", 8, 8},
                        Coded{"four_rows.jpg", 16, 16},
                        Coded{"restart.jpg", 16, 16},
                        Coded{"restart_blocks.jpg", 16, 16},
                        Coded{"arithmetic.jpg", 16, 16},
                        Coded{"progressive.jpg", 16, 16},
                        Coded{"gm_gray_progressive.jpg", 8, 8},
                        Coded{"wide_progressive.jpg", 16, 16},
                        Coded{"wide_approximation.jpg", 16, 16},
                        Coded{"wide_dc_first.jpg", 16, 8},
                        Coded{"wide_dc_only.jpg", 16, 16},
                        Coded{"wide_coarse.jpg", 8, 16},
                        Coded{"wide_progressive_444.jpg", 8, 8},
                        Coded{"wide_progressive_arithmetic.jpg", 16, 16},
                        Coded{"wide_progressive_gray.jpg", 8, 8},
                        Coded{"wide_sequential.jpg", 16, 16},
                        Coded{"truncated.jpg", 16, 16},
                        Coded{"truncated_early.jpg", 16, 16},
                        Coded{"truncated_eoi.jpg", 16, 16},
                        Coded{"truncated_440.jpg", 8, 16},
                        Coded{"truncated_410.jpg", 32, 16},
                        Coded{"truncated_gray_2x2.jpg", 8, 16},
                        Coded{"truncated_restart.jpg", 16, 16},
                        Coded{"truncated_arithmetic.jpg", 16, 16},
                        Coded{"truncated_approximation.jpg", 16, 16},
                        Coded{"truncated_dc_first.jpg", 16, 8},
                        Coded{"header_junk.jpg", 16, 16},
                        Coded{"trailing_junk.jpg", 16, 16},
                        Coded{"stray_marker.jpg", 8, 16},
                        Coded{"sample_mixed.jpg", 16, 16},
                        Coded{"narrow_420.jpg", 16, 16}};

// Under the memory checker too: each sampling, grey, progressive and
// arithmetic coding, restart markers, files cut short in their data, and
// damage a decode meets mid-way; the rest decode through the same paths.
const std::vector<std::string> kCheckedCoded = {
    "sample_444.jpg",         "sample_422.jpg",
    "baseline_420.jpg",       "sample_440.jpg",
    "sample_411.jpg",         "sample_410.jpg",
    "sample_mixed.jpg",       "gray_2x2.jpg",
    "progressive.jpg",        "wide_progressive_arithmetic.jpg",
    "restart_blocks.jpg",     "truncated_410.jpg",
    "truncated_dc_first.jpg", "stray_marker.jpg",
    "narrow_420.jpg"};

std::string coded_file(const Coded& c)
{
    return c.file;
}

// The file's name, its dot an underscore.
std::string coded_name(const testing::TestParamInfo<Coded>& info)
{
    std::string name = info.param.file;
    name[name.rfind('.')] = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, JpegWindowsInterop,
                         ::testing::ValuesIn(rows_named(kCoded, kCheckedCoded, true, coded_file)),
                         coded_name);
INSTANTIATE_TEST_SUITE_P(Native, JpegWindowsInterop,
                         ::testing::ValuesIn(rows_named(kCoded, kCheckedCoded, false, coded_file)),
                         coded_name);

// A window not wholly inside the 37 x 23 picture answers 0 before any
// decoding: nothing allocated, no progress, no warning.
TEST(JpegWindow, OutsideThePictureAnswersZero)
{
    const std::string path = data_path("jpeg/truncated.jpg");
    const ImageWindow outside[] = {{-1, 0, 2, 2},  {0, -1, 2, 2},  {36, 0, 2, 1},
                                   {0, 22, 1, 2},  {0, 0, 0, 1},   {0, 0, 1, 0},
                                   {0, 0, -1, -1}, {INT_MAX, 0, 1, 1}, {1, 1, INT_MAX, 1}};
    for (const ImageWindow w : outside) {
        Image image{};
        std::string out, err;
        int ok;
        {
            Streams streams;
            ok = read_window(path, &image, w);
            streams.take(&out, &err);
        }
        EXPECT_EQ(ok, 0) << w.x << "," << w.y << " " << w.width << "x" << w.height;
        EXPECT_EQ(image.allocated, 0);
        EXPECT_EQ(out + err, "");
    }
}

// The header step answers the size and kind a read fills and refuses what
// a whole read refuses before decoding; the run-through and a window fail
// where the decode fails, holding nothing, with the progress it shows (all
// of it for an error that comes only after the last row).
TEST(JpegWindow, InfoAndRunThroughAnswerAsTheFullRead)
{
    struct Case {
        const char* file;
        int info;    // the header step's answer
        int decode;  // a whole read's, the run-through's and a window's
    };
    const Case cases[] = {
        {"baseline_420.jpg", IMG_OK, IMG_OK},      {"gray.jpg", IMG_OK, IMG_OK},
        {"cmyk.jpg", 0, 0},                        {"malformed/not_jpeg.jpg", 0, 0},
        {"malformed/too_large.jpg", 0, 0},         {"malformed/missing.jpg", 0, 0},
        {"malformed/undefined_table.jpg", IMG_OK, 0}, {"late_error.jpg", IMG_OK, 0},
    };
    for (const Case& c : cases) {
        const std::string path = data_path(std::string("jpeg/") + c.file);
        ImageInfo info{-1, -1, -1, -1, -1, -1};
        Image full{}, part{};
        std::string info_out, full_out, none_out, part_out, err[4];
        int info_ok, full_ok, none_ok, part_ok;
        {
            Streams streams;
            info_ok = read_header(path, &info);
            streams.take(&info_out, &err[0]);
            full_ok = load_image_as(&JPEG_CODEC, path.c_str(), &full);
            streams.take(&full_out, &err[1]);
            none_ok = read_pass(path);
            streams.take(&none_out, &err[2]);
            part_ok = read_window(path, &part, ImageWindow{3, 4, 5, 6});
            streams.take(&part_out, &err[3]);
        }
        EXPECT_EQ(info_ok, c.info) << c.file;
        EXPECT_EQ(full_ok, c.decode) << c.file;
        EXPECT_EQ(none_ok, c.decode) << c.file;
        EXPECT_EQ(part_ok, c.decode) << c.file;
        EXPECT_EQ(part.allocated, c.decode) << c.file;
        EXPECT_EQ(info_out + err[0] + err[1] + err[2] + err[3], "") << c.file;
        EXPECT_EQ(none_out, full_out) << c.file;
        EXPECT_EQ(part_out, full_out) << c.file;
        if (full_ok) {
            EXPECT_EQ(info.width, full.width);
            EXPECT_EQ(info.height, full.height);
            EXPECT_EQ(info.kind, full.kind);
            EXPECT_EQ(info.ends_early, 0);
        }
        image_free(&full);
        image_free(&part);
    }
}

// Reads on several threads at once: a pass through a file that fails after
// its last row beside window reads of one that decodes, whose second
// decoders run beside them. Every read holds its own error trap, so each
// failure ends its own read and no other.
TEST(JpegWindow, OverlappingReadsFailOnlyThemselves)
{
    const std::string good = data_path("jpeg/baseline_420.jpg");
    const std::string bad = data_path("jpeg/late_error.jpg");
    std::atomic<int> wrong{0};
    progress_install(nullptr);  // the console indicator serves one read at a time
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; k++) {
                Image image{};
                if ((t + k) % 2 ? read_pass(bad) != 0
                                : read_window(good, &image, ImageWindow{1, 1, 4, 4}) != IMG_OK)
                    wrong++;
                image_free(&image);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    progress_install(progress_console);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

// PCX writer a band at a time: bands of any height give the bytes, the
// answers and the progress calls of the whole-picture write, also on a
// stream whose writes fail.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/pcx/pcx.h"
#include "quantize/quantize.h"
#include "tests/pcx/pcx_test_support.h"
#include "tests/support/test_support.h"

namespace {

// A stream's bytes from its start.
Bytes stream_bytes(FILE* f)
{
    fflush(f);
    const long n = ftell(f);
    Bytes bytes(n > 0 ? (size_t)n : 0);
    rewind(f);
    if (!bytes.empty()) {
        EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    return bytes;
}

// What a write did: its answer, the bytes it left and its progress calls.
struct Written {
    int answer;
    Bytes bytes;
    std::vector<int> progress;
};

// Opens a stream, cuts its buffer to `buffer` bytes when asked (so that a
// failing device refuses the picture part way), and writes to it.
template <typename Write> Written write_to(const char* device, size_t buffer, Write write)
{
    FILE* f = device ? fopen(device, "wb") : temp_stream();
    EXPECT_NE(f, nullptr);
    std::vector<char> storage(buffer);
    if (buffer) {
        setvbuf(f, storage.data(), _IOFBF, buffer);
    }
    ProgressLog log;
    Written w;
    w.answer = write(f);
    w.progress = log.take();
    w.bytes = device ? Bytes() : stream_bytes(f);
    fclose(f);
    return w;
}

// The picture through the sink in bands of `band_height` rows, counted
// first for true colour.
int write_in_bands(FILE* f, const Image& image, int band_height)
{
    QuantizeCounts counts{};
    for (int y = 0; y < image.height; y += band_height)
        quantize_count(&counts, image_band(image, y, std::min(band_height, image.height - y)));
    Image shape = image;
    shape.plane0 = shape.plane1 = shape.plane2 = nullptr;
    shape.valid = 0;
    PcxWriter writer{};
    if (!pcx_sink_open(f, shape, image.kind == IMG_RGB ? &counts : nullptr, &writer))
        return 0;
    int ok = IMG_OK;
    for (int y = 0; ok && y < image.height; y += band_height)
        ok = pcx_sink_rows(&writer, image_band(image, y, std::min(band_height, image.height - y)));
    return pcx_sink_close(&writer, ok);
}

struct Picture {
    const char* name;
    int kind, width, height;
};

void PrintTo(const Picture& p, std::ostream* os)
{
    *os << p.name;
}

Image make_picture(const Picture& p)
{
    return p.kind == IMG_RGB       ? make_rgb_image(p.width, p.height, 3)
           : p.kind == IMG_INDEXED ? make_indexed_image(p.width, p.height, 4)
                                   : make_gray_image(p.width, p.height, 5);
}

class PcxSinkBands : public ::testing::TestWithParam<Picture> {};

TEST_P(PcxSinkBands, WriteTheWholeWritesBytesAndProgress)
{
    Image image = make_picture(GetParam());
    const Written whole =
        write_to(nullptr, 0, [&](FILE* f) { return write_image(&PCX_CODEC, f, image); });
    ASSERT_EQ(whole.answer, IMG_OK);
    for (int band_height : {1, 3, 64, image.height}) {
        SCOPED_TRACE(testing::Message() << "bands of " << band_height);
        const Written bands =
            write_to(nullptr, 0, [&](FILE* f) { return write_in_bands(f, image, band_height); });
        EXPECT_EQ(bands.answer, IMG_OK);
        EXPECT_TRUE(bands.bytes == whole.bytes);
        EXPECT_EQ(bands.progress, whole.progress);
    }
    image_free(&image);
}

TEST_P(PcxSinkBands, AFailingStreamAnswersZeroAfterTheRowsItTook)
{
    Image image = make_picture(GetParam());
    // A small buffer fails most pictures part way; the default one fails
    // the small ones only at the flush.
    for (size_t buffer : {(size_t)0, (size_t)600}) {
        SCOPED_TRACE(testing::Message() << "buffer " << buffer);
        const Written whole = write_to("/dev/full", buffer,
                                       [&](FILE* f) { return write_image(&PCX_CODEC, f, image); });
        EXPECT_EQ(whole.answer, 0);
        ASSERT_FALSE(whole.progress.empty());
        EXPECT_EQ(whole.progress.back(), 0);
        for (int band_height : {1, 3, 64, image.height}) {
            SCOPED_TRACE(testing::Message() << "bands of " << band_height);
            const Written bands = write_to("/dev/full", buffer, [&](FILE* f) {
                return write_in_bands(f, image, band_height);
            });
            EXPECT_EQ(bands.answer, 0);
            EXPECT_EQ(bands.progress, whole.progress);
        }
    }
    image_free(&image);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PcxSinkBands,
    ::testing::Values(Picture{"rgb", IMG_RGB, 37, 70}, Picture{"indexed", IMG_INDEXED, 130, 67},
                      Picture{"grey", IMG_GRAY, 19, 7}, Picture{"one_pixel", IMG_INDEXED, 1, 1},
                      // More rows than are gathered for one write.
                      Picture{"narrow_and_tall", IMG_GRAY, 3, 3000},
                      // Rows wider than one write gathers in a band.
                      Picture{"wide", IMG_INDEXED, 30001, 40}),
    [](const testing::TestParamInfo<Picture>& p) { return std::string(p.param.name); });

// Where each encoded row of a written file ends, from the file's start.
std::vector<size_t> row_ends(const Bytes& file, int bytes_per_line, int height)
{
    std::vector<size_t> ends;
    size_t at = 128;
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < bytes_per_line; at++)
            c += file[at] > 192 ? file[at++] - 192 : 1;
        ends.push_back(at);
    }
    return ends;
}

TEST(PcxSink, RowsFromTheFailingOneOnShowNoProgress)
{
    // A stream that fails once its buffer of 600 bytes is full takes the
    // rows that fit in it; the row that does not fit is the last whose
    // progress is shown, as when the rows were written one by one.
    Image image = make_indexed_image(130, 67, 4);
    const Written whole =
        write_to(nullptr, 0, [&](FILE* f) { return write_image(&PCX_CODEC, f, image); });
    const std::vector<size_t> ends = row_ends(whole.bytes, 132, 67);
    std::vector<int> expected{PROGRESS_BUSY};
    for (int r = 0; r < 67; r++) {
        expected.push_back(r * 100 / 67);
        if (ends[r] > 600)
            break;
    }
    expected.push_back(0);
    ASSERT_LT(expected.size(), 20u);
    for (int band_height : {1, 3, 67}) {
        const Written failed = write_to(
            "/dev/full", 600, [&](FILE* f) { return write_in_bands(f, image, band_height); });
        EXPECT_EQ(failed.answer, 0);
        EXPECT_EQ(failed.progress, expected) << "bands of " << band_height;
    }
    image_free(&image);
}

struct Refusal {
    const char* name;
    int kind, width, height;
    bool counts;
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class PcxSinkRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(PcxSinkRefuses, OpensNothingShowsNothingWritesNothing)
{
    const Refusal& r = GetParam();
    const QuantizeCounts counts{};
    const Written w = write_to(nullptr, 0, [&](FILE* f) {
        Image shape{};
        shape.kind = r.kind;
        shape.width = r.width;
        shape.height = r.height;
        PcxWriter writer{};
        const int opened = pcx_sink_open(f, shape, r.counts ? &counts : nullptr, &writer);
        EXPECT_EQ(pcx_sink_close(&writer, IMG_OK), 0);
        return opened;
    });
    EXPECT_EQ(w.answer, 0);
    EXPECT_TRUE(w.bytes.empty());
    EXPECT_TRUE(w.progress.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PcxSinkRefuses,
                         ::testing::Values(Refusal{"too_wide", IMG_INDEXED, 65533, 1, false},
                                           Refusal{"too_tall", IMG_GRAY, 1, 65537, false},
                                           Refusal{"no_rows", IMG_GRAY, 4, 0, false},
                                           Refusal{"unknown_kind", 0, 4, 4, true},
                                           Refusal{"true_colour_uncounted", IMG_RGB, 4, 4, false}),
                         [](const testing::TestParamInfo<Refusal>& p) {
                             return std::string(p.param.name);
                         });

TEST(PcxSink, BandsThatDoNotFitAndAnUnfinishedPictureEndWithoutThePalette)
{
    Image image = make_indexed_image(9, 5, 6);
    const Written w = write_to(nullptr, 0, [&](FILE* f) {
        PcxWriter writer{};
        EXPECT_EQ(pcx_sink_open(f, image, nullptr, &writer), IMG_OK);
        Image grey = make_gray_image(9, 2), narrow = make_indexed_image(8, 2);
        EXPECT_EQ(pcx_sink_rows(&writer, grey), 0);
        EXPECT_EQ(pcx_sink_rows(&writer, narrow), 0);
        EXPECT_EQ(pcx_sink_rows(&writer, image_band(image, 0, 3)), IMG_OK);
        EXPECT_EQ(pcx_sink_rows(&writer, image_band(image, 0, 3)), 0);  // 2 rows are left
        image_free(&grey);
        image_free(&narrow);
        // Asked to finish two rows short: no palette block, and a failure.
        return pcx_sink_close(&writer, IMG_OK);
    });
    EXPECT_EQ(w.answer, 0);
    // The header and three encoded rows of 9 noisy pixels padded to 12.
    ASSERT_GT(w.bytes.size(), 128u);
    EXPECT_LT(w.bytes.size(), 128u + 3 * 24);
    EXPECT_EQ(w.progress, (std::vector<int>{PROGRESS_BUSY, 0, 20, 40, 0}));
    image_free(&image);
}

}  // namespace

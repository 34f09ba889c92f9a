// What every band writer does alike, one table across the formats and the
// kinds each takes: a file closed before its last row is no picture and
// answers 0, and once a band has failed to reach the stream the writer
// takes no further band, even when the stream would now take it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "quantize/quantize.h"
#include "tests/support/test_support.h"

namespace {

// Eight bands of 16 rows. The picture is large enough that a JPEG's
// first bands fill the library's output buffer, so that a failing stream
// fails a band and not only the close.
constexpr int kWidth = 256;
constexpr int kHeight = 128;
constexpr int kBandRows = 16;
constexpr int kBands = kHeight / kBandRows;

struct BandCase {
    std::string name;
    const Codec* format;
    int kind;
};

void PrintTo(const BandCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every codec of the table, with each kind it is handed.
std::vector<BandCase> cases()
{
    std::vector<BandCase> all;
    for (int f = 0; f < CODEC_COUNT; f++) {
        const Codec* const row = CODECS[f];
        std::string ext = row->extensions[0];
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return (char)std::tolower(c); });
        for (const auto& [kind, kind_name] :
             {std::pair{IMG_RGB, "rgb"}, std::pair{IMG_INDEXED, "indexed"},
              std::pair{IMG_GRAY, "grey"}})
            all.push_back({ext + "_" + kind_name, row, kind});
    }
    return all;
}

Image picture_of(int kind)
{
    return kind == IMG_RGB       ? make_rgb_image(kWidth, kHeight, 3)
           : kind == IMG_INDEXED ? make_indexed_image(kWidth, kHeight, 3)
                                 : make_gray_image(kWidth, kHeight, 3);
}

// The first row of the k-th band handed over, in the order the writer
// takes them.
int band_first(const Codec* format, int k)
{
    return format->rows_written == ROWS_BOTTOM_UP ? kHeight - (k + 1) * kBandRows : k * kBandRows;
}

class BandWriter : public ::testing::TestWithParam<BandCase> {
protected:
    void SetUp() override
    {
        picture = picture_of(GetParam().kind);
        shape = picture;
        shape.valid = 0;
        shape.plane0 = shape.plane1 = shape.plane2 = nullptr;
        if (save_rows_counted(GetParam().format, GetParam().kind))
            quantize_count(&counts, picture);
        ASSERT_TRUE(GetParam().format->accepts(shape));
        capture_stdout();  // the writers' progress
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        image_free(&picture);
    }

    int open(FILE* f)
    {
        const WriteOptions options = {nullptr, &counts, JPEG_SAVE_QUALITY, false};
        return save_rows_open(GetParam().format, f, shape, options, &writer);
    }
    int band(int k)
    {
        const int first = band_first(GetParam().format, k);
        return save_rows(&writer, first, image_band(picture, first, kBandRows));
    }

    Image picture{};
    Image shape{};
    QuantizeCounts counts{};
    ImageWriter writer{};
};

TEST_P(BandWriter, ClosedBeforeItsLastRowAnswersZero)
{
    for (int given : {kBands, kBands - 1}) {
        SCOPED_TRACE(testing::Message() << given << " of " << kBands << " bands");
        FILE* f = temp_stream();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(open(f), IMG_OK);
        for (int k = 0; k < given; k++)
            EXPECT_EQ(band(k), IMG_OK) << "band " << k;
        EXPECT_EQ(save_rows_close(&writer, IMG_OK), given == kBands ? IMG_OK : 0);
        fclose(f);
    }
}

// The stream is /dev/full until a band fails; then its descriptor is made a
// file that takes every write, so that only the writer's own memory of the
// failure can refuse the next band.
TEST_P(BandWriter, TakesNoBandAfterAFailedOne)
{
    FILE* f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(open(f), IMG_OK);
    int failed = -1;
    for (int k = 0; k < kBands - 1 && failed < 0; k++)
        if (!band(k))
            failed = k;
    ASSERT_GE(failed, 0) << "no band but the last failed";
    FILE* good = temp_stream();
    ASSERT_NE(good, nullptr);
    ASSERT_GE(dup2(fileno(good), fileno(f)), 0);
    fclose(good);
    EXPECT_EQ(band(failed + 1), 0) << "the band after the failed band " << failed;
    EXPECT_EQ(save_rows_close(&writer, IMG_OK), 0);
    fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Table, BandWriter, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace

// What every writer does alike, one table across them: it refuses an image
// that is not filled before it writes a byte, writes to the stream it is
// given from where that stands and leaves it open and flushed, answers 0
// when its writes fail, ending its progress as it does on success, and
// shows its progress per row of the image (a text equal to the one before is
// not written again).
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/bmp/bmp.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pcx/pcx.h"
#include "formats/raw/raw.h"
#include "formats/tga/tga.h"
#include "formats/tiff/tiff.h"
#include "tests/support/test_support.h"

namespace {

using Texts = std::vector<std::string>;

// The texts a row loop over four rows shows: 0 %, 25 %, 50 %, 75 %.
const Texts kFourRows = {"Idle ", " 25% ", " 50% ", " 75% "};

Texts then(Texts a, const Texts& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct WriterCase {
    const char* name;
    const Codec* codec;
    std::vector<int> kinds;            // the kinds it is handed
    std::function<Texts(int)> progress;  // what it shows for a 3 x 4 image of a kind
};

void PrintTo(const WriterCase& c, std::ostream* os)
{
    *os << c.name;
}

Image image_of(int kind, int w, int h)
{
    return kind == IMG_RGB ? make_rgb_image(w, h) : kind == IMG_GRAY ? make_gray_image(w, h)
                                                                     : make_indexed_image(w, h);
}

std::vector<WriterCase> writers()
{
    const auto rows_then_idle = [](int) { return then(kFourRows, {"Idle "}); };
    return {
        {"bmp_rgb24", &BMP_CODEC, {IMG_RGB}, rows_then_idle},
        {"bmp_indexed8", &BMP_CODEC, {IMG_INDEXED, IMG_GRAY}, rows_then_idle},
        {"tga", &TGA_CODEC, {IMG_RGB, IMG_INDEXED, IMG_GRAY}, rows_then_idle},
        {"tiff", &TIFF_CODEC, {IMG_RGB, IMG_INDEXED, IMG_GRAY}, rows_then_idle},
        // The library's end of the image comes after the last row's call.
        {"jpeg", &JPEG_CODEC, {IMG_RGB, IMG_INDEXED, IMG_GRAY}, [](int) { return kFourRows; }},
        // Busy while a true-colour image is reduced (the quantizer's own
        // stages), then the rows.
        {"pcx",
         &PCX_CODEC,
         {IMG_RGB, IMG_INDEXED, IMG_GRAY},
         [](int kind) {
             const Texts reduce = {"  1% ", "  5% ", " 25% ", " 40% ", " 80% ", " 95% ", "Idle "};
             return then(then({"Busy "}, kind == IMG_RGB ? reduce : Texts{}),
                         then(kFourRows, {"Idle "}));
         }},
        // Planes are written whole; only a palette's expansion goes row by
        // row, a third of the way for each channel.
        {"raw_rgb",
         &RAW_CODEC,
         {IMG_RGB, IMG_INDEXED},
         [](int kind) {
             const Texts pass = {"Idle ", "  8% ", " 16% ", " 25% "};
             return kind == IMG_RGB ? Texts{} : then(then(then(pass, pass), pass), {"Idle "});
         }},
        {"raw_gray", &RAW_CODEC, {IMG_GRAY}, [](int) { return Texts{}; }},
    };
}

class Writer : public ::testing::TestWithParam<WriterCase> {};

std::function<int(FILE*)> writing(const WriterCase& c, const Image& img)
{
    return [&c, img](FILE* f) { return write_image(c.codec, f, img); };
}

TEST_P(Writer, RefusesAnUnfilledImageBeforeWritingAByte)
{
    const WriterCase& c = GetParam();
    for (int kind : c.kinds) {
        SCOPED_TRACE(kind);
        Image img = image_of(kind, 4, 4);
        Image unfilled = img;
        unfilled.valid = 0;
        long bytes = -1;
        capture_stdout();
        EXPECT_EQ(write_to_temp(writing(c, unfilled), &bytes), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(bytes, 0);
        image_free(&img);
    }
}

TEST_P(Writer, WritesAfterWhatTheStreamHoldsAndLeavesItOpenAndFlushed)
{
    const WriterCase& c = GetParam();
    TempDir dir;
    for (int kind : c.kinds) {
        SCOPED_TRACE(kind);
        Image img = image_of(kind, 3, 4);
        capture_stdout();
        ASSERT_EQ(write_file(dir / "alone", writing(c, img)), IMG_OK);
        FILE* f = fopen((dir / "after").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("abc", f);
        const int ok = write_image(c.codec, f, img);
        struct stat st;
        const bool flushed = fstat(fileno(f), &st) == 0 && st.st_size == ftell(f);
        EXPECT_EQ(fclose(f), 0);  // still the caller's to close
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, IMG_OK);
        EXPECT_TRUE(flushed);
        Bytes want = {'a', 'b', 'c'};
        const Bytes alone = read_bytes(dir / "alone");
        want.insert(want.end(), alone.begin(), alone.end());
        EXPECT_EQ(read_bytes(dir / "after"), want);
        image_free(&img);
    }
}

TEST_P(Writer, AnswersZeroWhenItsWritesFail)
{
    // A small file fails only when its end is flushed, a large one while
    // its rows are written.
    const WriterCase& c = GetParam();
    for (int kind : c.kinds) {
        for (int side : {1, 300}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", side " << side);
            Image img = image_of(kind, side, side);
            capture_stdout();
            EXPECT_EQ(write_file("/dev/full", writing(c, img)), 0);
            testing::internal::GetCapturedStdout();
            image_free(&img);
        }
    }
}

TEST_P(Writer, EndsItsProgressAsOnSuccessWhenItsEndFailsToReachTheFile)
{
    // All of a 3 x 4 picture fits the stream's buffer: every row is shown,
    // and the failure comes with the writer's flush at its end.
    const WriterCase& c = GetParam();
    for (int kind : c.kinds) {
        SCOPED_TRACE(kind);
        Image img = image_of(kind, 3, 4);
        capture_stdout();
        EXPECT_EQ(write_file("/dev/full", writing(c, img)), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(progress_texts(out), without_repeats(c.progress(kind)));
        image_free(&img);
    }
}

TEST_P(Writer, ShowsItsProgressPerRow)
{
    const WriterCase& c = GetParam();
    TempDir dir;
    for (int kind : c.kinds) {
        SCOPED_TRACE(kind);
        Image img = image_of(kind, 3, 4);
        capture_stdout();
        const int ok = write_file(dir / "out", writing(c, img));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, IMG_OK);
        EXPECT_EQ(progress_texts(out), without_repeats(c.progress(kind)));
        image_free(&img);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Writer, ::testing::ValuesIn(writers()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

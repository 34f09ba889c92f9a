// What every writer does alike, one table across them: it refuses an image
// that is not filled before it creates or touches any file, answers 0 when
// its writes fail or its file cannot be made, and shows its progress per
// row of the image (a text equal to the one before is not written again).
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    std::function<int(const char*, Image)> write;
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
        {"bmp_rgb24", bmp_write_rgb24, {IMG_RGB}, rows_then_idle},
        {"bmp_indexed8", bmp_write_indexed8, {IMG_INDEXED, IMG_GRAY}, rows_then_idle},
        {"tga", tga_write, {IMG_RGB, IMG_INDEXED, IMG_GRAY}, rows_then_idle},
        {"tiff", tiff_write, {IMG_RGB, IMG_INDEXED, IMG_GRAY}, rows_then_idle},
        // The library's end of the image comes after the last row's call.
        {"jpeg", [](const char* n, Image i) { return jpg_write(n, i, 75); },
         {IMG_RGB, IMG_INDEXED, IMG_GRAY}, [](int) { return kFourRows; }},
        // Busy while a true-colour image is reduced (the quantizer's own
        // stages), then the rows.
        {"pcx", pcx_write, {IMG_RGB, IMG_INDEXED, IMG_GRAY},
         [](int kind) {
             const Texts reduce = {"  1% ", "  5% ", " 25% ", " 40% ", " 80% ", " 95% ", "Idle "};
             return then(then({"Busy "}, kind == IMG_RGB ? reduce : Texts{}),
                         then(kFourRows, {"Idle "}));
         }},
        // Planes are written whole; only a palette's expansion goes row by
        // row, a third of the way for each channel.
        {"raw_rgb", raw_write_rgb, {IMG_RGB, IMG_INDEXED},
         [](int kind) {
             const Texts pass = {"Idle ", "  8% ", " 16% ", " 25% "};
             return kind == IMG_RGB ? Texts{} : then(then(then(pass, pass), pass), {"Idle "});
         }},
        {"raw_gray", raw_write_gray, {IMG_GRAY}, [](int) { return Texts{}; }},
    };
}

class Writer : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Writer, RefusesAnUnfilledImageBeforeAnyFile)
{
    const WriterCase& c = GetParam();
    for (int kind : c.kinds) {
        SCOPED_TRACE(kind);
        TempDir dir;
        Image img = image_of(kind, 4, 4);
        Image unfilled = img;
        unfilled.valid = 0;
        const std::string fresh = dir / "new", old = dir / "old";
        const Bytes before = {'o', 'l', 'd'};
        write_bytes(old, before);
        capture_stdout();
        EXPECT_EQ(c.write(fresh.c_str(), unfilled), 0);
        EXPECT_EQ(c.write(old.c_str(), unfilled), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(file_exists(fresh));
        EXPECT_EQ(read_bytes(old), before);
        image_free(&img);
    }
}

TEST_P(Writer, AnswersZeroWhenItsWritesFailOrItsFileCannotBeMade)
{
    // A small file fails only when its end is flushed, a large one while
    // its rows are written.
    const WriterCase& c = GetParam();
    TempDir dir;
    for (int kind : c.kinds) {
        for (int side : {1, 300}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", side " << side);
            Image img = image_of(kind, side, side);
            capture_stdout();
            EXPECT_EQ(c.write("/dev/full", img), 0);
            EXPECT_EQ(c.write((dir / "missing/out").c_str(), img), 0);
            testing::internal::GetCapturedStdout();
            image_free(&img);
        }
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
        const int ok = c.write((dir / "out").c_str(), img);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, IMG_OK);
        EXPECT_EQ(progress_texts(out), without_repeats(c.progress(kind)));
        image_free(&img);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Writer, ::testing::ValuesIn(writers()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

// The JPEG reader and writer a band at a time against their whole-picture
// forms: a window read in bands gives the pixels, progress calls and
// warnings of jpg_read_window, and a sink fed bands writes the bytes and
// progress of jpg_write, whatever the bands' heights.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/progress.h"
#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "image/progress.h"
#include "tests/support/test_support.h"

namespace {

// Band heights: a row at a time, a height that crosses every iMCU boundary
// at another offset, an iMCU of 4:2:0, and more than any window here has,
// so the whole window in one band.
const int kBandHeights[] = {1, 7, 16, 64};

std::vector<int> g_progress;

void record_progress(int n)
{
    g_progress.push_back(n);
}

// What `run` shows: its progress calls, exactly, and its standard error.
struct Shown {
    std::vector<int> progress;
    std::string err;
};

template <typename Run> Shown showing(Run run)
{
    g_progress.clear();
    progress_install(record_progress);
    testing::internal::CaptureStderr();
    run();
    Shown shown;
    shown.err = testing::internal::GetCapturedStderr();
    progress_install(progress_console);
    shown.progress.swap(g_progress);
    return shown;
}

// Copies `rows` rows from row `from_y` of `from` to row `to_y` of `to`, of
// equal widths and kinds.
void copy_rows(const Image& from, int from_y, const Image& to, int to_y, int rows)
{
    unsigned char* const source[3] = {from.plane0, from.plane1, from.plane2};
    unsigned char* const target[3] = {to.plane0, to.plane1, to.plane2};
    const size_t width = (size_t)from.width;
    for (int p = 0; p < (from.kind == IMG_RGB ? 3 : 1); p++)
        memcpy(target[p] + (size_t)to_y * width, source[p] + (size_t)from_y * width,
               (size_t)rows * width);
}

// The end of a band read, whatever the file lacked.
int rows_end(ImageReader* reader)
{
    int ends_early = 0;
    return load_rows_end(reader, &ends_early);
}

struct Read {
    int ok = 0;
    Image image{};
    Shown shown;
};

// A window read on a reader of its own, header step to close: with
// one band as tall as the window when `band_height` is 0, else in bands of that height,
// each band's rows gathered into `image` after its call.
Read read_window_in_bands(const std::string& path, ImageWindow window, int band_height)
{
    Read r;
    r.shown = showing([&] {
        ImageReader reader{};
        if (!load_open_as(&JPEG_CODEC, path.c_str(), &reader))
            return;
        const int kind = reader.info.kind;
        Image storage{};
        if (band_height == 0) {
            r.ok = load_read_window(&reader, &r.image, window);
        } else if (image_alloc(&r.image, window.width, window.height, kind) &&
                   image_alloc(&storage, window.width, band_height, kind)) {
            int ok = load_rows_begin(&reader, window, nullptr);
            for (int y = 0; ok && y < window.height; y += band_height) {
                const int rows = std::min(band_height, window.height - y);
                ok = load_rows(&reader, 0, image_band(storage, 0, rows));
                if (ok)
                    copy_rows(storage, 0, r.image, y, rows);
            }
            r.ok = rows_end(&reader);
        }
        image_free(&storage);
        load_close(&reader);
    });
    return r;
}

// The windows compared in a w x h picture: the whole, one with rows above
// and below (the check reads those below in a single-scan file), one that
// reaches the bottom, and a single row.
std::vector<ImageWindow> windows_of(int w, int h)
{
    return {
        {0, 0, w, h}, {3, 5, w - 9, h - 12}, {w / 2, h - 9, w - w / 2, 9}, {1, h / 2, w - 2, 1}};
}

// Colour 4:2:0, grey, progressive, one cut short (a warning, printed by
// the check), a sampling layout read at full width, and a wider picture.
TEST(JpegBands, ReadAsTheWindowRead)
{
    for (const char* file : {"baseline_420.jpg", "gray.jpg", "progressive.jpg", "truncated.jpg",
                             "sample_mixed.jpg", "wide_sequential.jpg"}) {
        const std::string path = data_path(std::string("jpeg/") + file);
        ImageInfo info{};
        ASSERT_EQ(read_header(path, &info), IMG_OK) << file;
        for (const ImageWindow w : windows_of(info.width, info.height)) {
            Read whole = read_window_in_bands(path, w, 0);
            ASSERT_EQ(whole.ok, IMG_OK) << file;
            for (int height : kBandHeights) {
                SCOPED_TRACE(testing::Message() << file << " " << w.width << "x" << w.height << "+"
                                                << w.x << "+" << w.y << ", bands of " << height);
                Read bands = read_window_in_bands(path, w, height);
                EXPECT_EQ(bands.ok, IMG_OK);
                EXPECT_TRUE(images_equal(bands.image, whole.image));
                EXPECT_EQ(bands.shown.progress, whole.shown.progress);
                EXPECT_EQ(bands.shown.err, whole.shown.err);
                image_free(&bands.image);
            }
            image_free(&whole.image);
        }
    }
}

// Decodes that fail, at the start (a missing table) or after the last row
// (a second frame), answer 0 at the end in bands as in one read, with the
// same progress and warnings.
TEST(JpegBands, FailAsTheWindowRead)
{
    for (const char* file : {"malformed/undefined_table.jpg", "late_error.jpg"}) {
        const std::string path = data_path(std::string("jpeg/") + file);
        for (const ImageWindow w : {ImageWindow{0, 0, 37, 23}, ImageWindow{2, 3, 20, 9}}) {
            const Read whole = read_window_in_bands(path, w, 0);
            EXPECT_EQ(whole.ok, 0) << file;
            EXPECT_EQ(whole.image.allocated, 0) << file;
            for (int height : kBandHeights) {
                Read bands = read_window_in_bands(path, w, height);
                EXPECT_EQ(bands.ok, 0) << file << ", bands of " << height;
                EXPECT_EQ(bands.shown.progress, whole.shown.progress) << file << " " << height;
                EXPECT_EQ(bands.shown.err, whole.shown.err) << file << " " << height;
                image_free(&bands.image);
            }
        }
    }
}

// Calls out of turn answer 0 and the decode then ends as a failed one; the
// check of a window with rows below is joined by the end or by the close,
// whichever comes first.
TEST(JpegBands, CallsOutOfTurnFailTheDecode)
{
    const std::string path = data_path("jpeg/baseline_420.jpg");
    const ImageWindow window{2, 3, 20, 9};
    Image fits{}, narrow{}, grey{};
    ASSERT_EQ(image_alloc(&fits, 20, 9, IMG_RGB), IMG_OK);
    ASSERT_EQ(image_alloc(&narrow, 19, 9, IMG_RGB), IMG_OK);
    ASSERT_EQ(image_alloc(&grey, 20, 9, IMG_GRAY), IMG_OK);
    struct Case {
        const char* name;
        ImageWindow window;
        std::vector<Image> bands;  // given in turn after the start
        bool started;              // the start's answer
        bool last;                 // the last band's
    };
    const Case cases[] = {
        {"outside the picture", {30, 0, 8, 1}, {image_band(fits, 0, 1)}, false, false},
        {"no rows", {2, 3, 20, 0}, {}, false, true},
        {"a band too narrow", window, {image_band(narrow, 0, 1)}, true, false},
        {"a band of another kind", window, {image_band(grey, 0, 1)}, true, false},
        {"past the last row",
         window,
         {image_band(fits, 0, 5), image_band(fits, 0, 5)},
         true,
         false},
        {"after a refused band",
         window,
         {image_band(narrow, 0, 1), image_band(fits, 0, 9)},
         true,
         false},
        {"rows left at the end", window, {image_band(fits, 0, 8)}, true, true},
    };
    for (const Case& c : cases) {
        for (bool end : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (end ? ", ended" : ", closed"));
            int opened = 0, started = 0, again = 0, last = IMG_OK, ended = 0, after = 0;
            showing([&] {
                ImageReader reader{};
                opened = load_open_as(&JPEG_CODEC, path.c_str(), &reader);
                if (!opened)
                    return;
                started = load_rows_begin(&reader, c.window, nullptr);
                again = load_rows_begin(&reader, window, nullptr);  // one decode per reader
                for (const Image& band : c.bands)
                    last = load_rows(&reader, 0, band);
                if (end) {
                    ended = rows_end(&reader);
                    after = load_rows(&reader, 0, image_band(fits, 0, 1));
                }
                load_close(&reader);
            });
            ASSERT_EQ(opened, IMG_OK);
            EXPECT_EQ(started, c.started ? IMG_OK : 0);
            EXPECT_EQ(again, 0);
            EXPECT_EQ(last, c.last ? IMG_OK : 0);
            EXPECT_EQ(ended, 0);
            EXPECT_EQ(after, 0);
        }
    }
    image_free(&fits);
    image_free(&narrow);
    image_free(&grey);
}

// Smooth enough to compress well, with a fine pattern so that a 300-pixel
// picture still outgrows the library's output buffer mid-way.
Image make_picture(int kind, int width, int height)
{
    Image image = kind == IMG_RGB    ? make_rgb_image(width, height)
                  : kind == IMG_GRAY ? make_gray_image(width, height)
                                     : make_indexed_image(width, height);
    image.valid = IMG_OK;
    return image;
}

struct Written {
    int ok = 0;
    Bytes bytes;
    Shown shown;
};

// The image written to `name` by jpg_write when `band_height` is 0, else by
// a sink fed bands of that height through one band's storage, reused.
Written write_in_bands(const std::string& name, const Image& image, int band_height,
                       const JpegMarkers* markers = nullptr)
{
    Written w;
    w.shown = showing([&] {
        w.ok = write_file(name, [&](FILE* f) {
            if (band_height == 0)
                return write_image(&JPEG_CODEC, f, image, markers, 75);
            Image storage{};
            JpegWriter* writer = nullptr;
            if (!image_alloc(&storage, image.width, band_height, image.kind) ||
                !jpg_sink_open(f, image, 75, markers, &writer)) {
                image_free(&storage);
                return 0;
            }
            if (image.kind == IMG_INDEXED)
                memcpy(storage.palette, image.palette, IMG_PALETTE_BYTES);
            int ok = IMG_OK;
            for (int y = 0; ok && y < image.height; y += band_height) {
                const int rows = std::min(band_height, image.height - y);
                copy_rows(image, y, storage, 0, rows);
                ok = jpg_sink_rows(writer, image_band(storage, 0, rows));
            }
            image_free(&storage);
            return jpg_sink_close(writer, ok);
        });
    });
    if (w.ok)
        w.bytes = read_bytes(name);
    return w;
}

// Every kind, a height that ends inside an iMCU row, and kept markers.
TEST(JpegBands, SinkWritesAsJpgWrite)
{
    TempDir dir;
    const std::string path = dir / "out.jpg";
    const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 1, 2, 3};
    JpegMarker marker{0xE1, (unsigned)exif.size(), exif.data()};  // APP1
    const JpegMarkers markers{&marker, 1};
    for (int kind : {IMG_RGB, IMG_GRAY, IMG_INDEXED}) {
        Image image = make_picture(kind, 37, 29);
        for (const JpegMarkers* kept : {(const JpegMarkers*)nullptr, &markers}) {
            const Written whole = write_in_bands(path, image, 0, kept);
            ASSERT_EQ(whole.ok, IMG_OK);
            for (int height : kBandHeights) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << (kept ? ", markers" : "")
                                                << ", bands of " << height);
                const Written bands = write_in_bands(path, image, height, kept);
                EXPECT_EQ(bands.ok, IMG_OK);
                EXPECT_EQ(bands.bytes, whole.bytes);
                EXPECT_EQ(bands.shown.progress, whole.shown.progress);
            }
        }
        image_free(&image);
    }
}

// Writes that fail, at the end of a small picture or among the rows of a
// larger one, answer 0 at the close at the latest, the progress stopping
// at the row where jpg_write's stops.
TEST(JpegBands, SinkOnAFailingStreamAnswersZeroAsJpgWrite)
{
    for (int kind : {IMG_RGB, IMG_GRAY, IMG_INDEXED}) {
        for (int side : {3, 300}) {
            Image image = make_picture(kind, side, side);
            const Written whole = write_in_bands("/dev/full", image, 0);
            EXPECT_EQ(whole.ok, 0);
            if (side == 300) {
                EXPECT_LT(whole.shown.progress.size(), 300u) << "fails among the rows";
            }
            for (int height : kBandHeights) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << kind << ", side " << side << ", bands of " << height);
                const Written bands = write_in_bands("/dev/full", image, height);
                EXPECT_EQ(bands.ok, 0);
                EXPECT_EQ(bands.shown.progress, whole.shown.progress);
            }
            image_free(&image);
        }
    }
}

// The sink refuses what jpg_write refuses, before writing or showing
// anything, and bands that do not fit the picture.
TEST(JpegBands, SinkRefusals)
{
    Image rgb = make_picture(IMG_RGB, 8, 4);
    Image no_palette = rgb;
    no_palette.kind = IMG_INDEXED;
    no_palette.palette = nullptr;
    Image unknown = rgb;
    unknown.kind = 0;
    Image wide = rgb;
    wide.width = JPEG_MAX_SIDE + 1;
    struct Opening {
        Image shape;
        int quality;
    };
    for (const Opening& o : {Opening{rgb, -1}, Opening{rgb, 101}, Opening{no_palette, 75},
                             Opening{unknown, 75}, Opening{wide, 75}}) {
        long bytes = -1;
        JpegWriter* writer = nullptr;
        capture_stdout();
        const int ok = write_to_temp(
            [&](FILE* f) { return jpg_sink_open(f, o.shape, o.quality, nullptr, &writer); },
            &bytes);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(writer, nullptr);
        EXPECT_EQ(bytes, 0);
        // The pipeline's later calls on the writer it did not get.
        EXPECT_EQ(jpg_sink_rows(writer, rgb), 0);
        EXPECT_EQ(jpg_sink_close(writer, IMG_OK), 0);
    }

    Image narrow = rgb, grey = make_picture(IMG_GRAY, 8, 4);
    narrow.width = 7;
    const std::vector<std::vector<Image>> feeds = {
        {narrow}, {grey}, {image_band(rgb, 0, 3), image_band(rgb, 0, 2)}, {image_band(rgb, 0, 2)}};
    for (const std::vector<Image>& feed : feeds) {
        long bytes = -1;
        capture_stdout();
        const int ok = write_to_temp(
            [&](FILE* f) {
                JpegWriter* writer = nullptr;
                if (!jpg_sink_open(f, rgb, 75, nullptr, &writer))
                    return -1;
                int rows = IMG_OK;
                for (const Image& band : feed)
                    rows = jpg_sink_rows(writer, band);
                return jpg_sink_close(writer, rows);
            },
            &bytes);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, 0) << feed.size() << " bands";
    }
    // Given whole but closed as failed.
    long bytes = -1;
    EXPECT_EQ(write_to_temp(
                  [&](FILE* f) {
                      JpegWriter* writer = nullptr;
                      capture_stdout();
                      jpg_sink_open(f, rgb, 75, nullptr, &writer);
                      jpg_sink_rows(writer, rgb);
                      testing::internal::GetCapturedStdout();
                      return jpg_sink_close(writer, 0);
                  },
                  &bytes),
              0);
    image_free(&rgb);
    image_free(&grey);
}

// The pipeline's threads: a sink opened here and fed on a second thread
// while this one decodes a window in bands, its check running too. Each
// failure, of the sink's stream or of the decode, is its own alone.
TEST(JpegBands, SinkOnAnotherThreadBesideADecode)
{
    TempDir dir;
    const std::string good = data_path("jpeg/baseline_420.jpg");
    const std::string bad = data_path("jpeg/late_error.jpg");
    Image image = make_picture(IMG_RGB, 300, 300);
    progress_install(nullptr);  // the console indicator serves one operation at a time
    Bytes expected;
    ASSERT_EQ(write_file(dir / "expected.jpg",
                         [&](FILE* f) { return write_image(&JPEG_CODEC, f, image, nullptr, 75); }),
              IMG_OK);
    expected = read_bytes(dir / "expected.jpg");
    testing::internal::CaptureStderr();
    int wrong = 0;
    for (int k = 0; k < 40; k++) {
        const bool fail_write = k % 2;
        const std::string out = fail_write ? "/dev/full" : dir / "out.jpg";
        FILE* f = fopen(out.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        JpegWriter* writer = nullptr;
        ASSERT_EQ(jpg_sink_open(f, image, 75, nullptr, &writer), IMG_OK);
        int written = 0;
        std::thread sink([&] {
            int ok = IMG_OK;
            for (int y = 0; ok && y < image.height; y += 7)
                ok = jpg_sink_rows(writer, image_band(image, y, std::min(7, image.height - y)));
            written = jpg_sink_close(writer, ok);
        });
        ImageReader reader{};
        Image storage{};
        int read = 0;
        if (load_open_as(&JPEG_CODEC, (fail_write ? good : bad).c_str(), &reader) &&
            image_alloc(&storage, 20, 3, IMG_RGB)) {
            int ok = load_rows_begin(&reader, ImageWindow{2, 3, 20, 9}, nullptr);
            for (int y = 0; ok && y < 9; y += 3)
                ok = load_rows(&reader, 0, storage);
            read = rows_end(&reader);
        }
        image_free(&storage);
        load_close(&reader);
        sink.join();
        const bool closed = fclose(f) == 0;
        if (fail_write ? written != 0 || read != IMG_OK
                       : written != IMG_OK || !closed || read != 0 || read_bytes(out) != expected)
            wrong++;
    }
    testing::internal::GetCapturedStderr();
    progress_install(progress_console);
    EXPECT_EQ(wrong, 0);
    image_free(&image);
}

}  // namespace

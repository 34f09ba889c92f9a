// Reads every window of each JPEG file named on the command line, and the
// 0 x 0 run-through, and compares each with the whole-picture read: the
// answer, the pixels, the progress on standard output and the library's
// warnings on standard error, byte for byte (a file that fails to decode
// must fail alike in every window). Prints one line per file and
// the first differing windows; exits 1 if any window differed.
//   jpeg_windows FILE...
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/progress.h"
#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "image/image.h"
#include "tests/support/whole_image.h"

// Standard output and error of the reads go to two memory files; `report`
// is the original standard error.
static int g_out = -1;
static int g_err = -1;
static FILE* g_report = nullptr;

static std::string take(int fd)
{
    std::string text;
    char block[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, block, sizeof block, at);
        if (n <= 0)
            break;
        text.append(block, (size_t)n);
        at += n;
    }
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
        abort();
    return text;
}

struct Outcome {
    int ok = 0;
    std::string out;
    std::string err;
};

static Outcome read_window(const char* name, Image* image, ImageWindow window, bool whole)
{
    Outcome o;
    fflush(stdout);
    progress_forget();  // each read starts with no text on show, as a run does
    // One reader per read, as a run has: the whole picture, a window, or the
    // 0 x 0 window's pass through the file.
    ImageReader reader{};
    if (load_open_as(&JPEG_CODEC, name, &reader)) {
        if (whole)
            window = ImageWindow{0, 0, reader.info.width, reader.info.height};
        o.ok = window.width == 0 ? load_pass(&reader) : load_read_window(&reader, image, window);
        load_close(&reader);
    }
    fflush(stdout);
    o.out = take(g_out);
    o.err = take(g_err);
    return o;
}

// Whether `part` holds the window's rectangle of `full`.
static bool same_pixels(const Image& full, const Image& part, ImageWindow w)
{
    unsigned char* const fp[3] = {full.plane0, full.plane1, full.plane2};
    unsigned char* const pp[3] = {part.plane0, part.plane1, part.plane2};
    const int planes = full.kind == IMG_RGB ? 3 : 1;
    for (int p = 0; p < planes; p++)
        for (int r = 0; r < w.height; r++)
            if (memcmp(fp[p] + (size_t)(w.y + r) * full.width + w.x,
                       pp[p] + (size_t)r * w.width, (size_t)w.width) != 0)
                return false;
    return true;
}

// Sweeps one file; answers the number of windows that differed. A file
// whose decode fails must fail in every window alike.
static long sweep(const char* name)
{
    Image full{};
    const Outcome expected = read_window(name, &full, ImageWindow{}, true);
    ImageReader reader{};
    const int opened = load_open_as(&JPEG_CODEC, name, &reader);
    const ImageInfo info = reader.info;
    load_close(&reader);
    // The header's warnings of this open belong to no read compared here.
    fflush(stdout);
    take(g_out);
    take(g_err);
    if (!opened) {
        fprintf(g_report, "%s: the header is refused\n", name);
        return 1;
    }
    const int width = info.width, height = info.height;
    long windows = 0, differ = 0;
    auto check = [&](ImageWindow w) {
        Image part{};
        const Outcome got = read_window(name, &part, w, false);
        const bool run_through = w.width == 0;
        bool same = got.ok == expected.ok && got.out == expected.out && got.err == expected.err;
        if (same && (run_through || !expected.ok))
            same = !part.allocated;
        else if (same)
            same = part.width == w.width && part.height == w.height && part.kind == full.kind &&
                   same_pixels(full, part, w);
        windows++;
        if (!same && ++differ <= 5)
            fprintf(g_report, "%s: window %dx%d+%d+%d differs%s%s%s\n", name, w.width, w.height,
                    w.x, w.y, got.ok != expected.ok ? " (answer)" : "",
                    got.err != expected.err ? " (standard error)" : "",
                    got.out != expected.out ? " (progress)" : "");
        image_free(&part);
    };
    check(ImageWindow{0, 0, 0, 0});
    for (int y = 0; y < height; y++)
        for (int h = 1; y + h <= height; h++)
            for (int x = 0; x < width; x++)
                for (int w = 1; x + w <= width; w++)
                    check(ImageWindow{x, y, w, h});
    fprintf(g_report, "%s: %dx%d, %ld windows, %ld differ%s\n", name, width, height, windows,
            differ, expected.ok ? "" : " (every read fails)");
    image_free(&full);
    return differ;
}

int main(int argc, char** argv)
{
    progress_install(progress_console);
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    g_report = fdopen(dup(2), "w");
    setvbuf(g_report, nullptr, _IOLBF, 0);
    g_out = memfd_create("out", 0);
    g_err = memfd_create("err", 0);
    if (!g_report || g_out < 0 || g_err < 0 || dup2(g_out, 1) < 0 || dup2(g_err, 2) < 0)
        return 2;
    // The reads now write to the memory files through descriptors 1 and 2.
    close(g_out);
    close(g_err);
    g_out = 1;
    g_err = 2;
    long differ = 0;
    for (int i = 1; i < argc; i++)
        differ += sweep(argv[i]);
    return differ ? 1 : 0;
}

// libFuzzer target: the first four bytes choose a window, the rest are
// written to a file in a RAM folder under a name with the target's
// extension. The window of the picture its header describes is read, and
// must equal the same rectangle of the whole picture whenever that loads
// too; a window that loads is clipped (at most 16 x 16) and written by every
// format's writer; a picture that loads passes through. Seeds start with
// 00 00 FF FF: the whole picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "formats/format.h"
#include "image/image.h"

#ifndef FUZZ_EXTENSION
#error "FUZZ_EXTENSION must name the input format, e.g. \"bmp\""
#endif

static std::string g_folder;

// Each input and output is unlinked after its run, so the folder is empty
// by the time the fuzzer ends.
static void fuzz_remove_folder()
{
    rmdir(g_folder.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/framsel-fuzz-XXXXXX";
    if (!mkdtemp(&templ[0]))
        abort();
    g_folder = templ;
    atexit(fuzz_remove_folder);
    // No progress indicator is installed: it would flood the fuzzer's output.
    return 0;
}

// The window the control bytes choose: a start as a share of each side, and
// a size as a share of what is left, 255 reaching the far edge.
static ImageWindow fuzz_window(const uint8_t* c, int width, int height)
{
    ImageWindow w;
    w.x = (int)(((int64_t)c[0] * width) >> 8);
    w.y = (int)(((int64_t)c[1] * height) >> 8);
    const int64_t room_x = width - w.x, room_y = height - w.y;
    w.width = c[2] == 255 ? (int)room_x : (int)(1 + (((int64_t)c[2] * (room_x - 1)) >> 8));
    w.height = c[3] == 255 ? (int)room_y : (int)(1 + (((int64_t)c[3] * (room_y - 1)) >> 8));
    return w;
}

static bool planes_equal(const Image& a, const Image& b)
{
    if (a.kind != b.kind || a.width != b.width || a.height != b.height)
        return false;
    const size_t n = (size_t)a.width * (size_t)a.height;
    const unsigned char* pa[3] = {a.plane0, a.plane1, a.plane2};
    const unsigned char* pb[3] = {b.plane0, b.plane1, b.plane2};
    for (int p = 0; p < 3; p++)
        if ((pa[p] != nullptr) != (pb[p] != nullptr) || (pa[p] && memcmp(pa[p], pb[p], n) != 0))
            return false;
    return !a.palette || memcmp(a.palette, b.palette, IMG_PALETTE_BYTES) == 0;
}

static void fuzz_save_all(const Image& window)
{
    Image clipped{};
    const int w = window.width > 16 ? 16 : window.width;
    const int h = window.height > 16 ? 16 : window.height;
    if (image_copy_region(&clipped, window, (window.width - w) / 2, (window.height - h) / 2, w,
                          h)) {
        for (int i = 0; i < FORMAT_COUNT; i++) {
            const FormatExtensions& row = FORMAT_EXTENSIONS[i];
            const std::string out = g_folder + "/out." + row.extensions[0];
            save_image(out.c_str(), clipped);
            unlink(out.c_str());
        }
    }
    image_free(&clipped);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t* control = data;
    data += 4;
    size -= 4;
    const std::string input = g_folder + "/in." FUZZ_EXTENSION;
    FILE* f = fopen(input.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);

    Image whole{};
    const int loaded = load_image(input.c_str(), &whole, 0, 0);
    if (!loaded && whole.allocated)
        abort();  // a failed load must not hold storage
    if (loaded && (whole.allocated != IMG_OK || whole.valid != IMG_OK || whole.width <= 0 ||
                   whole.height <= 0))
        abort();
    ImageReader reader{};
    if (load_open(input.c_str(), &reader, 0, 0)) {
        const ImageInfo info = reader.info;
        if (loaded && (info.width != whole.width || info.height != whole.height ||
                       info.kind != whole.kind))
            abort();
        const ImageWindow w = fuzz_window(control, info.width, info.height);
        Image window{};
        int cut = 0;
        const int read = load_read_window(&reader, &window, w, &cut);
        load_close(&reader);
        if (!read && window.allocated)
            abort();
        if (read && cut && !info.ends_early)
            abort();  // a file that holds its pixels, unchanged, reads them all
        if (loaded) {
            // Whatever loads whole loads as a window, with the same pixels.
            Image want{};
            if (!read || !image_copy_region(&want, whole, w.x, w.y, w.width, w.height) ||
                !planes_equal(window, want))
                abort();
            image_free(&want);
        }
        if (read)
            fuzz_save_all(window);
        image_free(&window);
        // What loads whole passes through too.
        ImageReader again{};
        if (load_open(input.c_str(), &again, 0, 0)) {
            const int passed = load_pass(&again);
            load_close(&again);
            if (loaded && !passed)
                abort();
        }
    } else if (loaded) {
        abort();  // a picture that loads has a header that describes it
    }
    image_free(&whole);
    unlink(input.c_str());
    return 0;
}

// libFuzzer target: the first six bytes choose a window, the height of the
// clip's bands and an output format, the rest are written to a file in a RAM
// folder under a name with the target's extension. The picture is read
// whole, as one band as tall as it; then the window is clipped to every
// format through the program's own band loop (driver/clip.h), with the
// chosen band height, and the raw clip must hold the same rectangle of the
// whole picture whenever that loads; a picture that loads passes through.
// A picture whose header declares more pixels than a fuzzing run should
// pass over more than once is clipped to the chosen format alone. Seeds
// start with 00 00 FF FF 00 00: the whole picture, in the program's own
// bands.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "driver/clip.h"
#include "formats/format.h"
#include "image/image.h"
#include "image/progress.h"
#include "tests/support/whole_image.h"

#ifndef FUZZ_EXTENSION
#error "FUZZ_EXTENSION must name the input format, e.g. \"bmp\""
#endif

constexpr size_t FUZZ_CONTROL_BYTES = 6;

// Above this many pixels a picture is passed over once a run, not once a
// format: a small file can declare a picture that takes seconds to decode
// through.
constexpr int64_t FUZZ_FULL_PIXELS = (int64_t)16 * FRAMSEL_FUZZ_MAX_PLANE;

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

// Whether the raw planes of `clip` hold `window` of `whole`, a palette
// picture's indices through its palette.
static bool fuzz_same_pixels(const Image& whole, ImageWindow window, const Image& clip)
{
    if (clip.width != window.width || clip.height != window.height)
        return false;
    const unsigned char* clip_planes[3] = {clip.plane0, clip.plane1, clip.plane2};
    for (int y = 0; y < window.height; y++) {
        for (int x = 0; x < window.width; x++) {
            const size_t from = (size_t)(window.y + y) * whole.width + (size_t)(window.x + x);
            const size_t to = (size_t)y * window.width + (size_t)x;
            unsigned char want[3] = {whole.plane0[from], 0, 0};
            if (whole.kind == IMG_RGB) {
                want[1] = whole.plane1[from];
                want[2] = whole.plane2[from];
            } else if (whole.kind == IMG_INDEXED) {
                memcpy(want, whole.palette + 3 * whole.plane0[from], 3);
            }
            const int planes = whole.kind == IMG_GRAY ? 1 : 3;
            if (clip.kind != (planes == 3 ? IMG_RGB : IMG_GRAY))
                return false;
            for (int p = 0; p < planes; p++)
                if (clip_planes[p][to] != want[p])
                    return false;
        }
    }
    return true;
}

// Clips the window to `codec`'s format as a run of the program does and
// answers the outcome. `ends_early` is -1 when the read found the file cut
// short though its header step did not.
static ClipOutcome fuzz_clip(const char* input, const Codec* codec, const uint8_t* control,
                             ImageWindow* window, int* ends_early, std::string* output_name)
{
    *output_name = g_folder + "/out." + codec->extensions[0];
    ImageReader reader{};
    if (!load_open(input, &reader))
        return CLIP_LOAD_FAILED;
    *window = fuzz_window(control, reader.info.width, reader.info.height);
    // A clip streams any size; the fuzzing build keeps it to what a plane
    // may hold there, so that a run costs what a small picture costs.
    if (window->width > FRAMSEL_FUZZ_MAX_PLANE)
        window->width = FRAMSEL_FUZZ_MAX_PLANE;
    if ((int64_t)window->width * window->height > FRAMSEL_FUZZ_MAX_PLANE)
        window->height = FRAMSEL_FUZZ_MAX_PLANE / window->width;
    ClipOutput output{};
    clip_output_find(output_name->c_str(), &output);
    Clip clip{};
    ClipOutcome outcome = CLIP_SAVE_FAILED;
    if (clip_prepare(reader, *window, output, &clip, control[4])) {
        outcome = clip_run(&reader, &clip, &output, nullptr, nullptr, ends_early);
    }
    clip_free(&clip);
    clip_output_free(&output);
    const bool cut_before = reader.info.ends_early != 0;
    load_close(&reader);
    if (*ends_early && !cut_before)
        *ends_early = -1;  // the file was cut while it was read: it is not, here
    return outcome;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < FUZZ_CONTROL_BYTES)
        return 0;
    const uint8_t* control = data;
    data += FUZZ_CONTROL_BYTES;
    size -= FUZZ_CONTROL_BYTES;
    const std::string input = g_folder + "/in." FUZZ_EXTENSION;
    FILE* f = fopen(input.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);

    ImageReader header{};
    const bool described = load_open(input.c_str(), &header) != 0;
    const bool large =
        described && (int64_t)header.info.width * header.info.height > FUZZ_FULL_PIXELS;
    load_close(&header);
    if (large) {
        ImageWindow window{};
        int ends_early = 0;
        std::string output;
        fuzz_clip(input.c_str(), CODECS[control[5] % CODEC_COUNT], control, &window, &ends_early,
                  &output);
        if (ends_early < 0)
            abort();
        unlink(output.c_str());
        unlink(input.c_str());
        return 0;
    }

    Image whole{};
    const int loaded = load_image(input.c_str(), &whole);
    if (!loaded && whole.allocated)
        abort();  // a failed load must not hold storage

    for (int i = 0; i < CODEC_COUNT; i++) {
        ImageWindow window{};
        int ends_early = 0;
        std::string output;
        const ClipOutcome outcome =
            fuzz_clip(input.c_str(), CODECS[i], control, &window, &ends_early, &output);
        if (ends_early < 0)
            abort();  // a file that holds its pixels, unchanged, reads them all
        if (loaded && outcome == CLIP_LOAD_FAILED)
            abort();  // whatever loads whole loads as a window
        if (loaded && outcome == CLIP_SAVED && CODECS[i] == &RAW_CODEC) {
            Image clip{};
            if (!load_image(output.c_str(), &clip) || !fuzz_same_pixels(whole, window, clip))
                abort();
            image_free(&clip);
        }
        unlink(output.c_str());
    }
    image_free(&whole);

    // What loads whole passes through too.
    ImageReader again{};
    if (load_open(input.c_str(), &again)) {
        const int passed = load_pass(&again);
        load_close(&again);
        if (loaded && !passed)
            abort();
    } else if (loaded) {
        abort();  // a picture that loads has a header that describes it
    }
    unlink(input.c_str());
    return 0;
}

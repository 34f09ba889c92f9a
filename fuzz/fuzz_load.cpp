// libFuzzer target: the bytes are written to a file in a RAM folder and
// loaded through load_image under a name with the target's extension; a
// picture that loads is clipped (at most 16 x 16, from its centre) and the
// clip is written by every format's writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "formats/format.h"
#include "image/image.h"

#ifndef FUZZ_EXTENSION
#error "FUZZ_EXTENSION must name the input format, e.g. \"bmp\""
#endif

static std::string g_folder;

struct Output {
    FileFormat format;
    const char* name;
};
static const Output k_outputs[] = {{FORMAT_BMP, "out.bmp"}, {FORMAT_PCX, "out.pcx"},
                                   {FORMAT_TIFF, "out.tif"}, {FORMAT_TGA, "out.tga"},
                                   {FORMAT_JPEG, "out.jpg"}, {FORMAT_RAW, "out.raw"}};

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/framsel-fuzz-XXXXXX";
    if (!mkdtemp(&templ[0]))
        abort();
    g_folder = templ;
    // The progress indicator would flood the fuzzer's output.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = g_folder + "/in." FUZZ_EXTENSION;
    FILE* f = fopen(input.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);

    Image loaded{};
    if (load_image(input.c_str(), &loaded, 0, 0)) {
        if (loaded.allocated != IMG_OK || loaded.valid != IMG_OK || loaded.width <= 0 ||
            loaded.height <= 0)
            abort();
        Image clipped{};
        const int w = loaded.width > 16 ? 16 : loaded.width;
        const int h = loaded.height > 16 ? 16 : loaded.height;
        if (image_copy_region(&clipped, loaded, (loaded.width - w) / 2,
                              (loaded.height - h) / 2, w, h)) {
            for (const Output& o : k_outputs) {
                const std::string out = g_folder + "/" + o.name;
                save_image_direct(o.format, out.c_str(), clipped);
                unlink(out.c_str());
            }
        }
        image_free(&clipped);
        image_free(&loaded);
    } else if (loaded.allocated) {
        abort();  // a failed load must not hold storage
    }
    unlink(input.c_str());
    return 0;
}

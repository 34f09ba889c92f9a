// Times the three phases of a clip (load, region copy, save) on one file,
// repeated, and prints the median of each with its throughput.
//   framsel_phases IN OUT WIDTH HEIGHT [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/progress.h"
#include "formats/format.h"
#include "image/image.h"

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

static double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char** argv)
{
    progress_install(progress_console);  // timed with the program's own output
    if (argc < 5) {
        fprintf(stderr, "usage: %s IN OUT WIDTH HEIGHT [REPEATS]\n", argv[0]);
        return 2;
    }
    const int w = atoi(argv[3]), h = atoi(argv[4]);
    const int repeats = argc > 5 ? atoi(argv[5]) : 5;
    std::vector<double> load_ms, clip_ms, save_ms;
    double in_mb = 0, out_mb = 0;
    for (int i = 0; i < repeats; i++) {
        Image loaded{}, clipped{};
        double t0 = now_ms();
        if (!load_image(argv[1], &loaded, 0, 0)) {
            fprintf(stderr, "cannot load %s\n", argv[1]);
            return 1;
        }
        double t1 = now_ms();
        const int x = (loaded.width - w) / 2, y = (loaded.height - h) / 2;
        if (!image_copy_region(&clipped, loaded, x, y, w, h)) {
            fprintf(stderr, "cannot clip\n");
            return 1;
        }
        double t2 = now_ms();
        if (!save_image(argv[2], clipped)) {
            fprintf(stderr, "cannot save %s\n", argv[2]);
            return 1;
        }
        double t3 = now_ms();
        const int planes = loaded.kind == IMG_RGB ? 3 : 1;
        in_mb = (double)loaded.width * loaded.height * planes / 1e6;
        out_mb = (double)w * h * planes / 1e6;
        load_ms.push_back(t1 - t0);
        clip_ms.push_back(t2 - t1);
        save_ms.push_back(t3 - t2);
        image_free(&clipped);
        image_free(&loaded);
    }
    // stdout carries the progress indicator; the figures go on stderr.
    fprintf(stderr, "load: %.1f ms, %.0f MB/s\n", median(load_ms), in_mb / median(load_ms) * 1e3);
    fprintf(stderr, "clip: %.1f ms, %.0f MB/s\n", median(clip_ms), out_mb / median(clip_ms) * 1e3);
    fprintf(stderr, "save: %.1f ms, %.0f MB/s\n", median(save_ms), out_mb / median(save_ms) * 1e3);
    return 0;
}

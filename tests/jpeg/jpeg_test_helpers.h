// Helpers shared by the JPEG tests: the independent decoder and a measure
// of how close lossy pixels come to their source.
#pragma once

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

// What djpeg, at its default settings, makes of a file.
struct Djpeg {
    bool ok = false;
    Pnm pnm;
    std::string err;  // its standard error
};

inline Djpeg djpeg(const std::string& path)
{
    Djpeg d;
    const RunResult r = run_shell("djpeg -pnm " + shell_quote(path));
    d.err = r.err;
    // Status 2 means it warned, and still decoded.
    d.ok = (r.status == 0 || r.status == 2) && parse_pnm(Bytes(r.out.begin(), r.out.end()), &d.pnm);
    return d;
}

// Peak signal-to-noise ratio in dB of `b` against `a` (equal sizes).
inline double psnr(const Bytes& a, const Bytes& b)
{
    EXPECT_EQ(a.size(), b.size());
    if (a.empty() || a.size() != b.size())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const double d = (double)a[i] - (double)b[i];
        sum += d * d;
    }
    if (sum == 0)
        return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * (double)a.size() / sum);
}

// The pixels of an image in the layout djpeg writes: interleaved RGB for
// colour and palette images, the plane itself for grey ones.
inline Bytes pnm_pixels_of(const Image& image)
{
    if (image.kind == IMG_GRAY)
        return Bytes(image.plane0, image.plane0 + (size_t)image.width * image.height);
    return image_to_rgb(image);
}

// What the PCX tests share: crafted files and the progress calls of one
// operation.
#pragma once

#include <vector>

#include "driver/progress.h"
#include "image/progress.h"
#include "tests/support/test_support.h"

// A PCX file: 128-byte header, the given encoded data, marker and palette.
inline Bytes make_pcx(int x_min, int y_min, int x_max, int y_max, int bytes_per_line,
                      const Bytes& data, unsigned char palette_byte = 0)
{
    Bytes b(128, 0);
    b[0] = 10;  // manufacturer
    b[1] = 5;   // version
    b[2] = 1;   // encoding
    b[3] = 8;   // bits per pixel
    auto put16 = [&b](int at, int v) {
        b[at] = (unsigned char)(v & 0xFF);
        b[at + 1] = (unsigned char)(v >> 8);
    };
    put16(4, x_min);
    put16(6, y_min);
    put16(8, x_max);
    put16(10, y_max);
    b[65] = 1;  // colour planes
    put16(66, bytes_per_line);
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(12);
    b.insert(b.end(), 768, palette_byte);
    return b;
}

// Records the progress calls from its making on, instead of showing them;
// the console indicator comes back with its end.
struct ProgressLog {
    ProgressLog()
    {
        calls().clear();
        progress_install([](int n) { calls().push_back(n); });
    }
    ~ProgressLog() { progress_install(progress_console); }
    // The calls so far, which it then forgets.
    std::vector<int> take()
    {
        std::vector<int> seen;
        seen.swap(calls());
        return seen;
    }
    static std::vector<int>& calls()
    {
        static std::vector<int> seen;
        return seen;
    }
};

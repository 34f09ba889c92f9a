// Byte-level helpers for the BMP tests: field access and a reference
// builder for the files the writers are expected to produce.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/test_support.h"

// A decoded netpbm image as interleaved RGB (grey expanded).
inline Bytes pnm_rgb(const Pnm& pnm)
{
    if (pnm.channels == 3)
        return pnm.pixels;
    Bytes rgb;
    for (unsigned char v : pnm.pixels)
        rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

// The pixels an independent decoder gave for a fixture, as interleaved RGB.
inline Bytes decoded_rgb(const std::string& pnm_fixture, int* width, int* height)
{
    Pnm pnm;
    if (!load_pnm(data_path(pnm_fixture), &pnm))
        return {};
    *width = pnm.width;
    *height = pnm.height;
    return pnm_rgb(pnm);
}

// A file in the writers' layout: 40-byte header, `table` (empty for 24-bit,
// 1024 bytes for 8-bit), rows bottom first with zero padding. `pixels` are
// the file's bytes per pixel (blue, green, red or one index), top row first.
inline Bytes reference_bmp(int bpp, int w, int h, const Bytes& table, const Bytes& pixels)
{
    const size_t row = (size_t)w * (bpp / 8), stride = (row + 3) / 4 * 4;
    const uint32_t offset = 54 + (uint32_t)table.size();
    const uint32_t data = (uint32_t)(stride * h);
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    set32(b, 2, offset + data);
    set32(b, 10, offset);
    set32(b, 14, 40);
    set32(b, 18, (uint32_t)w);
    set32(b, 22, (uint32_t)h);
    b[26] = 1;
    b[28] = (unsigned char)bpp;
    set32(b, 34, data);
    set32(b, 38, 2835);
    set32(b, 42, 2835);
    set32(b, 46, bpp == 8 ? 256 : 0);
    b.insert(b.end(), table.begin(), table.end());
    for (int y = h - 1; y >= 0; y--) {
        b.insert(b.end(), pixels.begin() + y * row, pixels.begin() + (y + 1) * row);
        b.insert(b.end(), stride - row, 0);
    }
    return b;
}

// Interleaved RGB to the blue, green, red order of 24-bit files.
inline Bytes rgb_to_bgr(Bytes p)
{
    for (size_t i = 0; i + 2 < p.size(); i += 3)
        std::swap(p[i], p[i + 2]);
    return p;
}

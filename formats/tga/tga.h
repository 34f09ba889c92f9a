// TGA: uncompressed 24-bit true colour. All multi-byte header fields are
// little-endian; pixels are stored blue, green, red with no row padding.
#pragma once

#include <cstdio>

#include "image/image.h"

constexpr int TGA_HEADER_BYTES = 18;
constexpr int TGA_COLORMAP_SPEC_BYTES = 5;  // first entry, length, entry size

constexpr int TGA_CMAP_NONE = 0;
constexpr int TGA_CMAP_PRESENT = 1;

constexpr int TGA_TYPE_TRUECOLOR = 2;  // uncompressed true colour
constexpr int TGA_DEPTH_24 = 24;
constexpr int TGA_BYTES_PER_PIXEL = 3;

// Image descriptor bits.
constexpr int TGA_DESC_RIGHT_FIRST = 0x10;  // each row stored right to left
constexpr int TGA_DESC_TOP_FIRST = 0x20;    // top row stored first

constexpr int TGA_MAX_SIDE = 65535;  // width and height are 16-bit fields

// Loads an uncompressed 24-bit true-colour file as IMG_RGB; every other
// image type and depth answers 0.
int tga_read(const char* name, Image* image);

// The header step: size, kind and whether the file holds all its pixels.
int tga_read_info(const char* name, ImageInfo* info);

// Reads `window` into `image`; the 0 x 0 window shows a whole read's
// progress and reads nothing. `ends_early`, when given, is set to whether
// the file held fewer of the window's bytes than the header describes (cut
// short before the read or during it); those pixels are 0.
int tga_read_window(const char* name, Image* image, ImageWindow window, int* ends_early = nullptr);

// Writes any kind to `file` as an uncompressed 24-bit file, top row first,
// as write_image (formats/format.h) describes.
int tga_write(FILE* file, Image image);

// Whether tga_write takes a picture of this size.
bool tga_write_accepts(Image image);

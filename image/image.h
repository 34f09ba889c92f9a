// The in-memory image: up to three byte planes and, for palette images,
// a 256-entry palette. Every codec reads into and writes from this record.
#pragma once

#include <cstdint>

constexpr int IMG_OK = 4095;       // success value of every fallible call
constexpr int IMG_RGB = 4095;      // three planes: red, green, blue
constexpr int IMG_INDEXED = 4096;  // one plane of indices and a palette
constexpr int IMG_GRAY = 4097;     // one grey plane

constexpr int IMG_PALETTE_BYTES = 768;  // 256 entries of red, green, blue

// Declare as `Image img{};` so that all nine fields start at zero.
struct Image {
    int allocated;            // IMG_OK while storage is held
    int valid;                // IMG_OK once the pixels are filled
    int kind;                 // IMG_RGB, IMG_INDEXED or IMG_GRAY
    int width;
    int height;
    unsigned char* plane0;    // red, palette index or grey
    unsigned char* plane1;    // green (IMG_RGB only)
    unsigned char* plane2;    // blue (IMG_RGB only)
    unsigned char* palette;   // IMG_PALETTE_BYTES (IMG_INDEXED only)
};

// A rectangle of a picture: its first column and row, and its size.
struct ImageWindow {
    int x;
    int y;
    int width;
    int height;
};

// A window of at least one pixel that lies wholly inside a picture of
// width x height.
bool image_window_inside(ImageWindow window, int width, int height);

// What a reader learns from a file's header before it reads any pixel.
struct ImageInfo {
    int width;       // the picture's size
    int height;
    int kind;        // the kind a read fills: IMG_RGB, IMG_INDEXED or IMG_GRAY
    int ends_early;  // nonzero: the file holds fewer pixel bytes than the header describes
    int more_pages;  // pictures the file holds after the one read (a TIFF's later pages)
    int decodes;     // nonzero: this file's pixels are decoded, work enough for a thread
                     // beside the writer, though its codec's other files are only copied
};

// Whether image_alloc takes this kind and size: sides above 0, a plane of
// at most INT32_MAX bytes, a known kind. It can still fail for want of
// memory.
bool image_size_fits(int width, int height, int kind);

// Obtains planes (and palette) for a kind and size. A record that already
// holds exactly that geometry is kept as it is, pixels and `valid` included.
// A size or kind image_size_fits refuses answers 0.
int image_alloc(Image* image, int width, int height, int kind);

// Width and height from 1 to the given maxima: what a writer's header
// fields can describe.
bool image_sides_fit(const Image& image, int max_width, int max_height);

// Releases whatever the record holds; `kind` keeps its last value.
void image_free(Image* image);

// A band: consecutive rows of a picture in an Image record whose planes
// hold only those rows, `height` of them. The readers fill bands and the
// writers take them, so that a clip never needs its whole size in memory.
// At most this many rows, and about this many bytes of planes, unless a
// single row is larger.
constexpr int IMAGE_BAND_ROWS = 64;
constexpr int64_t IMAGE_BAND_BYTES = (int64_t)1 << 20;

// The rows of a band of a `width`-wide picture of `kind`: at most
// IMAGE_BAND_ROWS and `height`, at least one, and no more than
// IMAGE_BAND_BYTES of planes when a row is smaller than that.
int image_band_rows(int width, int height, int kind);

// Rows `first` to `first + rows - 1` of a filled image as a band that
// shares its planes and palette; nothing is allocated.
Image image_band(Image image, int first, int rows);

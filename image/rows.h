// Conversions between one row of interleaved three-byte pixels, as most
// files store them, and one row of the image's planes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/fileio.h"
#include "image/image.h"

// Byte order of an interleaved pixel in a file.
enum PixelOrder { PIXEL_RGB, PIXEL_BGR };

// Splits `width` interleaved pixels of `src` into the red, green and blue
// plane rows.
void row_split3(const unsigned char* src, int width, PixelOrder order, unsigned char* red,
                unsigned char* green, unsigned char* blue);

// Widens pixels x to x + width - 1 of a row of `bits`-bit values (1, 2 or
// 4), packed from the high bit of each byte as BMP and TIFF store them, to
// one byte each.
void row_unpack_bits(const unsigned char* src, int bits, int x, int width, unsigned char* dst);

// Fills `dst` with the 3 x width bytes of image row `y`: the three planes of
// an IMG_RGB image, a grey level three times, or a palette index's colour.
void row_interleave3(const Image& image, int y, PixelOrder order, unsigned char* dst);

// The pixel data of a file that stores rows of three interleaved bytes a
// pixel, top row first, with no padding (a TGA or a TIFF strip as written),
// written a band at a time after its header. Declare as
// `RowsWriter writer;` and start it with rows_writer_begin.
struct RowsWriter {
    FILE* file;      // not owned
    int64_t height;  // rows of the picture
    PixelOrder order;
    FileRows buffer;  // a band's rows as stored
    int64_t rows;     // rows written
    bool writing;     // no write has failed
};

void rows_writer_begin(RowsWriter* writer, FILE* file, int64_t height, PixelOrder order);

// Writes the band, the next rows of the picture, interleaved into one
// buffer and with one call, with a progress call a row. A failed write
// answers 0, and so does every later call.
int rows_writer_put(RowsWriter* writer, Image band);

// Flushes the stream and shows idle; IMG_OK when `ok`, every row was
// written and the flush found no error. Releases the buffer.
int rows_writer_end(RowsWriter* writer, int ok);

// Raw planes format: headerless byte planes (red, green, blue, or one grey
// plane), each width x height bytes, then a trailer of width and height as
// little-endian 16-bit values. The plane count is not stored: a reader
// infers it from how many bytes lie ahead of the trailer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/codec.h"
#include "image/fileio.h"
#include "image/image.h"

constexpr int RAW_TRAILER_BYTES = 4;
constexpr int RAW_MAX_SIDE = 65535;

// A file written a band at a time. Declare as `RawWriter writer;`.
struct RawWriter {
    FILE* file;  // not owned
    Image shape;  // the picture's kind, size and palette
    int planes;
    int64_t base;     // where the stream stood when the file began
    FileRows buffer;  // a palette band's channel
    int64_t rows;     // rows written, of every plane when the planes come in turn
    bool placed;      // a band was written at its offsets
    bool writing;     // no write has failed
    bool in_turn;     // each band comes once per plane, plane after plane
};

// Starts a file of shape's size and kind (one grey plane for IMG_GRAY,
// three otherwise); writes nothing and shows no progress. Refuses what
// raw_write_accepts refuses. With `planes_in_turn` the bands come once for
// each plane, the whole picture top band first for the first plane, then
// again for the next, so that the file goes on any stream.
int raw_sink_open(FILE* file, Image shape, bool planes_in_turn, RawWriter* writer);

// Writes the picture's rows `first` to `first + band.height - 1`: with the
// planes in turn, of the plane being written, in turn; else of every plane,
// a band of the whole picture in turn on any stream, any other at its
// offsets, which needs a regular file. A failed write answers 0, and so
// does every later call.
int raw_sink_rows(RawWriter* writer, int first, Image band);

// Writes the trailer after the planes and flushes; IMG_OK when `ok`, every
// row was written and the flush found no error.
int raw_sink_close(RawWriter* writer, int ok);

// Whether the writer that the image's kind selects (grey for IMG_GRAY,
// three planes otherwise) takes a picture of its kind and size.
bool raw_write_accepts(Image image);

// An open file whose size and plane count are known.
struct RawReader {
    FILE* file;  // not owned
    int64_t file_bytes;
    int width;
    int height;
    int planes;        // 3 or 1
    bool sizes_given;  // width and height came from the caller, not the trailer
};

// The header step of a raw read: the size (from the trailer, or as given
// when width and height are both > 0) and the plane count, colour when the
// file holds enough bytes for three planes and grey otherwise. A raw file
// always holds the planes it is read with; one cut while its planes are
// read fails to load.
int raw_open(FILE* file, RawReader* reader, ImageInfo* info, int width, int height);

// A window read a band at a time.
struct RawRows {
    RawReader reader;
    ImageWindow window;
    bool whole;  // every read so far got all its bytes
    bool busy;   // the read's busy text has been shown
};

// Starts a read of `window`, which must lie in the picture.
int raw_rows_begin(const RawReader& reader, ImageWindow window, RawRows* rows);

// Reads the window's rows `first` to `first + band.height - 1` of every
// plane into the band, in any order and as often as asked; shows no
// progress. A read that comes up short fails, and so does every later one.
int raw_rows(RawRows* rows, int first, Image band);

// Shows busy, the read's progress while its bands come: it measures
// nothing.
void raw_rows_shown(RawRows* rows);

// Shows the rest of a read's progress; IMG_OK when every read got all its
// bytes.
int raw_rows_end(RawRows* rows);

// Shows a whole read's progress and reads nothing.
void raw_pass(const RawReader& reader);

// The row of the table of formats (formats/codec.h).
extern const Codec RAW_CODEC;

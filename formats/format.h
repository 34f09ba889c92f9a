// Format selection: the only place that knows the file-name extensions and
// which codec each selects. Any other name is a raw planes file.
#pragma once

#include <cstdio>

#include "formats/bmp/bmp.h"
#include "formats/pcx/pcx.h"
#include "formats/raw/raw.h"
#include "formats/tga/tga.h"
#include "formats/tiff/tiff.h"
#include "image/image.h"

// A JPEG file's APP1 and APP2 markers (formats/jpeg/jpeg.h): what a load
// of a JPEG keeps of its metadata for a JPEG save.
struct JpegMarkers;
struct JpegReader;
struct JpegWriter;
// What an output's name stands for (save/target.h).
struct SaveTarget;

enum FileFormat { FORMAT_RAW, FORMAT_BMP, FORMAT_PCX, FORMAT_TIFF, FORMAT_TGA, FORMAT_JPEG };

// One row per format: the extensions that select it, upper-case, the first
// the one its files are given; an unused place is null. Raw's row names the
// extension its files are given, but any name that no other row claims is
// raw too.
struct FormatExtensions {
    FileFormat format;
    const char* extensions[2];
};
extern const FormatExtensions FORMAT_EXTENSIONS[];
extern const int FORMAT_COUNT;

// The format that a name's extension selects: the text after the last dot
// among the final five characters, compared upper-cased with the table's
// extensions.
FileFormat format_of(const char* name);

// One read of one file: the file, opened once, and what its codec's
// header step found, from load_open to load_close. Declare as
// `ImageReader reader{};`.
struct ImageReader {
    FILE* file;  // owned
    FileFormat format;
    ImageInfo info;
    // The codec's own record: the one of `format` is in use.
    BmpReader bmp;
    PcxReader pcx;
    TiffReader tiff;
    TgaReader tga;
    RawReader raw;
    JpegReader* jpeg;
    // A window read a band at a time, between load_rows_begin and
    // load_rows_end.
    BmpRows bmp_rows;
    TiffRows tiff_rows;
    TgaRows tga_rows;
    RawRows raw_rows;
    PcxRows pcx_rows;
};

// The header step of a load by the name's extension: opens the file and
// answers the picture's size and kind in `reader->info`, with every
// refusal the reader makes before it reads a pixel. width and height are
// for the raw reader only: 0 or less takes the size from the file's
// trailer. A name that is not a regular file (after links) answers 0
// before anything is opened. `markers`, when given, starts empty and
// receives a JPEG file's APP1 and APP2 markers; other formats leave it
// empty. On failure nothing stays open or allocated but `markers`.
int load_open(const char* name, ImageReader* reader, int width, int height,
              JpegMarkers* markers = nullptr);

// As load_open, with the codec of `format` whatever the name.
int load_open_as(FileFormat format, const char* name, ImageReader* reader, int width, int height,
                 JpegMarkers* markers = nullptr);

// Reads `window` of the picture into `image`, allocated to the window's
// size: the pixels, progress calls and warnings are those of load_image
// for that rectangle. A window not wholly inside the picture answers 0.
// `ends_early`, when given, is set to whether a BMP, TGA or TIFF file held
// fewer of the window's bytes than its header describes, those pixels then
// being black: a file cut short after the header step (or before it, where
// the window reaches the missing part). A raw file cut while its planes are
// read answers 0. A reader takes one window read or one pass.
int load_read_window(ImageReader* reader, Image* image, ImageWindow window,
                     int* ends_early = nullptr);

// For a run that ends before it needs pixels: reads nothing and keeps
// nothing but shows the progress of a whole load, decoding a compressed
// file through (a file that fails to decode answers 0 as load_image would).
int load_pass(ImageReader* reader);

// A window read a band at a time: load_rows_begin, then load_rows for each
// band, then load_rows_end, which shows the rest of the read's progress,
// sets `ends_early` as load_read_window does and releases what the read
// holds. The pixels, progress calls and warnings in all are those of
// load_read_window for the window. A reader takes one such read.
// `palette` receives an IMG_INDEXED file's palette before the first row.
int load_rows_begin(ImageReader* reader, ImageWindow window, unsigned char* palette);

// Whether the format's rows can be read in any order and more than once
// (they lie at offsets known from the header); the others come from the
// top row down, each once.
bool load_rows_any_order(FileFormat format);

// Reads the window's rows `first` to `first + band.height - 1` into the
// band (of the window's width and the file's kind); a top-down format
// takes them in order only.
int load_rows(ImageReader* reader, int first, Image band);

int load_rows_end(ImageReader* reader, int* ends_early);

// Closes the file and releases the codec's record; a closed reader is left
// so.
void load_close(ImageReader* reader);

// A whole load, open to close: by the name's extension, or with the codec
// of `format`.
int load_image(const char* name, Image* image, int width, int height);
int load_image_as(FileFormat format, const char* name, Image* image, int width = 0, int height = 0);

// Saves by the name's extension (and, for BMP and raw, by the image's kind).
// A regular file is written to a temporary file beside it and renamed over
// the name only once the writer has succeeded, so a failed save leaves an
// existing file exactly as it was (save/safe_save.h). A picture the format
// refuses (its kind, or a size its header cannot hold) opens nothing.
// `markers` are written into a JPEG file and ignored by every other format.
int save_image(const char* name, Image image, const JpegMarkers* markers = nullptr);
// The same with the writer of `format`, to the output `target` stands for
// (save/target.h), which the save takes over when it starts.
int save_image_as(FileFormat format, SaveTarget* target, Image image,
                  const JpegMarkers* markers = nullptr);

// One write of one picture a band at a time, from save_rows_open to
// save_rows_close. Declare as `ImageWriter writer{};`.
struct ImageWriter {
    FileFormat format;
    BmpWriter bmp;
    TgaWriter tga;
    TiffWriter tiff;
    RawWriter raw;
    PcxWriter pcx;
    JpegWriter* jpeg;
};

// The order a writer takes bands in: from the top band down, from the
// bottom band up, or any (at their offsets in a regular file; a band of
// the whole picture goes on any stream).
enum RowOrder { ROWS_TOP_DOWN, ROWS_BOTTOM_UP, ROWS_ANY };

// The order the writer of `format` takes bands in, in turn on any stream.
RowOrder save_rows_order(FileFormat format);

// Whether the format's writer takes a picture of shape's kind and size.
bool save_accepts(FileFormat format, Image shape);

// Whether the writer needs the colours of the whole picture counted before
// its first row: a colour picture saved as PCX, reduced to a palette.
bool save_rows_counted(FileFormat format, int kind);

// Starts a file of `shape` (kind, size, and palette for IMG_INDEXED; no
// planes) on `file`. Refuses what save_accepts refuses. `markers` go into
// a JPEG file; `counts`, for a writer save_rows_counted names, are the
// colours of the whole picture.
int save_rows_open(FileFormat format, FILE* file, Image shape, const JpegMarkers* markers,
                   const QuantizeCounts* counts, ImageWriter* writer);

// Writes the picture's rows `first` to `first + band.height - 1`, in an
// order the writer takes; a failed write answers 0, and so does every
// later call.
int save_rows(ImageWriter* writer, int first, Image band);

// Ends the file: IMG_OK only when `ok`, every row was written and the
// stream reported no error. Releases what the writer holds.
int save_rows_close(ImageWriter* writer, int ok);

// Writes `image` to `file` with the writer that `format` (and, for BMP and
// raw, the image's kind) selects. Every writer works alike:
// - it writes from the stream's position on and never closes the stream,
//   which belongs to whoever opened it: the save closes it and checks that
//   close;
// - it refuses an unfilled image, and one its format cannot hold, before it
//   writes anything or shows any progress;
// - at its end it flushes the stream and answers IMG_OK only when the
//   stream reports no error, so a write that fails, at once or when its
//   buffer is flushed, answers 0;
// - its writes failing changes nothing in how it ends its progress: every
//   writer but JPEG's shows idle once it is done, failed or not; the JPEG
//   writer makes no call after its rows, and a failure that the library
//   meets mid-way leaves the indicator where it was.
int write_image(FileFormat format, FILE* file, Image image, const JpegMarkers* markers = nullptr);

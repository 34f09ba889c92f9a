// JPEG through libjpeg: colour and greyscale files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/codec.h"
#include "image/image.h"

// The library's limit on either side of an image it encodes or decodes.
constexpr int JPEG_MAX_SIDE = 65500;

// The most memory a decoder may hold, unless its share of the physical
// memory, or of the process's own limits on its address space and data, is
// less (formats/jpeg/jpeg_read.cpp). A file of several scans (progressive,
// or a scan per component) keeps the coefficients of the whole picture
// from the start of its decode, 128 bytes per 8 x 8 block of every
// component; a file that would need more is refused before any of it is
// obtained.
constexpr int64_t JPEG_MEMORY_LIMIT = (int64_t)2 << 30;

// Components of the two layouts read and written: colour and greyscale.
constexpr int JPEG_COLOR_COMPONENTS = 3;
constexpr int JPEG_GRAY_COMPONENTS = 1;

// The quality a clip saved as JPEG is written at unless the run asks for
// another, from JPEG_MIN_SAVE_QUALITY to JPEG_MAX_SAVE_QUALITY.
constexpr int JPEG_SAVE_QUALITY = 75;
constexpr int JPEG_MIN_SAVE_QUALITY = 1;
constexpr int JPEG_MAX_SAVE_QUALITY = 100;

// The APP1 (Exif, XMP), APP2 (ICC profile, in chunks), APP13 (IPTC) and
// comment markers of a file, in file order: what a JPEG written from its
// pixels carries over.
struct JpegMarker {
    int code;                   // JPEG_APP0 + 1, + 2, + 13 or JPEG_COM
    unsigned int length;        // bytes of payload, after the length field
    const unsigned char* data;  // the payload
};
// Declare as `JpegMarkers markers{};`. The records and their payloads sit in
// one malloc'd block, released by jpg_markers_free.
struct JpegMarkers {
    JpegMarker* list;
    int count;
};

// Releases the block and empties the record; an empty record is left so.
void jpg_markers_free(JpegMarkers* markers);

// One read of a file: the decoder from the header step to the end of its
// decode, with its own error trap.
struct JpegReader;

// The header step on `file`, read from its start: size and kind, a
// three-component colour file reading as IMG_RGB and a one-component
// greyscale file as IMG_GRAY; every other layout (CMYK, YCCK) is refused
// before any image storage is obtained. The header's warnings are printed
// here. ends_early is always 0: the library warns itself. `markers`, when
// given, starts empty and receives the file's kept markers; a
// failure leaves it empty. The second decoder of a window read reads the
// same file by position, through its descriptor; `file` must outlive the
// reader.
int jpg_open(FILE* file, JpegReader** reader, ImageInfo* info, JpegMarkers* markers = nullptr);

// The window read a band at a time (image/image.h describes bands), all
// from one thread: jpg_rows_begin, jpg_rows for each band from the top of
// the window down, then jpg_rows_end once, whatever the calls before it
// answered. Pixels, progress calls and library warnings are exactly those
// of a whole read. A window that leaves rows below it in a single-scan file
// has a second decoder, the check, in a thread, read the rest of the data
// for the warnings, beside the decode across the calls.
//
// Starts the decode of `window`: the check for the rows below, the crop and
// the rows above the window. A window not wholly inside the picture answers
// 0 before decoding.
int jpg_rows_begin(JpegReader* reader, ImageWindow window);
// Decodes the next band.height rows of the window into the band's planes
// (band.width the window's width, band.kind the file's kind). A band past
// the window's last row answers 0.
int jpg_rows(JpegReader* reader, Image band);
// The rows below the window, the end of the decode and the check joined.
// IMG_OK only when the whole decode, every row of the window given, and the
// check succeeded. Once a call has failed, later ones answer 0 without
// decoding; the check is still joined here, or else by jpg_close.
int jpg_rows_end(JpegReader* reader);

// Decodes the whole stream and keeps nothing, with a whole read's progress
// and warnings: the check that a file decodes, for a run that ends before
// it needs pixels.
int jpg_pass(JpegReader* reader);

// Releases the decoder; a null reader is left so. A reader takes one
// window read or one pass, then is closed.
void jpg_close(JpegReader* reader);

// One encode a band at a time (image/image.h describes bands): the codec
// object, its own error trap and its row buffers. The calls of one encode
// may come from another thread than its open, one at a time.
struct JpegWriter;

// Starts the encode of a shape.width x shape.height picture of shape.kind
// (IMG_INDEXED bands expanded through shape.palette, which must last until
// the close) as jpg_write does, up to the markers, with the same refusals;
// shape's planes and `valid` are not looked at. Shows no progress.
int jpg_sink_open(FILE* file, Image shape, int quality, const JpegMarkers* markers,
                  JpegWriter** writer);

// Encodes the band's rows, the next ones of the picture, with jpg_write's
// progress call for each row. A band past the picture's last row answers
// 0; once a call has failed, later ones answer 0, and so do calls on a
// null writer.
int jpg_sink_rows(JpegWriter* writer, Image band);

// When `ok` is nonzero and every row was given, ends the data and flushes
// the stream. Releases the writer on every path; IMG_OK only when the
// whole picture reached the stream. A null writer answers 0.
int jpg_sink_close(JpegWriter* writer, int ok);

// Whether jpg_write takes a picture of this size.
bool jpg_write_accepts(Image image);

// The row of the table of formats (formats/codec.h).
extern const Codec JPEG_CODEC;

// Format selection: the only place that knows the file-name extensions and
// which codec each selects. Any other name is a raw planes file. Past the
// choice of a codec, the program reads and writes every format alike,
// through the codec's row (formats/codec.h).
#pragma once

#include <cstdio>

#include "formats/codec.h"
#include "image/image.h"

// The table of formats, a row a codec; the raw row is last.
extern const Codec* const CODECS[];
extern const int CODEC_COUNT;
extern const Codec RAW_CODEC;

// The codec that a name's extension selects: the text after the last dot
// among the final five characters, compared upper-cased with the rows'
// extensions; raw for any other name.
const Codec* format_of(const char* name);

// The extension, upper case, of a name that ends as a common image format
// does that no codec reads or writes (PNG, GIF, WebP, ...), or null.
const char* format_refused(const char* name);

// One read of one file: the file, opened once, and what its codec's
// header step found, from load_open to load_close. Declare as
// `ImageReader reader{};`.
struct ImageReader {
    FILE* file;  // owned
    const Codec* codec;
    ImageInfo info;
    CodecState* state;  // the codec's, from its header step to load_close
};

// The header step of a load by the name's extension: opens the file and
// answers the picture's size and kind in `reader->info`, with every
// refusal the reader makes before it reads a pixel (codec.h tells what
// `options` carry). A name that is not a regular file (after links)
// answers 0 before anything is opened. On failure nothing stays open or
// allocated but what `options.markers` received.
int load_open(const char* name, ImageReader* reader, const ReadOptions& options = {});

// As load_open, with `codec` whatever the name.
int load_open_as(const Codec* codec, const char* name, ImageReader* reader,
                 const ReadOptions& options = {});

// For a run that ends before it needs pixels: reads nothing and keeps
// nothing but shows the progress of a whole load, decoding a compressed
// file through (a file that fails to decode answers 0).
int load_pass(ImageReader* reader);

// A window read a band at a time: load_rows_begin, then load_rows for each
// band, then load_rows_end, which shows the rest of the read's progress,
// sets `ends_early` to whether a file held fewer of the window's bytes than
// its header describes (those pixels then zero bytes: black, or palette
// entry 0; a file cut short after the header step, or before it where the
// window reaches the missing part), and releases what the read holds. A whole read is one band as tall
// as the window. A reader takes one such read or one pass.
// `palette` receives an IMG_INDEXED file's palette before the first row.
int load_rows_begin(ImageReader* reader, ImageWindow window, unsigned char* palette);

// Reads the window's rows `first` to `first + band.height - 1` into the
// band (of the window's width and the file's kind); a reader whose rows do
// not come in any order takes them from the top down only.
int load_rows(ImageReader* reader, int first, Image band);

// Shows the read's progress as far as `done` of the `total` parts of work
// the caller has for it (rows read, over every pass), so that the texts
// move as the bands come; without such calls load_rows_end shows them all.
// The texts themselves, and their order, are the same either way.
void load_rows_shown(ImageReader* reader, int64_t done, int64_t total);

int load_rows_end(ImageReader* reader, int* ends_early);

// Closes the file and releases the codec's state; a closed reader is left
// so.
void load_close(ImageReader* reader);

// Whether `codec`'s writer needs the colours of the whole picture counted
// before its first row: a colour picture reduced to a palette.
bool save_rows_counted(const Codec* codec, int kind);

// How many times a writer given the planes in turn takes each band: once
// for each plane of its file (one for IMG_GRAY, three for the other kinds).
// Every other writer takes each band once.
int save_rows_passes(const Codec* codec, int kind);

// One write of one picture a band at a time, from save_rows_open to
// save_rows_close. Declare as `ImageWriter writer{};`.
struct ImageWriter {
    FILE* file;  // not owned: the save closes it and checks that close
    const Codec* codec;
    ImageInfo info;  // the picture's size and kind
    CodecState* state;
};

// Starts a file of `shape` (kind, size, and palette for IMG_INDEXED; no
// planes) on `file`, from where the stream stands. Refuses what the codec's
// `accepts` refuses, writing nothing and showing no progress.
int save_rows_open(const Codec* codec, FILE* file, Image shape, const WriteOptions& options,
                   ImageWriter* writer);

// Writes the picture's rows `first` to `first + band.height - 1`, in the
// order the codec takes them; a failed write answers 0, and so does every
// later call.
int save_rows(ImageWriter* writer, int first, Image band);

// Ends the file: IMG_OK only when `ok`, every row was written and the
// stream reported no error. Releases what the writer holds; the stream
// stays open. Every writer but JPEG's shows idle once it is done, failed
// or not; the JPEG writer makes no call after its rows.
int save_rows_close(ImageWriter* writer, int ok);

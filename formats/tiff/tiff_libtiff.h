// TIFF through libtiff: the variants the reader by hand (tiff.h) refuses
// on compression, layout, kind or depth. Kept apart from tiff.h, whose
// names of the format's constants libtiff's headers also use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/buffer.h"
#include "image/image.h"
#include "image/reason.h"

struct tiff;
using TIFF = struct tiff;

// Whether a refusal of tiff_open, by its reason, is one of a variant the
// reader by hand does not read (compression, tiles, planes, grey, palette,
// alpha, depths, BigTIFF) rather than of a damaged file: such files go to
// the libtiff reader.
bool tiff_lib_takes(ReasonCode code, int64_t value);

// Where the libtiff reader keeps the first message the library gives
// about a file, to quote in its reason.
struct TiffLibMessage {
    char text[200];
    bool kept;
    bool error;  // the text is an error's, not a warning's
};

// A file opened through libtiff, its first directory read and checked.
struct TiffLibReader {
    FILE* file;  // not owned
    TIFF* tif;   // owned: tiff_lib_close
    TiffLibMessage message;
    int64_t file_bytes;  // the file's length when opened
    int width;
    int height;
    int kind;              // IMG_RGB, IMG_GRAY or IMG_INDEXED
    unsigned bits;         // 1, 2, 4 or 8
    unsigned samples;      // samples a pixel as decoded: colour (or grey or index) and alpha
    bool alpha;            // the last sample is alpha
    bool separate;         // planar configuration 2: one plane of strips or tiles a sample
    bool invert;           // WhiteIsZero grey
    bool tiled;
    bool whole_strips;     // strips decoded whole; else a row at a time
    uint32_t block_width;  // a tile's width, or the picture's
    uint32_t block_rows;   // a tile's or a strip's rows
    unsigned char palette[IMG_PALETTE_BYTES];
};

// The header step through libtiff, on `file` read from its start by
// position, the file not reopened. Refuses, with a reason, what the image
// model cannot hold (16-bit and floating-point samples, CMYK, more than
// one extra sample).
int tiff_lib_open(FILE* file, TiffLibReader* reader, ImageInfo* info);

// Decoders beside a read's own, each with a libtiff handle of its own on
// the same file, that decode strips or tiles side by side.
struct TiffLibLanes;
struct TiffLibLanesFree {
    void operator()(TiffLibLanes* lanes) const;
};
using TiffLibLanesPtr = std::unique_ptr<TiffLibLanes, TiffLibLanesFree>;

// A window read a band at a time: a chunk of decoded rows held, a strip or
// a row of tiles, or one row of each plane. Declare as `TiffLibRows rows{};`.
struct TiffLibRows {
    TiffLibReader* reader;  // not owned
    ImageWindow window;
    BufferPtr chunk;
    size_t plane_bytes;    // one plane's part of the chunk
    size_t pitch;          // a chunk row of one plane
    uint32_t chunk_x;      // the picture's column at the chunk's first
    int64_t chunk_first;   // the picture's row at the chunk's first; -1: none held
    int64_t chunk_rows;
    BufferPtr tile;        // one tile, decoded
    int64_t failed_strip;  // a strip read a row at a time whose data ran out; -1: none
    bool undecoded;        // a strip or tile could not be decoded (its pixels are 0)
    int64_t shown;
    TiffLibLanesPtr lanes;  // once made; none where they would not pay
    bool lanes_tried;
    // The window's rows of a strip decoded a row at a time, held once a
    // read asks for a row above the one libtiff stands at (a bottom-up
    // writer's order), so that the strip is decoded from its start once.
    BufferPtr held;
    size_t held_plane_bytes;
    int64_t held_first;
    int64_t held_rows;
};

// Starts a read of `window`, which must lie in the picture; fills the
// palette of an IMG_INDEXED file. A file with alpha has the window's alpha
// read here: alpha that is not all opaque refuses the read before a row is
// given.
int tiff_lib_rows_begin(TiffLibReader* reader, ImageWindow window, unsigned char* palette,
                        TiffLibRows* rows);

// Reads the window's rows `first` to `first + band.height - 1` into the
// band, in any order and as often as asked; shows no progress. Never
// fails: pixels of strips or tiles that cannot be decoded are 0.
int tiff_lib_rows(TiffLibRows* rows, int first, Image band);

// Progress, the end of a read and a pass as the reader by hand has them
// (tiff.h): the texts of a whole read in file order. `ends_early` is set
// when pixels could not be decoded and the file is now shorter than when
// it was opened; a strip past the end of the file is said by the header
// step.
void tiff_lib_rows_shown(TiffLibRows* rows, int64_t done, int64_t total);
void tiff_lib_rows_end(TiffLibRows* rows, int* ends_early);
void tiff_lib_pass(const TiffLibReader& reader);

// Closes the libtiff handle; the file stays open.
void tiff_lib_close(TiffLibReader* reader);

// The message a REASON_TIFF_LIBRARY refusal quotes, this thread's last.
const char* tiff_lib_reason_message();


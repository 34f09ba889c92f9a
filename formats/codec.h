// The face every codec shows the rest of the program: one row of the table
// of formats (formats/format.cpp), naming its extensions, what it can do and
// its functions. A codec folder exports one such row and nothing else that
// the program needs; the callers ask the row, never which format it is.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/image.h"

struct JpegMarkers;
struct QuantizeCounts;

// A codec's own record of one read or one write, which only its functions
// look into.
struct CodecState;

// The order a writer takes bands in, in turn on any stream: from the top
// band down, from the bottom band up, or plane after plane. A writer of
// planes is given each band once for each plane of its file, from the top
// band down every time, when the options ask for planes in turn; else each
// band goes to its place in every plane, at offsets in a regular file, and
// a band of the whole picture goes on any stream.
enum RowOrder { ROWS_TOP_DOWN, ROWS_BOTTOM_UP, ROWS_PLANES };

// What a header step is told beyond the file.
struct ReadOptions {
    // The raw format's size: 0 or less takes it from the file's trailer.
    int width;
    int height;
    // When given, starts empty and receives a JPEG file's metadata markers
    // (formats/jpeg/jpeg.h); other formats leave it empty.
    JpegMarkers* markers;
};

// What a writer is told beyond the picture's shape.
struct WriteOptions {
    const JpegMarkers* markers;    // written into a JPEG file
    const QuantizeCounts* counts;  // the whole picture's colours, where the row counts them
    int quality;                   // a JPEG file's, 0 to 100
    bool planes_in_turn;           // a writer of planes gets the bands once per plane
};

struct Codec {
    const char* name;           // lower case: names its folders
    const char* extensions[4];  // upper case, the first the one its files are given; unused null

    // Capabilities.
    bool rows_any_order;    // rows are read in any order and more than once (at known offsets)
    bool reads_fail_late;   // a read can fail after it has given rows
    RowOrder rows_written;  // the order the writer takes bands in, on any stream
    bool counts_colours;    // a colour picture's colours are counted before the first row
    bool computes;          // decoding or encoding: worth a thread beside the other side
    bool keeps_markers;     // the writer carries over the markers a JPEG read keeps

    // Reading. `open` is the header step on a file read from its start: the
    // picture's size and kind in `info`, with every refusal made before a
    // pixel is read; on failure it holds nothing. `rows_begin` starts a read
    // of a window inside the picture (an IMG_INDEXED file's palette into
    // `palette`, IMG_PALETTE_BYTES); `rows` fills a band with the window's
    // rows from `first` on (a reader whose rows come top-down takes them in
    // turn only); `rows_shown`, where the row has it, shows the read's
    // progress as far as `done` of its `total` parts of work have come, for
    // a reader whose texts are those of a whole read whatever rows its
    // window takes (null where the texts follow the decoding as it goes);
    // `rows_end` shows the rest of the read's progress and says
    // whether the file held fewer of the window's bytes than its header
    // describes. `pass` is the read of a run that needs no pixels: the
    // progress of a whole read, decoding a compressed file through. A state
    // takes one read or one pass, then `close`.
    int (*open)(FILE* file, const ReadOptions& options, CodecState** state, ImageInfo* info);
    int (*rows_begin)(CodecState* state, ImageWindow window, unsigned char* palette);
    int (*rows)(CodecState* state, int first, Image band);
    void (*rows_shown)(CodecState* state, int64_t done, int64_t total);
    int (*rows_end)(CodecState* state, int* ends_early);
    int (*pass)(CodecState* state);
    void (*close)(CodecState* state);

    // Writing. `accepts` tells, before anything is opened, whether the
    // writer takes a picture of shape's kind and size. `sink_open` starts a
    // file of `shape` (kind, size, and palette for IMG_INDEXED; no planes) on
    // `file` from where it stands; `sink_rows` writes the picture's rows from
    // `first` on, in the order the row names (a failed write answers 0, and
    // so does every later call); `sink_close` ends the file, IMG_OK only when
    // `ok`, every row was written and the stream reported no error, and
    // releases the state on every path. The stream stays open.
    bool (*accepts)(Image shape);
    int (*sink_open)(FILE* file, Image shape, const WriteOptions& options, CodecState** state);
    int (*sink_rows)(CodecState* state, int first, Image band);
    int (*sink_close)(CodecState* state, int ok);
};

// A codec's own record behind the opaque state.
template <typename T> T* codec_state(CodecState* state)
{
    return reinterpret_cast<T*>(state);
}

template <typename T> CodecState* codec_state_of(T* record)
{
    return reinterpret_cast<CodecState*>(record);
}

// The TIFF row of the table of formats.
#include <new>

#include "formats/codec.h"
#include "formats/rows_sink.h"
#include "formats/tiff/tiff.h"

namespace {

struct TiffRead {
    TiffReader reader;
    TiffRows rows;
};

}  // namespace

static int tiff_codec_open(FILE* file, const ReadOptions&, CodecState** state, ImageInfo* info)
{
    TiffRead* const read = new (std::nothrow) TiffRead{};
    if (!read || !tiff_open(file, &read->reader, info)) {
        delete read;
        return 0;
    }
    *state = codec_state_of(read);
    return IMG_OK;
}

static int tiff_codec_rows_begin(CodecState* state, ImageWindow window, unsigned char*)
{
    TiffRead* const read = codec_state<TiffRead>(state);
    return tiff_rows_begin(read->reader, window, &read->rows);
}

static int tiff_codec_rows(CodecState* state, int first, Image band)
{
    return tiff_rows(&codec_state<TiffRead>(state)->rows, first, band);
}

static int tiff_codec_rows_end(CodecState* state, int* ends_early)
{
    tiff_rows_end(&codec_state<TiffRead>(state)->rows, ends_early);
    return IMG_OK;
}

static int tiff_codec_pass(CodecState* state)
{
    tiff_pass(codec_state<TiffRead>(state)->reader);
    return IMG_OK;
}

static void tiff_codec_close(CodecState* state)
{
    TiffRead* const read = codec_state<TiffRead>(state);
    file_rows_free(&read->rows.buffer);
    delete read;
}

static int tiff_codec_sink_open(FILE* file, Image shape, const WriteOptions&, CodecState** state)
{
    return rows_sink_open(tiff_sink_open, file, shape, state);
}

// Rows of uncompressed strips lie at offsets the directory gives; the file
// is written top row first, in one strip.
const Codec TIFF_CODEC = {
    .name = "tiff",
    .extensions = {"TIF", nullptr},
    .rows_any_order = true,
    .reads_fail_late = false,
    .rows_written = ROWS_TOP_DOWN,
    .counts_colours = false,
    .computes = false,
    .keeps_markers = false,
    .open = tiff_codec_open,
    .rows_begin = tiff_codec_rows_begin,
    .rows = tiff_codec_rows,
    .rows_end = tiff_codec_rows_end,
    .pass = tiff_codec_pass,
    .close = tiff_codec_close,
    .accepts = tiff_write_accepts,
    .sink_open = tiff_codec_sink_open,
    .sink_rows = rows_sink_rows,
    .sink_close = rows_sink_close,
};

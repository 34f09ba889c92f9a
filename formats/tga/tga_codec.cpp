// The TGA row of the table of formats.
#include <new>

#include "formats/codec.h"
#include "formats/rows_sink.h"
#include "formats/tga/tga.h"

namespace {

struct TgaRead {
    TgaReader reader;
    TgaRows rows;
};

}  // namespace

static int tga_codec_open(FILE* file, const ReadOptions&, CodecState** state, ImageInfo* info)
{
    TgaRead* const read = new (std::nothrow) TgaRead{};
    if (!read || !tga_open(file, &read->reader, info)) {
        delete read;
        return 0;
    }
    *state = codec_state_of(read);
    return IMG_OK;
}

static int tga_codec_rows_begin(CodecState* state, ImageWindow window, unsigned char*)
{
    TgaRead* const read = codec_state<TgaRead>(state);
    return tga_rows_begin(read->reader, window, &read->rows);
}

static int tga_codec_rows(CodecState* state, int first, Image band)
{
    return tga_rows(&codec_state<TgaRead>(state)->rows, first, band);
}

static int tga_codec_rows_end(CodecState* state, int* ends_early)
{
    tga_rows_end(&codec_state<TgaRead>(state)->rows, ends_early);
    return IMG_OK;
}

static int tga_codec_pass(CodecState* state)
{
    tga_pass(codec_state<TgaRead>(state)->reader);
    return IMG_OK;
}

static void tga_codec_close(CodecState* state)
{
    TgaRead* const read = codec_state<TgaRead>(state);
    file_rows_free(&read->rows.buffer);
    delete read;
}

static int tga_codec_sink_open(FILE* file, Image shape, const WriteOptions&, CodecState** state)
{
    return rows_sink_open(tga_sink_open, file, shape, state);
}

// Uncompressed rows lie at offsets the header gives; the file is written
// top row first.
const Codec TGA_CODEC = {
    .name = "tga",
    .extensions = {"TGA", nullptr},
    .rows_any_order = true,
    .reads_fail_late = false,
    .rows_written = ROWS_TOP_DOWN,
    .counts_colours = false,
    .computes = false,
    .keeps_markers = false,
    .open = tga_codec_open,
    .rows_begin = tga_codec_rows_begin,
    .rows = tga_codec_rows,
    .rows_end = tga_codec_rows_end,
    .pass = tga_codec_pass,
    .close = tga_codec_close,
    .accepts = tga_write_accepts,
    .sink_open = tga_codec_sink_open,
    .sink_rows = rows_sink_rows,
    .sink_close = rows_sink_close,
};

// The BMP row of the table of formats.
#include <new>

#include "formats/bmp/bmp.h"
#include "formats/codec.h"

namespace {

struct BmpRead {
    BmpReader reader;
    BmpRows rows;
};

}  // namespace

static int bmp_codec_open(FILE* file, const ReadOptions&, CodecState** state, ImageInfo* info)
{
    BmpRead* const read = new (std::nothrow) BmpRead{};
    if (!read || !bmp_open(file, &read->reader, info)) {
        delete read;
        return 0;
    }
    *state = codec_state_of(read);
    return IMG_OK;
}

static int bmp_codec_rows_begin(CodecState* state, ImageWindow window, unsigned char* palette)
{
    BmpRead* const read = codec_state<BmpRead>(state);
    return bmp_rows_begin(read->reader, window, palette, &read->rows);
}

static int bmp_codec_rows(CodecState* state, int first, Image band)
{
    return bmp_rows(&codec_state<BmpRead>(state)->rows, first, band);
}

static int bmp_codec_rows_end(CodecState* state, int* ends_early)
{
    bmp_rows_end(&codec_state<BmpRead>(state)->rows, ends_early);
    return IMG_OK;
}

static int bmp_codec_pass(CodecState* state)
{
    bmp_pass(codec_state<BmpRead>(state)->reader);
    return IMG_OK;
}

static void bmp_codec_close(CodecState* state)
{
    BmpRead* const read = codec_state<BmpRead>(state);
    file_rows_free(&read->rows.buffer);
    delete read;
}

static int bmp_codec_sink_open(FILE* file, Image shape, const WriteOptions&, CodecState** state)
{
    BmpWriter* const writer = new (std::nothrow) BmpWriter{};
    if (!writer || !bmp_sink_open(file, shape, writer)) {
        delete writer;
        return 0;
    }
    *state = codec_state_of(writer);
    return IMG_OK;
}

static int bmp_codec_sink_rows(CodecState* state, int first, Image band)
{
    return bmp_sink_rows(codec_state<BmpWriter>(state), first, band);
}

static int bmp_codec_sink_close(CodecState* state, int ok)
{
    BmpWriter* const writer = codec_state<BmpWriter>(state);
    const int written = bmp_sink_close(writer, ok);
    delete writer;
    return written;
}

// Rows lie at offsets the header gives; the file is stored bottom row first.
const Codec BMP_CODEC = {
    .name = "bmp",
    .extensions = {"BMP", nullptr},
    .rows_any_order = true,
    .reads_fail_late = false,
    .rows_written = ROWS_BOTTOM_UP,
    .counts_colours = false,
    .computes = false,
    .keeps_markers = false,
    .open = bmp_codec_open,
    .rows_begin = bmp_codec_rows_begin,
    .rows = bmp_codec_rows,
    .rows_end = bmp_codec_rows_end,
    .pass = bmp_codec_pass,
    .close = bmp_codec_close,
    .accepts = bmp_write_accepts,
    .sink_open = bmp_codec_sink_open,
    .sink_rows = bmp_codec_sink_rows,
    .sink_close = bmp_codec_sink_close,
};

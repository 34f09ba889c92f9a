// The PCX row of the table of formats.
#include <cstring>
#include <new>

#include "formats/codec.h"
#include "formats/codec_record.h"
#include "formats/pcx/pcx.h"
#include "image/reason.h"

namespace {

struct PcxRead {
    PcxReader reader;
    PcxRows rows;
};

}  // namespace

static int pcx_codec_open(FILE* file, const ReadOptions&, CodecState** state, ImageInfo* info)
{
    PcxRead* const read = new (std::nothrow) PcxRead{};
    if (!read)
        return reason_fail(REASON_NO_MEMORY, sizeof(PcxRead));
    if (!pcx_open(file, &read->reader, info)) {
        delete read;
        return 0;
    }
    *state = codec_state_of(read);
    return IMG_OK;
}

static int pcx_codec_rows_begin(CodecState* state, ImageWindow window, unsigned char* palette)
{
    PcxRead* const read = codec_state<PcxRead>(state);
    if (read->reader.kind == IMG_INDEXED)
        memcpy(palette, read->reader.palette, IMG_PALETTE_BYTES);
    return pcx_rows_begin(read->reader, window, &read->rows);
}

static int pcx_codec_rows(CodecState* state, int, Image band)
{
    return pcx_rows(&codec_state<PcxRead>(state)->rows, band);
}

static int pcx_codec_rows_end(CodecState* state, int* ends_early)
{
    *ends_early = 0;
    return pcx_rows_end(&codec_state<PcxRead>(state)->rows);
}

static int pcx_codec_pass(CodecState* state)
{
    return pcx_pass(codec_state<PcxRead>(state)->reader);
}

static void pcx_codec_close(CodecState* state)
{
    delete codec_state<PcxRead>(state);
}

static int pcx_codec_sink_open(FILE* file, Image shape, const WriteOptions& options,
                               CodecState** state)
{
    PcxWriter* const writer = new (std::nothrow) PcxWriter{};
    if (!writer)
        return reason_fail(REASON_NO_MEMORY, sizeof(PcxWriter));
    if (!pcx_sink_open(file, shape, options.counts, writer)) {
        delete writer;
        return 0;
    }
    *state = codec_state_of(writer);
    return IMG_OK;
}

// Run-length rows: decoded and encoded from the top row down, each once.
// Files of three 8-bit planes load as colour, of one 1-bit plane as grey,
// the rest as palette pictures.
// A colour picture is reduced to a palette chosen from all its colours.
const Codec PCX_CODEC = {
    .name = "pcx",
    .extensions = {"PCX", nullptr},
    .rows_any_order = false,
    .reads_fail_late = false,
    .rows_written = ROWS_TOP_DOWN,
    .counts_colours = true,
    .computes = true,
    .keeps_markers = false,
    .open = pcx_codec_open,
    .rows_begin = pcx_codec_rows_begin,
    .rows = pcx_codec_rows,
    .rows_shown = nullptr,  // the texts follow the decoding
    .rows_end = pcx_codec_rows_end,
    .pass = pcx_codec_pass,
    .close = pcx_codec_close,
    .accepts = pcx_write_accepts,
    .sink_open = pcx_codec_sink_open,
    .sink_rows = sink_record_next_rows<PcxWriter, pcx_sink_rows>,
    .sink_close = sink_record_close<PcxWriter, pcx_sink_close>,
};

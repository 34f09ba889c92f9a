// The raw row of the table of formats: the format of every name that no
// other row claims.
#include <new>

#include "formats/codec.h"
#include "formats/codec_record.h"
#include "formats/raw/raw.h"
#include "image/reason.h"

namespace {

struct RawRead {
    RawReader reader;
    RawRows rows;
};

}  // namespace

static int raw_codec_open(FILE* file, const ReadOptions& options, CodecState** state,
                          ImageInfo* info)
{
    RawRead* const read = new (std::nothrow) RawRead{};
    if (!read)
        return reason_fail(REASON_NO_MEMORY, sizeof(RawRead));
    if (!raw_open(file, &read->reader, info, options.width, options.height)) {
        delete read;
        return 0;
    }
    *state = codec_state_of(read);
    return IMG_OK;
}

static int raw_codec_rows_begin(CodecState* state, ImageWindow window, unsigned char*)
{
    RawRead* const read = codec_state<RawRead>(state);
    return raw_rows_begin(read->reader, window, &read->rows);
}

static int raw_codec_rows(CodecState* state, int first, Image band)
{
    return raw_rows(&codec_state<RawRead>(state)->rows, first, band);
}

static void raw_codec_rows_shown(CodecState* state, int64_t, int64_t)
{
    raw_rows_shown(&codec_state<RawRead>(state)->rows);
}

static int raw_codec_rows_end(CodecState* state, int* ends_early)
{
    *ends_early = 0;
    return raw_rows_end(&codec_state<RawRead>(state)->rows);
}

static int raw_codec_pass(CodecState* state)
{
    raw_pass(codec_state<RawRead>(state)->reader);
    return IMG_OK;
}

static void raw_codec_close(CodecState* state)
{
    delete codec_state<RawRead>(state);
}

static int raw_codec_sink_open(FILE* file, Image shape, const WriteOptions& options,
                               CodecState** state)
{
    RawWriter* const writer = new (std::nothrow) RawWriter{};
    if (!writer || !raw_sink_open(file, shape, options.planes_in_turn, writer)) {
        delete writer;
        return 0;
    }
    *state = codec_state_of(writer);
    return IMG_OK;
}

// Planes lie at offsets the size gives, and a read cut short fails, so a
// read can fail after giving rows. Each band goes to its place in every
// plane; a stream that cannot seek takes the planes one after another.
const Codec RAW_CODEC = {
    .name = "raw",
    .extensions = {"RAW", nullptr},
    .rows_any_order = true,
    .reads_fail_late = true,
    .rows_written = ROWS_PLANES,
    .counts_colours = false,
    .computes = false,
    .keeps_markers = false,
    .open = raw_codec_open,
    .rows_begin = raw_codec_rows_begin,
    .rows = raw_codec_rows,
    .rows_shown = raw_codec_rows_shown,
    .rows_end = raw_codec_rows_end,
    .pass = raw_codec_pass,
    .close = raw_codec_close,
    .accepts = raw_write_accepts,
    .sink_open = raw_codec_sink_open,
    .sink_rows = sink_record_rows<RawWriter, raw_sink_rows>,
    .sink_close = sink_record_close<RawWriter, raw_sink_close>,
};

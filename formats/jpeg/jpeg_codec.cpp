// The JPEG row of the table of formats.
#include "formats/codec.h"
#include "formats/jpeg/jpeg.h"

static int jpg_codec_open(FILE* file, const ReadOptions& options, CodecState** state,
                          ImageInfo* info)
{
    JpegReader* reader = nullptr;
    if (!jpg_open(file, &reader, info, options.markers))
        return 0;
    *state = codec_state_of(reader);
    return IMG_OK;
}

static int jpg_codec_rows_begin(CodecState* state, ImageWindow window, unsigned char*)
{
    return jpg_rows_begin(codec_state<JpegReader>(state), window);
}

static int jpg_codec_rows(CodecState* state, int, Image band)
{
    return jpg_rows(codec_state<JpegReader>(state), band);
}

static int jpg_codec_rows_end(CodecState* state, int* ends_early)
{
    *ends_early = 0;
    return jpg_rows_end(codec_state<JpegReader>(state));
}

static int jpg_codec_pass(CodecState* state)
{
    return jpg_pass(codec_state<JpegReader>(state));
}

static void jpg_codec_close(CodecState* state)
{
    jpg_close(codec_state<JpegReader>(state));
}

static int jpg_codec_sink_open(FILE* file, Image shape, const WriteOptions& options,
                               CodecState** state)
{
    JpegWriter* writer = nullptr;
    if (!jpg_sink_open(file, shape, options.quality, options.markers, &writer))
        return 0;
    *state = codec_state_of(writer);
    return IMG_OK;
}

static int jpg_codec_sink_rows(CodecState* state, int, Image band)
{
    return jpg_sink_rows(codec_state<JpegWriter>(state), band);
}

static int jpg_codec_sink_close(CodecState* state, int ok)
{
    return jpg_sink_close(codec_state<JpegWriter>(state), ok);
}

// Entropy-coded data, decoded and encoded from the top row down; the
// library can fail on damaged data after it has given rows.
const Codec JPEG_CODEC = {
    .name = "jpeg",
    .extensions = {"JPG", "JIF", "JPEG", "JPE"},
    .rows_any_order = false,
    .reads_fail_late = true,
    .rows_written = ROWS_TOP_DOWN,
    .counts_colours = false,
    .computes = true,
    .keeps_markers = true,
    .open = jpg_codec_open,
    .rows_begin = jpg_codec_rows_begin,
    .rows = jpg_codec_rows,
    .rows_shown = nullptr,  // the texts follow the decoding
    .rows_end = jpg_codec_rows_end,
    .pass = jpg_codec_pass,
    .close = jpg_codec_close,
    .accepts = jpg_write_accepts,
    .sink_open = jpg_codec_sink_open,
    .sink_rows = jpg_codec_sink_rows,
    .sink_close = jpg_codec_sink_close,
};

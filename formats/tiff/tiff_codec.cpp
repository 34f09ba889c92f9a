// The TIFF row of the table of formats.
#include "formats/codec.h"
#include "formats/codec_record.h"
#include "formats/tiff/tiff.h"
#include "formats/tiff/tiff_libtiff.h"

#include <new>

#include "image/reason.h"

namespace {

// One read: by hand, or, for the variants the reader by hand refuses,
// through libtiff.
struct TiffState {
    bool library;
    RowsRead<TiffReader, TiffRows> own;
    TiffLibReader lib;
    TiffLibRows lib_rows;
};

}  // namespace

static TiffState* tiff_state(CodecState* state)
{
    return codec_state<TiffState>(state);
}

// The reader by hand first: a file it refuses on its variant goes to
// libtiff, one it refuses as damaged keeps its reason. A refusal on a
// field's value can be damage too (values past the end of the file read as
// all ones): when libtiff cannot decode the file either, the reader by
// hand's words stand, but for its compression and BigTIFF refusals, whose
// words no longer hold. A file refused for its missing strips or bits per
// sample (as tiles and bilevel files without the field look) keeps them
// whatever libtiff refuses it for.
static int tiff_state_open(FILE* file, TiffState* s, ImageInfo* info)
{
    if (tiff_open(file, &s->own.reader, info))
        return IMG_OK;
    const Reason own = reason_get();
    if (!tiff_lib_takes(own.code, own.value))
        return 0;
    reason_clear();
    s->library = true;
    if (tiff_lib_open(file, &s->lib, info))
        return IMG_OK;
    const bool missing = own.code == REASON_TIFF_NO_STRIPS || own.code == REASON_TIFF_NO_BITS;
    const bool own_words_hold =
        own.code != REASON_TIFF_COMPRESSION && own.code != REASON_TIFF_VERSION;
    if (missing || (own_words_hold && reason_get().code == REASON_TIFF_LIBRARY)) {
        reason_clear();
        reason_keep(own);
    }
    return 0;
}

static int tiff_codec_open(FILE* file, const ReadOptions&, CodecState** state, ImageInfo* info)
{
    TiffState* const s = new (std::nothrow) TiffState{};
    if (!s)
        return reason_fail(REASON_NO_MEMORY, sizeof(TiffState));
    // A reason recorded before the call stays first, as reason_fail keeps it.
    const Reason before = reason_take();
    const int opened = tiff_state_open(file, s, info);
    const Reason now = reason_take();
    reason_keep(before);
    reason_keep(now);
    if (!opened) {
        delete s;
        return 0;
    }
    *state = codec_state_of(s);
    return IMG_OK;
}

static int tiff_codec_rows_begin(CodecState* state, ImageWindow window, unsigned char* palette)
{
    TiffState* const s = tiff_state(state);
    if (s->library)
        return tiff_lib_rows_begin(&s->lib, window, palette, &s->lib_rows);
    return tiff_rows_begin(s->own.reader, window, &s->own.rows);
}

static int tiff_codec_rows(CodecState* state, int first, Image band)
{
    TiffState* const s = tiff_state(state);
    if (s->library)
        return tiff_lib_rows(&s->lib_rows, first, band);
    return tiff_rows(&s->own.rows, first, band);
}

static void tiff_codec_rows_shown(CodecState* state, int64_t done, int64_t total)
{
    TiffState* const s = tiff_state(state);
    if (s->library)
        tiff_lib_rows_shown(&s->lib_rows, done, total);
    else
        tiff_rows_shown(&s->own.rows, done, total);
}

static int tiff_codec_rows_end(CodecState* state, int* ends_early)
{
    TiffState* const s = tiff_state(state);
    if (s->library)
        tiff_lib_rows_end(&s->lib_rows, ends_early);
    else
        tiff_rows_end(&s->own.rows, ends_early);
    return IMG_OK;
}

static int tiff_codec_pass(CodecState* state)
{
    TiffState* const s = tiff_state(state);
    if (s->library)
        tiff_lib_pass(s->lib);
    else
        tiff_pass(s->own.reader);
    return IMG_OK;
}

static void tiff_codec_close(CodecState* state)
{
    TiffState* const s = tiff_state(state);
    if (s->library)
        tiff_lib_close(&s->lib);
    else
        file_rows_free(&s->own.rows.buffer);
    delete s;
}

// Rows of uncompressed strips lie at offsets the directory gives; other
// variants decode the strip or tile row that holds a row, as often as
// asked. The file is written top row first, in one strip.
const Codec TIFF_CODEC = {
    .name = "tiff",
    .extensions = {"TIF", "TIFF"},
    .rows_any_order = true,
    .reads_fail_late = false,
    .rows_written = ROWS_TOP_DOWN,
    .counts_colours = false,
    .computes = false,
    .keeps_markers = false,
    .open = tiff_codec_open,
    .rows_begin = tiff_codec_rows_begin,
    .rows = tiff_codec_rows,
    .rows_shown = tiff_codec_rows_shown,
    .rows_end = tiff_codec_rows_end,
    .pass = tiff_codec_pass,
    .close = tiff_codec_close,
    .accepts = tiff_write_accepts,
    .sink_open = sink_record_open<TiffWriter, tiff_sink_open>,
    .sink_rows = sink_record_next_rows<TiffWriter, tiff_sink_rows>,
    .sink_close = sink_record_close<TiffWriter, tiff_sink_close>,
};

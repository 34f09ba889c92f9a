// The TGA row of the table of formats.
#include "formats/codec.h"
#include "formats/codec_record.h"
#include "formats/tga/tga.h"

// A colour-mapped file's map goes into the palette.
static int tga_codec_rows_begin(CodecState* state, ImageWindow window, unsigned char* palette)
{
    RowsRead<TgaReader, TgaRows>* const read = rows_read_of<TgaReader, TgaRows>(state);
    return tga_rows_begin(read->reader, window, palette, &read->rows);
}

static void tga_codec_close(CodecState* state)
{
    RowsRead<TgaReader, TgaRows>* const read = rows_read_of<TgaReader, TgaRows>(state);
    tga_rows_free(&read->rows);
    delete read;
}

// Uncompressed rows lie at offsets the header gives; run-length rows are
// found again from the decoder's marks, so rows come in any order too. The
// file is written top row first.
const Codec TGA_CODEC = {
    .name = "tga",
    .extensions = {"TGA", nullptr},
    .rows_any_order = true,
    .reads_fail_late = false,
    .rows_written = ROWS_TOP_DOWN,
    .counts_colours = false,
    .computes = false,
    .keeps_markers = false,
    .open = rows_read_open<TgaReader, TgaRows, tga_open>,
    .rows_begin = tga_codec_rows_begin,
    .rows = rows_read_rows<TgaReader, TgaRows, tga_rows>,
    .rows_shown = rows_read_shown<TgaReader, TgaRows, tga_rows_shown>,
    .rows_end = rows_read_end<TgaReader, TgaRows, tga_rows_end>,
    .pass = rows_read_pass<TgaReader, TgaRows, tga_pass>,
    .close = tga_codec_close,
    .accepts = tga_write_accepts,
    .sink_open = sink_record_open<TgaWriter, tga_sink_open>,
    .sink_rows = sink_record_next_rows<TgaWriter, tga_sink_rows>,
    .sink_close = sink_record_close<TgaWriter, tga_sink_close>,
};

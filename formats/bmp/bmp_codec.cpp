// The BMP row of the table of formats.
#include "formats/bmp/bmp.h"
#include "formats/codec.h"
#include "formats/codec_record.h"

// An 8-bit file's colour table goes into the palette.
static int bmp_codec_rows_begin(CodecState* state, ImageWindow window, unsigned char* palette)
{
    RowsRead<BmpReader, BmpRows>* const read = rows_read_of<BmpReader, BmpRows>(state);
    return bmp_rows_begin(read->reader, window, palette, &read->rows);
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
    .open = rows_read_open<BmpReader, BmpRows, bmp_open>,
    .rows_begin = bmp_codec_rows_begin,
    .rows = rows_read_rows<BmpReader, BmpRows, bmp_rows>,
    .rows_shown = rows_read_shown<BmpReader, BmpRows, bmp_rows_shown>,
    .rows_end = rows_read_end<BmpReader, BmpRows, bmp_rows_end>,
    .pass = rows_read_pass<BmpReader, BmpRows, bmp_pass>,
    .close = rows_read_close<BmpReader, BmpRows>,
    .accepts = bmp_write_accepts,
    .sink_open = sink_record_open<BmpWriter, bmp_sink_open>,
    .sink_rows = sink_record_rows<BmpWriter, bmp_sink_rows>,
    .sink_close = sink_record_close<BmpWriter, bmp_sink_close>,
};

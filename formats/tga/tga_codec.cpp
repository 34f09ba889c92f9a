// The TGA row of the table of formats.
#include "formats/codec.h"
#include "formats/codec_record.h"
#include "formats/tga/tga.h"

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
    .open = rows_read_open<TgaReader, TgaRows, tga_open>,
    .rows_begin = rows_read_begin<TgaReader, TgaRows, tga_rows_begin>,
    .rows = rows_read_rows<TgaReader, TgaRows, tga_rows>,
    .rows_shown = rows_read_shown<TgaReader, TgaRows, tga_rows_shown>,
    .rows_end = rows_read_end<TgaReader, TgaRows, tga_rows_end>,
    .pass = rows_read_pass<TgaReader, TgaRows, tga_pass>,
    .close = rows_read_close<TgaReader, TgaRows>,
    .accepts = tga_write_accepts,
    .sink_open = sink_record_open<TgaWriter, tga_sink_open>,
    .sink_rows = sink_record_next_rows<TgaWriter, tga_sink_rows>,
    .sink_close = sink_record_close<TgaWriter, tga_sink_close>,
};

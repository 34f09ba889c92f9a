// The TIFF row of the table of formats.
#include "formats/codec.h"
#include "formats/codec_record.h"
#include "formats/tiff/tiff.h"

// Rows of uncompressed strips lie at offsets the directory gives; the file
// is written top row first, in one strip.
const Codec TIFF_CODEC = {
    .name = "tiff",
    .extensions = {"TIF", "TIFF"},
    .rows_any_order = true,
    .reads_fail_late = false,
    .rows_written = ROWS_TOP_DOWN,
    .counts_colours = false,
    .computes = false,
    .keeps_markers = false,
    .open = rows_read_open<TiffReader, TiffRows, tiff_open>,
    .rows_begin = rows_read_begin<TiffReader, TiffRows, tiff_rows_begin>,
    .rows = rows_read_rows<TiffReader, TiffRows, tiff_rows>,
    .rows_shown = rows_read_shown<TiffReader, TiffRows, tiff_rows_shown>,
    .rows_end = rows_read_end<TiffReader, TiffRows, tiff_rows_end>,
    .pass = rows_read_pass<TiffReader, TiffRows, tiff_pass>,
    .close = rows_read_close<TiffReader, TiffRows>,
    .accepts = tiff_write_accepts,
    .sink_open = sink_record_open<TiffWriter, tiff_sink_open>,
    .sink_rows = sink_record_next_rows<TiffWriter, tiff_sink_rows>,
    .sink_close = sink_record_close<TiffWriter, tiff_sink_close>,
};

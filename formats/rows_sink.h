// The writing half of a codec row for a file that stores interleaved
// three-byte pixels top row first (image/rows.h): what TGA and TIFF share.
#pragma once

#include "formats/codec.h"
#include "image/rows.h"

// Starts a RowsWriter state of its own: `begin` writes the file's header and
// readies the writer, answering IMG_OK or 0. On failure nothing is held.
int rows_sink_open(int (*begin)(FILE*, Image, RowsWriter*), FILE* file, Image shape,
                   CodecState** state);

// The band, the next rows of the picture.
int rows_sink_rows(CodecState* state, int first, Image band);

// rows_writer_end, then the state is released.
int rows_sink_close(CodecState* state, int ok);

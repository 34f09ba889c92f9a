#include "formats/rows_sink.h"

#include <new>

int rows_sink_open(int (*begin)(FILE*, Image, RowsWriter*), FILE* file, Image shape,
                   CodecState** state)
{
    RowsWriter* const writer = new (std::nothrow) RowsWriter{};
    if (!writer || !begin(file, shape, writer)) {
        delete writer;
        return 0;
    }
    *state = codec_state_of(writer);
    return IMG_OK;
}

int rows_sink_rows(CodecState* state, int, Image band)
{
    return rows_writer_put(codec_state<RowsWriter>(state), band);
}

int rows_sink_close(CodecState* state, int ok)
{
    RowsWriter* const writer = codec_state<RowsWriter>(state);
    const int written = rows_writer_end(writer, ok);
    delete writer;
    return written;
}

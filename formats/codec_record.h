// A codec row's functions over the codec's own records: the state behind
// the row's opaque pointer is the codec's record, obtained and released
// here, and each call goes to the codec's own function of that record.
#pragma once

#include <new>

#include "formats/codec.h"
#include "image/fileio.h"
#include "image/reason.h"

// Writing: the state is the writer's record.
template <typename Writer, int (*open)(FILE*, Image, Writer*)>
int sink_record_open(FILE* file, Image shape, const WriteOptions&, CodecState** state)
{
    Writer* const writer = new (std::nothrow) Writer{};
    if (!writer)
        return reason_fail(REASON_NO_MEMORY, sizeof(Writer));
    if (!open(file, shape, writer)) {
        delete writer;
        return 0;
    }
    *state = codec_state_of(writer);
    return IMG_OK;
}

template <typename Writer, int (*rows)(Writer*, int, Image)>
int sink_record_rows(CodecState* state, int first, Image band)
{
    return rows(codec_state<Writer>(state), first, band);
}

// For a writer that takes its bands in turn, top band first.
template <typename Writer, int (*rows)(Writer*, Image)>
int sink_record_next_rows(CodecState* state, int, Image band)
{
    return rows(codec_state<Writer>(state), band);
}

template <typename Writer, int (*close)(Writer*, int)>
int sink_record_close(CodecState* state, int ok)
{
    Writer* const writer = codec_state<Writer>(state);
    const int written = close(writer, ok);
    delete writer;
    return written;
}

// Reading a file whose stored rows lie at offsets its header gives (BMP,
// TGA, TIFF): the state is the header step's record and the window's read.
template <typename Reader, typename Rows> struct RowsRead {
    Reader reader;
    Rows rows;  // holds `buffer`, the read's work buffer
};

template <typename Reader, typename Rows> RowsRead<Reader, Rows>* rows_read_of(CodecState* state)
{
    return codec_state<RowsRead<Reader, Rows>>(state);
}

template <typename Reader, typename Rows, int (*open)(FILE*, Reader*, ImageInfo*)>
int rows_read_open(FILE* file, const ReadOptions&, CodecState** state, ImageInfo* info)
{
    RowsRead<Reader, Rows>* const read = new (std::nothrow) RowsRead<Reader, Rows>{};
    if (!read)
        return reason_fail(REASON_NO_MEMORY, sizeof(RowsRead<Reader, Rows>));
    if (!open(file, &read->reader, info)) {
        delete read;
        return 0;
    }
    *state = codec_state_of(read);
    return IMG_OK;
}

// For a reader whose file holds no palette.
template <typename Reader, typename Rows, int (*begin)(const Reader&, ImageWindow, Rows*)>
int rows_read_begin(CodecState* state, ImageWindow window, unsigned char*)
{
    RowsRead<Reader, Rows>* const read = rows_read_of<Reader, Rows>(state);
    return begin(read->reader, window, &read->rows);
}

template <typename Reader, typename Rows, int (*rows)(Rows*, int, Image)>
int rows_read_rows(CodecState* state, int first, Image band)
{
    return rows(&rows_read_of<Reader, Rows>(state)->rows, first, band);
}

template <typename Reader, typename Rows, void (*shown)(Rows*, int64_t, int64_t)>
void rows_read_shown(CodecState* state, int64_t done, int64_t total)
{
    shown(&rows_read_of<Reader, Rows>(state)->rows, done, total);
}

template <typename Reader, typename Rows, void (*end)(Rows*, int*)>
int rows_read_end(CodecState* state, int* ends_early)
{
    end(&rows_read_of<Reader, Rows>(state)->rows, ends_early);
    return IMG_OK;
}

template <typename Reader, typename Rows, void (*pass)(const Reader&)>
int rows_read_pass(CodecState* state)
{
    pass(rows_read_of<Reader, Rows>(state)->reader);
    return IMG_OK;
}

template <typename Reader, typename Rows> void rows_read_close(CodecState* state)
{
    RowsRead<Reader, Rows>* const read = rows_read_of<Reader, Rows>(state);
    file_rows_free(&read->rows.buffer);
    delete read;
}

#include "image/fileio.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/image.h"
#include "image/reason.h"

int64_t file_size(FILE* file)
{
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return reason_fail_errno() - 1;
    const off_t end = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0)
        return reason_fail_errno() - 1;
    return (int64_t)end;
}

int file_seek(FILE* file, int64_t offset)
{
    if (offset < 0)
        return 0;
    return fseeko(file, (off_t)offset, SEEK_SET) == 0 ? IMG_OK : 0;
}

size_t file_read_zero(FILE* file, void* buffer, size_t n)
{
    const size_t got = fread(buffer, 1, n, file);
    if (got < n)
        memset((unsigned char*)buffer + got, 0, n - got);
    return got;
}

int64_t file_rows_end(int64_t start, int64_t rows, int64_t stride, int64_t last)
{
    if (rows <= 0)
        return start;
    // Dividing keeps the test itself from overflowing. Five rows from 100 with stride 10 and last
    // 8 end at 100 + 4 * 10 + 8 = 148.
    if (stride > 0 && rows - 1 > (INT64_MAX - start - last) / stride)
        return INT64_MAX;
    return start + (rows - 1) * stride + last;
}

size_t file_read_at(FILE* file, int64_t file_bytes, int64_t offset, void* buffer, size_t n)
{
    unsigned char* out = (unsigned char*)buffer;
    size_t got = 0;
    if (offset >= 0 && offset < file_bytes) {
        const int64_t there = file_bytes - offset;
        const size_t want = (int64_t)n < there ? n : (size_t)there;
        got = file_read_at_descriptor(fileno(file), offset, out, want);
    }
    if (got < n)
        memset(out + got, 0, n - got);
    return got;
}

// A run of rows is read whole when the gaps between them are at most as
// large as the rows and the run fits this.
constexpr int64_t FILE_ROWS_RUN_LIMIT = (int64_t)1 << 20;

bool file_rows_room(FileRows* work, size_t n)
{
    if (n <= work->room)
        return true;
    unsigned char* grown = static_cast<unsigned char*>(realloc(work->data, n));
    if (!grown) {
        reason_fail(REASON_NO_MEMORY, (int64_t)n);
        return false;
    }
    work->data = grown;
    work->room = n;
    return true;
}

const unsigned char* file_read_rows(FILE* file, int64_t file_bytes, FileRows* work, int64_t at,
                                    int64_t stride, size_t span, int count, size_t* pitch,
                                    bool* ends_early)
{
    const int64_t run = file_rows_end(0, count, stride, (int64_t)span);
    if (count > 1 && stride <= 2 * (int64_t)span && run <= FILE_ROWS_RUN_LIMIT) {
        if (!file_rows_room(work, (size_t)run))
            return nullptr;
        if (file_read_at(file, file_bytes, at, work->data, (size_t)run) < (size_t)run)
            *ends_early = true;
        *pitch = (size_t)stride;
        return work->data;
    }
    if (!file_rows_room(work, span * (size_t)count))
        return nullptr;
    for (int k = 0; k < count; k++)
        if (file_read_at(file, file_bytes, file_rows_end(at, k + 1, stride, 0),
                         work->data + span * (size_t)k, span) < span)
            *ends_early = true;
    *pitch = span;
    return work->data;
}

void file_rows_free(FileRows* work)
{
    free(work->data);
    *work = FileRows{};
}

int file_write_at(FILE* file, int64_t offset, const void* buffer, size_t n)
{
    return offset >= 0 ? file_write_descriptor(fileno(file), offset, buffer, n) : 0;
}

int file_write(FILE* file, const void* buffer, size_t n)
{
    if (fflush(file) != 0)
        return reason_fail_errno();
    return file_write_descriptor(fileno(file), -1, buffer, n);
}

// A write the stream buffered that failed before this flush set errno
// then; by now errno may say something else.
int file_flush_checked(FILE* file)
{
    if (fflush(file) != 0)
        return reason_fail_errno();
    return ferror(file) ? reason_fail(REASON_WRITE_INCOMPLETE) : IMG_OK;
}

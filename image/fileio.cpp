#include "image/fileio.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

#include "image/image.h"

FILE* file_open_read(const char* name)
{
    return fopen(name, "rb");
}

int64_t file_size(FILE* file)
{
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0)
        return -1;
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
        const int fd = fileno(file);
        while (got < want) {
            const ssize_t r = pread(fd, out + got, want - got, (off_t)(offset + (int64_t)got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += (size_t)r;
        }
    }
    if (got < n)
        memset(out + got, 0, n - got);
    return got;
}

int file_flush_checked(FILE* file)
{
    return fflush(file) == 0 && !ferror(file) ? IMG_OK : 0;
}

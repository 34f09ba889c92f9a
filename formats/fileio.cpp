/*
 * Wraps stdio for the codecs: streams open in binary mode, sizes and offsets travel in 64 bits,
 * and a short read is padded with zeros. Failure shows as null, -1, 0 or a short count, so callers
 * test each result before going on.
 */
#include "formats/fileio.h"

#include <cstring>
#include <sys/types.h>

#include "image/image.h"

FILE* file_open_read(const char* name)
{
    return fopen(name, "rb");
}

FILE* file_open_write(const char* name)
{
    return fopen(name, "wb");
}

unsigned char* buffer_alloc(size_t n, bool zero)
{
    if (n == 0)
        return nullptr;
    return (unsigned char*)(zero ? calloc(n, 1) : malloc(n));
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

int file_close_checked(FILE* file)
{
    if (!file)
        return 0;
    // fflush pushes out buffered bytes while a failure can still be seen, and ferror recalls an
    // earlier write error that nobody tested.
    int ok = fflush(file) == 0 && !ferror(file);
    if (fclose(file) != 0)
        ok = 0;
    return ok ? IMG_OK : 0;
}

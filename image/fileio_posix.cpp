// The file calls of a POSIX system: opening by name, and reads and writes
// by position through the descriptor, which leave its offset alone.
#include "image/fileio.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "image/image.h"
#include "image/reason.h"

FILE* file_open_read(const char* name)
{
    return fopen(name, "rb");
}

int file_check_regular(const char* name)
{
    struct stat st;
    if (stat(name, &st) != 0)
        return reason_fail_errno();
    if (S_ISDIR(st.st_mode))
        return reason_fail(REASON_SYSTEM, EISDIR);
    if (!S_ISREG(st.st_mode))
        return reason_fail(REASON_NOT_REGULAR, st.st_mode & S_IFMT);
    return IMG_OK;
}

size_t file_read_at_descriptor(int descriptor, int64_t offset, void* buffer, size_t n)
{
    unsigned char* out = (unsigned char*)buffer;
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(descriptor, out + got, n - got, (off_t)(offset + (int64_t)got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += (size_t)r;
    }
    return got;
}

int file_write_descriptor(int fd, int64_t offset, const void* buffer, size_t n)
{
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = offset < 0
                              ? write(fd, in + done, n - done)
                              : pwrite(fd, in + done, n - done, (off_t)(offset + (int64_t)done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return reason_fail_errno();
        if (w == 0)
            return reason_fail(REASON_WRITE_INCOMPLETE);
        done += (size_t)w;
    }
    return IMG_OK;
}


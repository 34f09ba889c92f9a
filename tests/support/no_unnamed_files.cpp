// Preloaded into the program by the save tests to stand for a file system
// that refuses unnamed files: openat with O_TMPFILE fails with EOPNOTSUPP,
// as it does there. Every other call reaches the kernel unchanged.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

static int open_refusing_unnamed(int folder, const char* path, int flags, va_list rest)
{
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
                            ? (mode_t)va_arg(rest, int)
                            : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return (int)syscall(SYS_openat, folder, path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = open_refusing_unnamed(folder, path, flags, rest);
    va_end(rest);
    return fd;
}

extern "C" int openat64(int folder, const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = open_refusing_unnamed(folder, path, flags, rest);
    va_end(rest);
    return fd;
}

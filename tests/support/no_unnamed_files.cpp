// Preloaded into the program by the save tests to stand for a file system
// that refuses unnamed files: openat with O_TMPFILE fails with EOPNOTSUPP,
// as it does there, or with the error number in FRAMSEL_TEST_UNNAMED_ERRNO
// (EISDIR is what kernels without O_TMPFILE answer). When
// FRAMSEL_TEST_PRIVATE_FILE_ERRNO holds an error number, creating a file
// with O_EXCL in a folder named ".framsel-*" fails with it too. Every other
// call reaches the kernel unchanged.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

static int error_from(const char* variable, int otherwise)
{
    const char* value = getenv(variable);
    return value && *value ? atoi(value) : otherwise;
}

// "<folder>/<name>" with a folder whose name starts ".framsel-".
static bool in_private_folder(const char* path)
{
    const char* slash = strrchr(path, '/');
    if (!slash)
        return false;
    const char* folder = slash;
    while (folder > path && folder[-1] != '/')
        folder--;
    return strncmp(folder, ".framsel-", 9) == 0 && folder + 9 < slash;
}

static int open_refusing_unnamed(int folder, const char* path, int flags, va_list rest)
{
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
                            ? (mode_t)va_arg(rest, int)
                            : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = error_from("FRAMSEL_TEST_UNNAMED_ERRNO", EOPNOTSUPP);
        return -1;
    }
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && in_private_folder(path)) {
        const int refused = error_from("FRAMSEL_TEST_PRIVATE_FILE_ERRNO", 0);
        if (refused != 0) {
            errno = refused;
            return -1;
        }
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

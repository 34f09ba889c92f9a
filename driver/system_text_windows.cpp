// The words of the errors a Windows run meets, as the GNU C library says
// them, so that the program's texts are those of its other builds; the C
// runtime's own words (msvcrt's) differ for several ("Resource device",
// "Filename too long"). Others fall back to them.
#include "driver/system_text.h"

#include <cerrno>
#include <cstring>

namespace {
struct ErrorText {
    int error;
    const char* text;
};
}  // namespace

static const ErrorText SYSTEM_TEXTS[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EIO, "Input/output error"},
    {EBADF, "Bad file descriptor"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    {ELOOP, "Too many levels of symbolic links"},
    {ENOTSUP, "Operation not supported"},
};

const char* system_error_text(int error)
{
    for (const ErrorText& e : SYSTEM_TEXTS)
        if (e.error == error)
            return e.text;
    return strerror(error);
}

// UTF-8 names to the wide, long paths of the Windows calls, and Windows
// error codes to errno values.
#include "image/path_windows.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>

#include "image/reason.h"

wchar_t* win_wide(const char* utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) {
        errno = EILSEQ;
        return nullptr;
    }
    wchar_t* wide = (wchar_t*)malloc((size_t)n * sizeof(wchar_t));
    if (!wide) {
        errno = ENOMEM;
        return nullptr;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, n);
    return wide;
}

bool win_is_device_path(const wchar_t* path)
{
    return wcsncmp(path, L"\\\\.\\", 4) == 0;
}

wchar_t* win_long_path(const char* utf8)
{
    // As on POSIX systems, an empty name names no file.
    if (*utf8 == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    wchar_t* const wide = win_wide(utf8);
    if (!wide)
        return nullptr;
    // A name already in the long form or a device's is taken as it is:
    // GetFullPathNameW would not add to it.
    if (wcsncmp(wide, L"\\\\?\\", 4) == 0 || win_is_device_path(wide))
        return wide;
    const DWORD n = GetFullPathNameW(wide, 0, nullptr, nullptr);
    // Room for "\\?\UNC\" in front of what it answers.
    wchar_t* const full = n ? (wchar_t*)malloc(((size_t)n + 8) * sizeof(wchar_t)) : nullptr;
    if (!full) {
        errno = n ? ENOMEM : win_errno(GetLastError());
        free(wide);
        return nullptr;
    }
    wchar_t* const text = full + 8;
    const DWORD got = GetFullPathNameW(wide, n, text, nullptr);
    free(wide);
    if (got == 0 || got >= n) {
        errno = got ? ENAMETOOLONG : win_errno(GetLastError());
        free(full);
        return nullptr;
    }
    const wchar_t* prefix = L"\\\\?\\";
    const wchar_t* rest = text;
    if (win_is_device_path(text) || wcsncmp(text, L"\\\\?\\", 4) == 0) {
        prefix = L"";
    } else if (wcsncmp(text, L"\\\\", 2) == 0) {
        prefix = L"\\\\?\\UNC\\";
        rest = text + 2;
    }
    const size_t prefix_length = wcslen(prefix);
    memmove(full + prefix_length, rest, (wcslen(rest) + 1) * sizeof(wchar_t));
    memcpy(full, prefix, prefix_length * sizeof(wchar_t));
    return full;
}

int win_errno(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        return EACCES;
    case ERROR_USER_MAPPED_FILE:
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    default:
        return EIO;
    }
}

int win_fail()
{
    return reason_fail(REASON_SYSTEM, win_errno(GetLastError()));
}

FILE* win_stream(void* handle, const char* mode)
{
    const int flags = _O_BINARY | (mode[0] == 'r' ? _O_RDONLY : _O_WRONLY);
    const int fd = _open_osfhandle((intptr_t)handle, flags);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    FILE* const f = _fdopen(fd, mode);
    if (!f) {
        const int saved = errno;
        _close(fd);
        errno = saved;
    }
    return f;
}

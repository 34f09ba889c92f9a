// The file calls on Windows: names opened through the wide calls at any
// length, and reads and writes by position through the stream's handle.
// A read or write at an offset (an OVERLAPPED one on a handle opened for
// synchronous use) moves the handle's file pointer, which the stream's own
// reads and writes go on from: it is put back after.
#include "image/fileio.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <io.h>
#include <sys/stat.h>

#include "image/image.h"
#include "image/path_windows.h"
#include "image/reason.h"

FILE* file_open_read(const char* name)
{
    wchar_t* const path = win_long_path(name);
    if (!path)
        return nullptr;
    // Others may read, write, rename and delete the file meanwhile, as on
    // other systems: an in-place save replaces it.
    const HANDLE h = CreateFileW(path, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    free(path);
    if (h == INVALID_HANDLE_VALUE) {
        errno = win_errno(error);
        return nullptr;
    }
    return win_stream(h, "rb");
}

int file_check_regular(const char* name)
{
    wchar_t* const path = win_long_path(name);
    if (!path)
        return reason_fail_errno();
    if (win_is_device_path(path)) {
        const bool pipe = wcsncmp(path, L"\\\\.\\pipe\\", 9) == 0;
        free(path);
        return reason_fail(REASON_NOT_REGULAR, pipe ? _S_IFIFO : _S_IFCHR);
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool found = GetFileAttributesExW(path, GetFileExInfoStandard, &data);
    const DWORD error = GetLastError();
    free(path);
    if (!found)
        return reason_fail(REASON_SYSTEM, win_errno(error));
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return reason_fail(REASON_SYSTEM, EISDIR);
    return IMG_OK;
}

// The handle of descriptor `fd`'s file, with its file pointer saved to
// put back after a positioned call.
struct FilePlace {
    HANDLE handle;
    LARGE_INTEGER pointer;
};

// Held from a positioned call's save of the pointer to its restore: calls
// from several threads (a TIFF's lanes) would otherwise put back each
// other's moved pointers.
static SRWLOCK g_place = SRWLOCK_INIT;

// On success the lock is held until place_restore.
static bool place_save(int fd, FilePlace* place)
{
    place->handle = (HANDLE)_get_osfhandle(fd);
    if (place->handle == INVALID_HANDLE_VALUE)
        return false;
    AcquireSRWLockExclusive(&g_place);
    const LARGE_INTEGER zero{};
    if (SetFilePointerEx(place->handle, zero, &place->pointer, FILE_CURRENT))
        return true;
    ReleaseSRWLockExclusive(&g_place);
    return false;
}

static void place_restore(const FilePlace& place)
{
    SetFilePointerEx(place.handle, place.pointer, nullptr, FILE_BEGIN);
    ReleaseSRWLockExclusive(&g_place);
}

static OVERLAPPED at_offset(int64_t offset)
{
    OVERLAPPED o{};
    o.Offset = (DWORD)(uint64_t)offset;
    o.OffsetHigh = (DWORD)((uint64_t)offset >> 32);
    return o;
}

// The most one call moves.
constexpr size_t FILE_CALL_LIMIT = (size_t)1 << 30;

size_t file_read_at_descriptor(int descriptor, int64_t offset, void* buffer, size_t n)
{
    FilePlace place;
    if (!place_save(descriptor, &place))
        return 0;
    unsigned char* out = (unsigned char*)buffer;
    size_t got = 0;
    while (got < n) {
        OVERLAPPED o = at_offset(offset + (int64_t)got);
        const DWORD want = (DWORD)(n - got < FILE_CALL_LIMIT ? n - got : FILE_CALL_LIMIT);
        DWORD r = 0;
        if (!ReadFile(place.handle, out + got, want, &r, &o) || r == 0)
            break;
        got += r;
    }
    place_restore(place);
    return got;
}

int file_write_descriptor(int fd, int64_t offset, const void* buffer, size_t n)
{
    FilePlace place;
    if (offset < 0) {
        // Written where the file pointer stands, or on a pipe or a console,
        // which have none.
        place.handle = (HANDLE)_get_osfhandle(fd);
        if (place.handle == INVALID_HANDLE_VALUE)
            return reason_fail(REASON_SYSTEM, EBADF);
    } else if (!place_save(fd, &place)) {
        return reason_fail(REASON_SYSTEM, EBADF);
    }
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    int ok = IMG_OK;
    while (ok && done < n) {
        OVERLAPPED o = at_offset(offset + (int64_t)done);
        const DWORD want = (DWORD)(n - done < FILE_CALL_LIMIT ? n - done : FILE_CALL_LIMIT);
        DWORD w = 0;
        if (!WriteFile(place.handle, in + done, want, &w, offset < 0 ? nullptr : &o))
            ok = win_fail();
        else if (w == 0)
            ok = reason_fail(REASON_WRITE_INCOMPLETE);
        done += w;
    }
    if (offset >= 0)
        place_restore(place);
    return ok;
}

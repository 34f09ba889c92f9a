// The save on Windows: the new file is written under a hidden temporary
// name beside the target, marked for deletion from the moment it is made,
// so that a process killed half-way leaves nothing; only a complete file
// loses the mark, and then takes the target's name. A file replaced is
// replaced by ReplaceFileW, which gives the new file the old one's
// security descriptor (its ACL, so that it is open to no more users),
// attributes and alternate streams; a new name is given by MoveFileExW.
#include "save/safe_save.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>

#include "image/fileio.h"
#include "image/image.h"
#include "image/path_windows.h"
#include "image/reason.h"
#include "save/interrupt_windows.h"
#include "save/temp_name.h"

// Windows cannot rename over a file that is open, without the POSIX
// semantics few file systems give.
const bool SAFE_SAVE_INPUT_CLOSED_FIRST = true;

// Marks the open file `h` for deletion when its last handle closes, or
// takes the mark off.
static bool delete_mark(HANDLE h, bool on)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = on;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

// The folder part of `path` (up to and with its last backslash) followed
// by a temporary name for `attempt`, malloc'd.
static wchar_t* temp_path(const wchar_t* path, unsigned attempt)
{
    const wchar_t* const slash = wcsrchr(path, L'\\');
    const size_t folder = slash ? (size_t)(slash - path) + 1 : 0;
    wchar_t* const temp = (wchar_t*)malloc((folder + SAVE_TEMP_NAME_SIZE) * sizeof(wchar_t));
    if (!temp)
        return nullptr;
    char name[SAVE_TEMP_NAME_SIZE];
    save_temp_name(name, attempt);
    memcpy(temp, path, folder * sizeof(wchar_t));
    for (size_t i = 0; i < SAVE_TEMP_NAME_SIZE; i++)
        temp[folder + i] = (wchar_t)(unsigned char)name[i];
    return temp;
}

// Makes the new file beside the target, marked for deletion; answers its
// handle, with its path in save->temp, or INVALID_HANDLE_VALUE.
static HANDLE temp_create(SafeSave* save)
{
    for (unsigned attempt = 0; attempt < SAVE_TEMP_TRIES; attempt++) {
        wchar_t* const temp = temp_path(save->target.path, attempt);
        if (!temp) {
            reason_fail(REASON_NO_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
        // Nobody else may read or write it while it is written; the
        // interrupt handler may delete it.
        const HANDLE h = CreateFileW(temp, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            save->temp = temp;
            save_interrupt_pending(temp);
            if (delete_mark(h, true))
                return h;
            win_fail();
            CloseHandle(h);
            DeleteFileW(temp);
            save_interrupt_pending(nullptr);
            save->temp = nullptr;
            free(temp);
            return INVALID_HANDLE_VALUE;
        }
        const DWORD error = GetLastError();
        free(temp);
        if (error != ERROR_FILE_EXISTS || attempt + 1 == SAVE_TEMP_TRIES) {
            reason_fail(REASON_SYSTEM, win_errno(error));
            return INVALID_HANDLE_VALUE;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Puts the complete new file, closed, in the target's place.
static int temp_commit(const SafeSave& save)
{
    const SaveTarget& target = save.target;
    if (target.exists) {
        // A file that another program holds open without letting it be
        // deleted cannot be replaced; ReplaceFileW would find that out
        // after moving things aside (wine leaves a file of its own then).
        const HANDLE probe = CreateFileW(target.path, DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            if (ReplaceFileW(target.path, save.temp, nullptr, 0, nullptr, nullptr))
                return IMG_OK;
        }
        // The old file went meanwhile: the new one takes the free name.
        if (GetLastError() != ERROR_FILE_NOT_FOUND)
            return win_fail();
    }
    if (MoveFileExW(save.temp, target.path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return IMG_OK;
    return win_fail();
}

// The end of a save whose stream is closed, `ok` telling whether
// everything written reached the file. A replacement is on the disk before
// it takes the name, since the old contents go then.
static int save_finish(SafeSave* save, int ok)
{
    if (save->way == SAFE_SAVE_DIRECT)
        return ok ? IMG_OK : 0;
    const HANDLE h = (HANDLE)_get_osfhandle(save->fd);
    if (ok && save->target.exists && !FlushFileBuffers(h))
        ok = win_fail();
    save_interrupt_hold();
    // The file keeps its mark unless it is complete; ReplaceFileW opens it
    // alone, so it is closed first.
    if (ok && !delete_mark(h, false))
        ok = win_fail();
    _close(save->fd);
    save->fd = -1;
    if (ok) {
        ok = temp_commit(*save);
        if (!ok)
            DeleteFileW(save->temp);
    }
    save_interrupt_release();
    free(save->temp);
    save->temp = nullptr;
    save_target_free(&save->target);
    return ok ? IMG_OK : 0;
}

// A direct output, opened by its name for writing as fopen's "wb" would.
static FILE* direct_open(const SaveTarget& target)
{
    if (target.folder) {
        reason_fail(REASON_SYSTEM, EISDIR);
        return nullptr;
    }
    const bool device = win_is_device_path(target.path);
    const HANDLE h =
        CreateFileW(target.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    device ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        win_fail();
        return nullptr;
    }
    FILE* const f = win_stream(h, "wb");
    if (!f)
        reason_fail_errno();
    return f;
}

// Whether the user may write to the existing file: a read-only one is
// refused as on other systems, and so is one the ACL or another process's
// share mode keeps from being written.
static bool old_writable(const SaveTarget& target)
{
    if (target.attributes & FILE_ATTRIBUTE_READONLY)
        return reason_fail(REASON_SYSTEM, EACCES);
    const HANDLE probe = CreateFileW(target.path, GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return win_fail();
    CloseHandle(probe);
    return true;
}

FILE* safe_save_begin(SaveTarget* found, SafeSave* save)
{
    *save = SafeSave{};
    save->target = *found;
    *found = SaveTarget{};
    SaveTarget& target = save->target;
    if (!target.name)
        return nullptr;
    if (target.direct) {
        FILE* const f = direct_open(target);
        save_target_free(&target);
        return f;
    }
    if (target.exists && !old_writable(target)) {
        save_target_free(&target);
        return nullptr;
    }
    save->way = SAFE_SAVE_BESIDE;
    const HANDLE h = temp_create(save);
    if (h == INVALID_HANDLE_VALUE) {
        save_target_free(&target);
        return nullptr;
    }
    save->fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_BINARY);
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (save->fd < 0) {
        CloseHandle(h);
        reason_fail(REASON_SYSTEM, EMFILE);
    } else if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS)) {
        win_fail();
    }
    FILE* const f = copy != INVALID_HANDLE_VALUE ? win_stream(copy, "wb") : nullptr;
    if (!f) {
        if (copy != INVALID_HANDLE_VALUE)
            reason_fail_errno();
        if (save->fd < 0) {
            // The handle is closed: the file went with its mark.
            save_interrupt_pending(nullptr);
            free(save->temp);
            save->temp = nullptr;
            save_target_free(&target);
            return nullptr;
        }
        save_finish(save, 0);
    }
    return f;
}

void safe_save_write_back(const SafeSave*)
{
}

int safe_save_end(SafeSave* save, FILE* file, int ok)
{
    bool closed = file_flush_checked(file) != 0;
    if (fclose(file) != 0)
        closed = reason_fail_errno();
    return save_finish(save, ok && closed);
}

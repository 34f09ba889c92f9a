// The output's name on Windows: a file, a new name, or a device or pipe
// written directly, told apart by opening what is there for its attributes
// alone. A symbolic link or junction is followed to the file it leads to,
// whose final path the save then writes beside: a link stays a link.
#include "save/target.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "image/image.h"
#include "image/path_windows.h"
#include "image/reason.h"

// The final path of the file `h` is open on, in the long form, or null.
static wchar_t* final_path(HANDLE h)
{
    const DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
    wchar_t* const path = n ? (wchar_t*)malloc(((size_t)n + 1) * sizeof(wchar_t)) : nullptr;
    if (path && GetFinalPathNameByHandleW(h, path, n + 1, FILE_NAME_NORMALIZED) - 1 < n)
        return path;
    free(path);
    return nullptr;
}

static int target_look(SaveTarget* target)
{
    if (win_is_device_path(target->path)) {
        target->direct = true;
        return IMG_OK;
    }
    const HANDLE h = CreateFileW(target->path, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A name that is not there yet is the entry to create; a folder
        // that is not there is no output.
        if (error == ERROR_FILE_NOT_FOUND)
            return IMG_OK;
        return reason_fail(REASON_SYSTEM, win_errno(error));
    }
    BY_HANDLE_FILE_INFORMATION info;
    int ok = IMG_OK;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        target->direct = true;
    } else if (!GetFileInformationByHandle(h, &info)) {
        ok = win_fail();
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        target->direct = true;
        target->folder = true;
    } else {
        target->exists = true;
        target->attributes = info.dwFileAttributes;
        // The name itself, not what it leads to, says whether it is a link.
        const DWORD own = GetFileAttributesW(target->path);
        if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) {
            wchar_t* const end = final_path(h);
            if (end) {
                free(target->path);
                target->path = end;
            } else {
                ok = win_fail();
            }
        }
    }
    CloseHandle(h);
    return ok;
}

int save_target_find(const char* name, SaveTarget* target)
{
    *target = SaveTarget{};
    target->path = win_long_path(name);
    if (!target->path)
        return reason_fail_errno();
    if (!target_look(target)) {
        save_target_free(target);
        return 0;
    }
    target->name = name;
    return IMG_OK;
}

bool save_target_is_open_on(const SaveTarget&, int)
{
    return false;
}

void save_target_free(SaveTarget* target)
{
    free(target->path);
    *target = SaveTarget{};
}

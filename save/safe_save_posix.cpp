// The save's begin and end: where the new file is written and how it takes
// the target's name.
#include "save/safe_save.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/fileio.h"
#include "image/image.h"
#include "image/reason.h"
#include "save/attributes.h"
#include "save/private_folder.h"
#include "save/temp_name.h"

const bool SAFE_SAVE_INPUT_CLOSED_FIRST = false;

// An unnamed file in the folder, or -1; `refused` tells that the file system
// (or a missing /proc, through which it is named later) does not allow one.
static int unnamed_open(int folder, bool* refused)
{
    *refused = false;
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Kernels without O_TMPFILE see O_DIRECTORY in it: EISDIR.
        *refused = errno == EOPNOTSUPP || errno == EISDIR;
        return -1;
    }
    char proc[32];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    struct stat st;
    if (lstat(proc, &st) != 0) {
        close(fd);
        *refused = true;
        return -1;
    }
    return fd;
}

// Gives the complete unnamed file its name: straight under the target's
// name when there is no file of that name (linkat never replaces), else
// under a temporary name that is then renamed over the target. Signals wait
// meanwhile, so that only SIGKILL between the two calls could leave the
// temporary name.
static int unnamed_link(int fd, const SaveTarget& target)
{
    char proc[32];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);

    bool ok = !target.exists &&
              linkat(AT_FDCWD, proc, target.folder, target.entry, AT_SYMLINK_FOLLOW) == 0;
    if (!ok && !target.exists && errno != EEXIST)
        reason_fail_errno();
    if (!ok && (target.exists || errno == EEXIST)) {
        char temp[SAVE_TEMP_NAME_SIZE];
        for (unsigned attempt = 0; attempt < SAVE_TEMP_TRIES; attempt++) {
            save_temp_name(temp, attempt);
            if (linkat(AT_FDCWD, proc, target.folder, temp, AT_SYMLINK_FOLLOW) == 0) {
                ok = renameat(target.folder, temp, target.folder, target.entry) == 0;
                if (!ok) {
                    reason_fail_errno();
                    unlinkat(target.folder, temp, 0);
                }
                break;
            }
            if (errno != EEXIST || attempt + 1 == SAVE_TEMP_TRIES) {
                reason_fail_errno();
                break;
            }
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return ok ? IMG_OK : 0;
}

// The folder's own record of the rename, on the disk. The file has its new
// name by now whatever this answers, so a failure is not the save's.
static void folder_sync(int folder)
{
    (void)fsync(folder);
}

// A stream on a duplicate of `fd`: the writer's stream is closed by the end
// of the save, which keeps `fd` open to settle and name the file.
static FILE* stream_on(int fd)
{
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        reason_fail_errno();
        return nullptr;
    }
    FILE* f = fdopen(copy, "wb");
    if (!f) {
        reason_fail_errno();
        close(copy);
    }
    return f;
}

// Whether the descriptor was opened for writing: one that was not (a file
// opened for reading, a path) is no output, even where its file could be
// opened anew for writing.
static bool descriptor_writable(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_PATH) == 0 &&
           ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

// The end of a save whose stream is closed, `ok` telling whether
// everything written reached the file. A replacement is settled and put on
// the disk before it takes the name, since the old contents go then.
static int save_finish(SafeSave* save, int ok)
{
    if (save->way == SAFE_SAVE_DIRECT)
        return ok ? IMG_OK : 0;
    SaveTarget& target = save->target;
    if (ok && target.exists)
        ok = attributes_settle(save->fd, target) && (fsync(save->fd) == 0 || reason_fail_errno());
    if (save->way == SAFE_SAVE_UNNAMED) {
        if (ok)
            ok = unnamed_link(save->fd, target);
        close(save->fd);
    } else {
        close(save->fd);
        ok = private_folder_end(target.folder, target.entry, ok);
    }
    save->fd = -1;
    if (ok && target.exists)
        folder_sync(target.folder);
    save_target_free(&target);
    return ok ? IMG_OK : 0;
}

// Whether the user may write to the existing file: it is opened for
// writing, without following a link or waiting, and closed again.
static bool old_writable(const SaveTarget& target)
{
    const int probe = openat(target.folder, target.entry,
                             O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        return reason_fail_errno();
    close(probe);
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
        const int descriptor = target.descriptor;
        const char* name = target.name;
        save_target_free(&target);
        if (descriptor < 0) {
            FILE* const f = fopen(name, "wb");
            if (!f)
                reason_fail_errno();
            return f;
        }
        if (!descriptor_writable(descriptor)) {
            reason_fail(REASON_DESCRIPTOR_READ_ONLY, descriptor);
            return nullptr;
        }
        return stream_on(descriptor);
    }
    if (target.exists && !old_writable(target)) {
        save_target_free(&target);
        return nullptr;
    }
    bool refused = false;
    save->way = SAFE_SAVE_UNNAMED;
    save->fd = unnamed_open(target.folder, &refused);
    if (save->fd < 0 && refused) {
        save->way = SAFE_SAVE_PRIVATE;
        save->fd = private_folder_begin(target.folder);
    }
    if (save->fd < 0) {
        reason_fail_errno();
        save_target_free(&target);
        return nullptr;
    }
    FILE* f = stream_on(save->fd);
    if (!f)
        save_finish(save, 0);
    return f;
}

void safe_save_write_back(const SafeSave* save)
{
    if (save->way != SAFE_SAVE_DIRECT && save->fd >= 0)
        (void)sync_file_range(save->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int safe_save_end(SafeSave* save, FILE* file, int ok)
{
    // The writer has flushed; the close may still fail (a file system that
    // reports a write's failure only then, as NFS does).
    bool closed = file_flush_checked(file) != 0;
    if (fclose(file) != 0)
        closed = reason_fail_errno();
    return save_finish(save, ok && closed);
}

// The output's name followed to the entry a save writes, one component and
// one symbolic link at a time, through descriptors of the folders.
#include "save/target.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/image.h"
#include "image/reason.h"

// Symbolic links followed before the name is given up, as the kernel does.
constexpr int SAVE_MAX_LINKS = 40;

// Opens the folder named by the first `length` bytes of `path`, relative
// to `from` unless the path is absolute. It goes one component at a time,
// so that the length of the whole path does not matter. The folder is
// opened for reading, for its fsync, where that is permitted, otherwise as
// a path only. Answers the descriptor, or -1.
static int folder_open(int from, const char* path, size_t length)
{
    const bool absolute = length > 0 && path[0] == '/';
    int at = openat(absolute ? AT_FDCWD : from, absolute ? "/" : ".",
                    O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t i = 0;
    while (at >= 0) {
        while (i < length && path[i] == '/')
            i++;
        size_t end = i;
        while (end < length && path[end] != '/')
            end++;
        if (end == i)
            break;
        char component[NAME_MAX + 1];
        if (end - i > NAME_MAX) {
            close(at);
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(component, path + i, end - i);
        component[end - i] = '\0';
        const int next = openat(at, component, O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(at);
        at = next;
        i = end;
    }
    if (at < 0)
        return -1;
    const int readable = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0)
        return at;
    close(at);
    return readable;
}

// Moves `target` to the folder part of `path` (the first `length` bytes),
// taken relative to its present folder.
static int target_move(SaveTarget* target, const char* path, size_t length)
{
    const int next = folder_open(target->folder, path, length);
    close(target->folder);
    target->folder = next;
    return next >= 0 ? IMG_OK : 0;
}

// Whether `folder` is this process's own folder of descriptors, the one
// /dev/fd, /dev/stdout and /dev/stderr lead to.
static bool descriptor_folder(int folder)
{
    struct stat here, own;
    return fstat(folder, &here) == 0 && stat("/proc/self/fd", &own) == 0 &&
           here.st_dev == own.st_dev && here.st_ino == own.st_ino;
}

// Whether `entry` of the process's folder of descriptors, `folder`, is one
// of the descriptors the process had before the walk, and so the output:
// the number of a descriptor open on the very file the entry leads to, and
// not the walk's own folder. That descriptor is written, whatever it is
// open on: a socket cannot be opened by name, and a regular file behind it
// is to be written where the descriptor stands (after its end when it
// appends), not replaced.
static bool descriptor_named(int folder, const char* entry, SaveTarget* target)
{
    int n = 0;
    for (const char* c = entry; *c; c++) {
        if (*c < '0' || *c > '9' || n > (INT_MAX - 9) / 10)
            return false;
        n = n * 10 + (*c - '0');
    }
    struct stat end, open_one;
    if (*entry == '\0' || n == folder || fstatat(folder, entry, &end, 0) != 0 ||
        fstat(n, &open_one) != 0 || open_one.st_dev != end.st_dev ||
        open_one.st_ino != end.st_ino)
        return false;
    target->descriptor = n;
    return true;
}

// The walk of save_target_find, from the folder of `name` on; what it
// opened stays in `target` whatever it answers.
static int target_walk(const char* name, SaveTarget* target)
{
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    target->folder = folder_open(AT_FDCWD, name, slash ? (size_t)(slash - name) + 1 : 0);
    if (target->folder < 0)
        return reason_fail_errno();

    char link[PATH_MAX];
    for (int links = 0;; links++) {
        // A name ending in a slash, "." or ".." is a folder, or nothing:
        // opening it for writing fails as it should.
        if (*base == '\0' || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) {
            target->direct = true;
            return IMG_OK;
        }
        const size_t base_length = strlen(base);
        if (base_length > NAME_MAX)
            return reason_fail(REASON_SYSTEM, ENAMETOOLONG);
        memcpy(target->entry, base, base_length + 1);

        struct stat st;
        if (fstatat(target->folder, target->entry, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? IMG_OK : reason_fail_errno();
        // A name in the process's folder of descriptors is a descriptor, or
        // no output at all: its link's text may name no file ("pipe:[N]"),
        // and the file it does name is not to be replaced.
        if (S_ISLNK(st.st_mode) && descriptor_folder(target->folder)) {
            if (!descriptor_named(target->folder, target->entry, target))
                return 0;
            target->direct = true;
            return IMG_OK;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link to a pipe or terminal is written directly, as the
            // named kind is.
            struct stat end;
            if (fstatat(target->folder, target->entry, &end, 0) == 0 && !S_ISREG(end.st_mode) &&
                !S_ISSOCK(end.st_mode)) {
                target->direct = true;
                return IMG_OK;
            }
            if (links == SAVE_MAX_LINKS)
                return reason_fail(REASON_SYSTEM, ELOOP);
            const ssize_t n = readlinkat(target->folder, target->entry, link, sizeof link);
            if (n < 0)
                return reason_fail_errno();
            if (n == 0 || (size_t)n >= sizeof link)
                return reason_fail(REASON_SYSTEM, ENAMETOOLONG);
            link[n] = '\0';
            const char* link_slash = strrchr(link, '/');
            base = link;
            if (link_slash) {
                if (!target_move(target, link, (size_t)(link_slash - link) + 1))
                    return reason_fail_errno();
                base = link_slash + 1;
            }
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            target->direct = true;
            return IMG_OK;
        }
        target->exists = true;
        target->old = st;
        return IMG_OK;
    }
}

int save_target_find(const char* name, SaveTarget* target)
{
    *target = SaveTarget{};
    if (!target_walk(name, target)) {
        save_target_free(target);
        return 0;
    }
    target->name = name;
    // A direct output is opened by its name, or is an open descriptor.
    if (target->direct && target->folder >= 0) {
        close(target->folder);
        target->folder = -1;
    }
    return IMG_OK;
}

bool save_target_is_open_on(const SaveTarget& target, int fd)
{
    struct stat output, other;
    return target.descriptor >= 0 && fstat(target.descriptor, &output) == 0 &&
           fstat(fd, &other) == 0 && output.st_dev == other.st_dev &&
           output.st_ino == other.st_ino;
}

void save_target_free(SaveTarget* target)
{
    if (target->folder >= 0)
        close(target->folder);
    *target = SaveTarget{};
}

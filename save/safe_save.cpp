// The safe save: which file a name stands for, where the new file is written
// and how it takes the name.
#include "save/safe_save.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "image/buffer.h"
#include "image/image.h"

static const int SAVE_CLEANUP_SIGNALS[SAVE_CLEANUP_SIGNAL_COUNT] = {SIGHUP, SIGINT, SIGQUIT,
                                                                    SIGTERM};

// Which of those had their default action when the program started; the
// others were ignored by whoever started it (nohup, trap '' INT) and stay so.
static bool g_cleanup_wanted[SAVE_CLEANUP_SIGNAL_COUNT];

void safe_save_init()
{
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++) {
        struct sigaction now;
        g_cleanup_wanted[i] = sigaction(SAVE_CLEANUP_SIGNALS[i], nullptr, &now) == 0 &&
                              ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_IGN);
    }
}

// ---- Which file a name stands for

// Symbolic links followed before the name is given up, as the kernel does.
constexpr int SAVE_MAX_LINKS = 40;

// What target_find found beside the entry it fills in: an output that is not
// a regular file, written by name or through an open descriptor.
struct SaveDirect {
    bool direct = false;
    int descriptor = -1;
};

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
static int target_move(SafeSave* target, const char* path, size_t length)
{
    const int next = folder_open(target->folder, path, length);
    close(target->folder);
    target->folder = next;
    return next >= 0 ? IMG_OK : 0;
}

// A socket cannot be opened by name, not even through /proc: when `entry`,
// a link to the socket `end`, is the number of this process's descriptor
// on that very socket (/proc/self/fd/N, /dev/fd/N), the save writes to the
// descriptor. Answers whether it is.
static bool descriptor_named(const char* entry, const struct stat& end, SaveDirect* direct)
{
    int n = 0;
    for (const char* c = entry; *c; c++) {
        if (*c < '0' || *c > '9' || n > (INT_MAX - 9) / 10)
            return false;
        n = n * 10 + (*c - '0');
    }
    struct stat open_one;
    if (*entry == '\0' || fstat(n, &open_one) != 0 || open_one.st_dev != end.st_dev ||
        open_one.st_ino != end.st_ino)
        return false;
    direct->descriptor = n;
    return true;
}

// Finds what `name` stands for, following symbolic links one by one: the
// regular file to replace, the entry to create (a name that does not exist,
// or the missing target of a dangling link), or an output that is not a
// regular file, marked in `direct`. Answers 0 when nothing can be saved there.
static int target_find(const char* name, SafeSave* target, SaveDirect* direct)
{
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    target->folder = folder_open(AT_FDCWD, name, slash ? (size_t)(slash - name) + 1 : 0);
    if (target->folder < 0)
        return 0;

    char link[PATH_MAX];
    for (int links = 0;; links++) {
        // A name ending in a slash, "." or ".." is a folder, or nothing:
        // opening it for writing fails as it should.
        if (*base == '\0' || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) {
            direct->direct = true;
            return IMG_OK;
        }
        const size_t base_length = strlen(base);
        if (base_length > NAME_MAX)
            return 0;
        memcpy(target->entry, base, base_length + 1);

        struct stat st;
        if (fstatat(target->folder, target->entry, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? IMG_OK : 0;
        if (S_ISLNK(st.st_mode)) {
            // A link to a pipe, socket or terminal is written directly, as
            // the named kind is; its text may name no file at all
            // (/dev/stdout is /proc/self/fd/1, and that link reads
            // "pipe:[N]" for a pipe).
            struct stat end;
            if (fstatat(target->folder, target->entry, &end, 0) == 0 && !S_ISREG(end.st_mode) &&
                (!S_ISSOCK(end.st_mode) || descriptor_named(target->entry, end, direct))) {
                direct->direct = true;
                return IMG_OK;
            }
            if (links == SAVE_MAX_LINKS)
                return 0;
            const ssize_t n = readlinkat(target->folder, target->entry, link, sizeof link);
            if (n <= 0 || (size_t)n >= sizeof link)
                return 0;
            link[n] = '\0';
            const char* link_slash = strrchr(link, '/');
            base = link;
            if (link_slash) {
                if (!target_move(target, link, (size_t)(link_slash - link) + 1))
                    return 0;
                base = link_slash + 1;
            }
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            direct->direct = true;
            return IMG_OK;
        }
        // An existing file the user may not write to fails as opening it
        // for writing would, rather than being replaced.
        const int probe = openat(target->folder, target->entry,
                                 O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return 0;
        close(probe);
        target->exists = true;
        target->old = st;
        return IMG_OK;
    }
}

// ---- Settling and naming the new file

// The extended attributes that say who may use a file: its ACLs. The
// group bits of a file with an access ACL hold the ACL's mask, not the
// owning group's rights, so the mode without the ACL would give the owning
// group the mask's rights. A failure to copy one of these fails the save.
static const char* const SAVE_ACCESS_ATTRIBUTES[] = {
    "system.posix_acl_access", "system.posix_acl_default", "system.nfs4_acl",
    "system.nfs4acl",          "system.richacl",
};
constexpr char SAVE_ACCESS_ACL[] = "system.posix_acl_access";

// Attributes the kernel computes from the old file's contents and metadata
// (integrity hashes), wrong for the new file: never copied.
static const char* const SAVE_OLD_CONTENT_ATTRIBUTES[] = {"security.evm", "security.ima"};

constexpr int SAVE_ATTRIBUTE_TRIES = 8;

static bool name_listed(const char* name, const char* const* list, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (strcmp(name, list[i]) == 0)
            return true;
    }
    return false;
}

// The list of `fd`'s attribute names (`name` null) or the value of one,
// in a block of its own that is made again if the attribute grows between
// the two calls. Answers the size, or -1 with errno set.
static ssize_t attribute_read(int fd, const char* name, BufferPtr* out)
{
    for (int attempt = 0; attempt < SAVE_ATTRIBUTE_TRIES; attempt++) {
        const ssize_t size = name ? fgetxattr(fd, name, nullptr, 0) : flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return size;
        out->reset(buffer_alloc((size_t)size));
        if (!*out) {
            errno = ENOMEM;
            return -1;
        }
        const ssize_t got = name ? fgetxattr(fd, name, out->get(), (size_t)size)
                                 : flistxattr(fd, (char*)out->get(), (size_t)size);
        if (got >= 0 || errno != ERANGE)
            return got;
    }
    errno = ERANGE;
    return -1;
}

// An attribute the file system or the user's rights do not let through
// (security.* without the privilege, a namespace the file system lacks), or
// one gone meanwhile: the copy goes on without it.
static bool attribute_refused(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP ||
           error == ENODATA;
}

// Copies the extended attributes of the old file `from` to the new file
// `to`, as `cp -a` does. An access attribute that cannot be copied (other
// than one gone meanwhile) answers 0.
static int attributes_copy(int from, int to)
{
    BufferPtr names;
    const ssize_t length = attribute_read(from, nullptr, &names);
    if (length < 0)
        return errno == ENOTSUP || errno == EOPNOTSUPP ? IMG_OK : 0;
    const char* list = (const char*)names.get();
    for (ssize_t at = 0; at < length;) {
        const char* name = list + at;
        const size_t name_length = strnlen(name, (size_t)(length - at));
        at += (ssize_t)name_length + 1;
        if (name_length == 0 || at > length ||
            name_listed(name, SAVE_OLD_CONTENT_ATTRIBUTES,
                        sizeof SAVE_OLD_CONTENT_ATTRIBUTES / sizeof *SAVE_OLD_CONTENT_ATTRIBUTES))
            continue;
        const bool access =
            name_listed(name, SAVE_ACCESS_ATTRIBUTES,
                        sizeof SAVE_ACCESS_ATTRIBUTES / sizeof *SAVE_ACCESS_ATTRIBUTES);
        BufferPtr value;
        const ssize_t size = attribute_read(from, name, &value);
        if (size >= 0 && fsetxattr(to, name, value.get(), (size_t)size, 0) == 0)
            continue;
        if (errno == ENODATA || (!access && attribute_refused(errno)))
            continue;
        return 0;
    }
    return IMG_OK;
}

// The old file, opened to read its attributes from: for reading, or for
// writing when only that is permitted (target_find saw that it is).
static int old_open(const SafeSave& target)
{
    const int flags = O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = openat(target.folder, target.entry, O_RDONLY | flags);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return openat(target.folder, target.entry, O_WRONLY | flags);
}

// Gives the new file the old one's owner, permission bits and extended
// attributes (its ACLs among them) and puts it on the disk, since the old
// contents go once it is renamed. A replaced file is never open to more
// users than the old one: an access ACL the new file inherited from its
// folder's default ACL goes, and the old file's ACL comes back or the save
// fails. The owner comes first: a change of owner clears the set-user-ID
// and set-group-ID bits. Then the mode, then the ACL, which sets the group
// bits to its mask as they were in the old file.
static int settle_replacement(int fd, const SafeSave& target)
{
    const struct stat& old = target.old;
    struct stat now;
    if (fstat(fd, &now) != 0)
        return 0;
    if (old.st_uid != now.st_uid || old.st_gid != now.st_gid) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted to keep the owner: keep the group if possible.
            (void)!fchown(fd, (uid_t)-1, old.st_gid);
        }
    }
    if (fremovexattr(fd, SAVE_ACCESS_ACL) != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != EOPNOTSUPP)
        return 0;
    if (fchmod(fd, old.st_mode & 07777) != 0)
        return 0;
    // An old file removed meanwhile has nothing more to keep.
    const int from = old_open(target);
    if (from < 0 && errno != ENOENT)
        return 0;
    const int copied = from < 0 || attributes_copy(from, fd);
    if (from >= 0)
        close(from);
    if (!copied)
        return 0;
    return fsync(fd) == 0 ? IMG_OK : 0;
}

// The folder's own record of the rename, on the disk. The file has its new
// name by now whatever this answers, so a failure is not the save's.
static void folder_sync(int folder)
{
    (void)fsync(folder);
}

constexpr char SAVE_TEMP_PREFIX[] = ".framsel-";
constexpr size_t SAVE_TEMP_PREFIX_LENGTH = sizeof SAVE_TEMP_PREFIX - 1;
constexpr int SAVE_TEMP_RANDOM = 6;
constexpr size_t SAVE_TEMP_NAME_SIZE = SAVE_TEMP_PREFIX_LENGTH + SAVE_TEMP_RANDOM + 1;
constexpr unsigned SAVE_TEMP_TRIES = 100;

// ".framsel-" and six letters or digits, different for every attempt.
static void temp_name(char* out, unsigned attempt)
{
    static const char SAVE_TEMP_LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    uint64_t v = ((uint64_t)t.tv_nsec << 22) ^ (uint64_t)t.tv_sec ^ ((uint64_t)getpid() << 42) ^
                 (uint64_t)(attempt + 1) * 0x9E3779B97F4A7C15ull;
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    memcpy(out, SAVE_TEMP_PREFIX, SAVE_TEMP_PREFIX_LENGTH);
    for (int i = 0; i < SAVE_TEMP_RANDOM; i++) {
        out[SAVE_TEMP_PREFIX_LENGTH + i] = SAVE_TEMP_LETTERS[v % (sizeof SAVE_TEMP_LETTERS - 1)];
        v /= sizeof SAVE_TEMP_LETTERS - 1;
    }
    out[SAVE_TEMP_PREFIX_LENGTH + SAVE_TEMP_RANDOM] = '\0';
}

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
static int unnamed_link(int fd, const SafeSave& target)
{
    char proc[32];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);

    bool ok = !target.exists &&
              linkat(AT_FDCWD, proc, target.folder, target.entry, AT_SYMLINK_FOLLOW) == 0;
    if (!ok && (target.exists || errno == EEXIST)) {
        char temp[SAVE_TEMP_NAME_SIZE];
        for (unsigned attempt = 0; attempt < SAVE_TEMP_TRIES; attempt++) {
            temp_name(temp, attempt);
            if (linkat(AT_FDCWD, proc, target.folder, temp, AT_SYMLINK_FOLLOW) == 0) {
                ok = renameat(target.folder, temp, target.folder, target.entry) == 0;
                if (!ok)
                    unlinkat(target.folder, temp, 0);
                break;
            }
            if (errno != EEXIST)
                break;
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return ok ? IMG_OK : 0;
}

// ---- The private folder, for file systems without unnamed files

// The save in progress: the folder that holds the private folder, and the
// private folder and its file by their names there, removed by the handler
// if a signal ends the process before the rename.
static volatile sig_atomic_t g_pending = 0;
static int g_pending_folder = -1;
static char g_private_folder[SAVE_TEMP_NAME_SIZE];
static char g_private_file[SAVE_TEMP_NAME_SIZE + 4];

// Where close_range is missing (kernels before 5.9), descriptors are closed
// one by one up to the limit on open files, or this many at most.
constexpr rlim_t SAVE_DESCRIPTOR_BOUND_MAX = 1 << 16;
static unsigned g_descriptor_bound = 1024;

// Closes every descriptor above the standard ones but `keep`; close_range
// and close are plain system calls, safe in a signal handler.
static void descriptors_close_except(int keep)
{
    const unsigned kept = (unsigned)keep;
    if ((kept <= 3 || close_range(3, kept - 1, 0) == 0) && close_range(kept + 1, ~0u, 0) == 0)
        return;
    for (unsigned fd = 3; fd < g_descriptor_bound; fd++) {
        if (fd != kept)
            close((int)fd);
    }
}

static void private_remove_and_reraise(int sig)
{
    if (g_pending) {
        // A file system that is asked to remove a file still open keeps it
        // under a hidden name (FUSE's .fuse_hidden*, NFS's .nfs*), and the
        // folder could not be removed: the file is closed first, the
        // writer's duplicate of it too. The process ends here, so every
        // descriptor but the folder's goes.
        descriptors_close_except(g_pending_folder);
        unlinkat(g_pending_folder, g_private_file, 0);
        unlinkat(g_pending_folder, g_private_folder, AT_REMOVEDIR);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

static void cleanup_install(struct sigaction* saved)
{
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0)
        g_descriptor_bound = (unsigned)std::min<rlim_t>(files.rlim_cur, SAVE_DESCRIPTOR_BOUND_MAX);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = private_remove_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++)
        sigaddset(&sa.sa_mask, SAVE_CLEANUP_SIGNALS[i]);
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++) {
        if (g_cleanup_wanted[i])
            sigaction(SAVE_CLEANUP_SIGNALS[i], &sa, &saved[i]);
    }
}

static void cleanup_restore(const struct sigaction* saved)
{
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++) {
        if (g_cleanup_wanted[i])
            sigaction(SAVE_CLEANUP_SIGNALS[i], &saved[i], nullptr);
    }
}

// Makes the private folder (mode 0700, so nobody else can put a file in it)
// and creates the file in it afresh: a file created new, not truncated, is
// not flushed whole when it is closed, as ext4 does for a truncated file.
// Answers the file's descriptor, or -1 with nothing left behind.
static int private_open(int folder)
{
    for (unsigned attempt = 0; attempt < SAVE_TEMP_TRIES; attempt++) {
        temp_name(g_private_folder, attempt);
        if (mkdirat(folder, g_private_folder, 0700) == 0) {
            snprintf(g_private_file, sizeof g_private_file, "%s/new", g_private_folder);
            const int fd = openat(folder, g_private_file,
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0)
                unlinkat(folder, g_private_folder, AT_REMOVEDIR);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Makes the private folder and its file, with the clean-up handlers
// installed first. Answers the file's descriptor, or -1 with the handlers
// restored and nothing left behind.
static int private_begin(SafeSave* save)
{
    sigset_t block, previous;
    sigemptyset(&block);
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++)
        sigaddset(&block, SAVE_CLEANUP_SIGNALS[i]);
    cleanup_install(save->saved);

    // The names are published to the handler in the same blocked window in
    // which the folder is made, so an interrupt never leaves them behind.
    sigprocmask(SIG_BLOCK, &block, &previous);
    const int fd = private_open(save->folder);
    if (fd >= 0) {
        g_pending_folder = save->folder;
        g_pending = 1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0)
        cleanup_restore(save->saved);
    return fd;
}

// Renames the complete private file over the target, or removes it, and
// the private folder in either case; the handlers then go.
static int private_end(SafeSave* save, int ok)
{
    sigset_t block, previous;
    sigemptyset(&block);
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++)
        sigaddset(&block, SAVE_CLEANUP_SIGNALS[i]);
    sigprocmask(SIG_BLOCK, &block, &previous);
    if (ok && renameat(save->folder, g_private_file, save->folder, save->entry) != 0)
        ok = 0;
    if (!ok)
        unlinkat(save->folder, g_private_file, 0);
    unlinkat(save->folder, g_private_folder, AT_REMOVEDIR);
    g_pending = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    cleanup_restore(save->saved);
    return ok;
}

// ---- The save

// A stream on a duplicate of `fd`: the writer's stream is closed by the end
// of the save, which keeps `fd` open to settle and name the file.
static FILE* stream_on(int fd)
{
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    FILE* f = fdopen(copy, "wb");
    if (!f)
        close(copy);
    return f;
}

// The end of a save whose stream is closed, `ok` telling whether
// everything written reached the file.
static int save_finish(SafeSave* save, int ok)
{
    if (save->way == SAFE_SAVE_DIRECT)
        return ok ? IMG_OK : 0;
    if (ok && save->exists)
        ok = settle_replacement(save->fd, *save);
    if (save->way == SAFE_SAVE_UNNAMED) {
        if (ok)
            ok = unnamed_link(save->fd, *save);
        close(save->fd);
    } else {
        close(save->fd);
        ok = private_end(save, ok);
    }
    save->fd = -1;
    if (ok && save->exists)
        folder_sync(save->folder);
    close(save->folder);
    save->folder = -1;
    return ok ? IMG_OK : 0;
}

FILE* safe_save_begin(const char* name, SafeSave* save)
{
    SaveDirect direct;
    if (!target_find(name, save, &direct)) {
        if (save->folder >= 0)
            close(save->folder);
        save->folder = -1;
        return nullptr;
    }
    if (direct.direct) {
        save->way = SAFE_SAVE_DIRECT;
        close(save->folder);
        save->folder = -1;
        return direct.descriptor < 0 ? fopen(name, "wb") : stream_on(direct.descriptor);
    }
    bool refused = false;
    save->way = SAFE_SAVE_UNNAMED;
    save->fd = unnamed_open(save->folder, &refused);
    if (save->fd < 0 && refused) {
        save->way = SAFE_SAVE_PRIVATE;
        save->fd = private_begin(save);
    }
    if (save->fd < 0) {
        close(save->folder);
        save->folder = -1;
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

bool safe_save_direct(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0 && !S_ISREG(st.st_mode);
}

int safe_save_end(SafeSave* save, FILE* file, int ok)
{
    // The writer has flushed; the close may still fail (a file system that
    // reports a write's failure only then, as NFS does).
    bool closed = fflush(file) == 0 && !ferror(file);
    if (fclose(file) != 0)
        closed = false;
    return save_finish(save, ok && closed);
}

// The private folder and the signal handler that removes it.
#include "save/private_folder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/reason.h"
#include "save/temp_name.h"

constexpr int SAVE_CLEANUP_SIGNAL_COUNT = 4;
static const int SAVE_CLEANUP_SIGNALS[SAVE_CLEANUP_SIGNAL_COUNT] = {SIGHUP, SIGINT, SIGQUIT,
                                                                    SIGTERM};

// Where close_range is missing (kernels before 5.9), descriptors are closed
// one by one up to the limit on open files, or this many at most.
constexpr rlim_t SAVE_DESCRIPTOR_BOUND_MAX = 1 << 16;

// The private-folder save in progress, as the signal handler finds it. The
// handler reads the names and the bound only once `pending` is set, which
// is done, with the names, while the clean-up signals are blocked.
struct PrivateFolderState {
    // Which clean-up signals had their default action when the program
    // started; the others were ignored by whoever started it and stay so.
    bool cleanup_wanted[SAVE_CLEANUP_SIGNAL_COUNT];
    // The handlers the save replaced, given back at its end.
    struct sigaction saved[SAVE_CLEANUP_SIGNAL_COUNT];
    // The descriptors the handler closes one by one without close_range.
    unsigned descriptor_bound;
    volatile sig_atomic_t pending;
    // The folder that holds the private folder, and the private folder and
    // its file by their names there.
    volatile sig_atomic_t folder;
    char folder_name[SAVE_TEMP_NAME_SIZE];
    char file_name[SAVE_TEMP_NAME_SIZE + 4];
};

static PrivateFolderState g_private = {{}, {}, 1024, 0, -1, {}, {}};

void private_folder_init()
{
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++) {
        struct sigaction now;
        g_private.cleanup_wanted[i] = sigaction(SAVE_CLEANUP_SIGNALS[i], nullptr, &now) == 0 &&
                                      ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_IGN);
    }
}

// Closes every descriptor above the standard ones but `keep`; close_range
// and close are plain system calls, safe in a signal handler.
static void descriptors_close_except(int keep)
{
    const unsigned kept = (unsigned)keep;
    if ((kept <= 3 || close_range(3, kept - 1, 0) == 0) && close_range(kept + 1, ~0u, 0) == 0)
        return;
    for (unsigned fd = 3; fd < g_private.descriptor_bound; fd++) {
        if (fd != kept)
            close((int)fd);
    }
}

static void private_remove_and_reraise(int sig)
{
    if (g_private.pending) {
        // A file system that is asked to remove a file still open keeps it
        // under a hidden name (FUSE's .fuse_hidden*, NFS's .nfs*), and the
        // folder could not be removed: the file is closed first, the
        // writer's duplicate of it too. The process ends here, so every
        // descriptor but the folder's goes.
        const int folder = g_private.folder;
        descriptors_close_except(folder);
        unlinkat(folder, g_private.file_name, 0);
        unlinkat(folder, g_private.folder_name, AT_REMOVEDIR);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

static void cleanup_signals(sigset_t* set)
{
    sigemptyset(set);
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++)
        sigaddset(set, SAVE_CLEANUP_SIGNALS[i]);
}

static void cleanup_install()
{
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0)
        g_private.descriptor_bound =
            (unsigned)std::min<rlim_t>(files.rlim_cur, SAVE_DESCRIPTOR_BOUND_MAX);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = private_remove_and_reraise;
    cleanup_signals(&sa.sa_mask);
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++) {
        if (g_private.cleanup_wanted[i])
            sigaction(SAVE_CLEANUP_SIGNALS[i], &sa, &g_private.saved[i]);
    }
}

static void cleanup_restore()
{
    for (int i = 0; i < SAVE_CLEANUP_SIGNAL_COUNT; i++) {
        if (g_private.cleanup_wanted[i])
            sigaction(SAVE_CLEANUP_SIGNALS[i], &g_private.saved[i], nullptr);
    }
}

// Makes the private folder (mode 0700, so nobody else can put a file in it)
// and creates the file in it afresh: a file created new, not truncated, is
// not flushed whole when it is closed, as ext4 does for a truncated file.
// Answers the file's descriptor, or -1 with nothing left behind.
static int private_open(int folder)
{
    for (unsigned attempt = 0; attempt < SAVE_TEMP_TRIES; attempt++) {
        save_temp_name(g_private.folder_name, attempt);
        if (mkdirat(folder, g_private.folder_name, 0700) == 0) {
            snprintf(g_private.file_name, sizeof g_private.file_name, "%s/new",
                     g_private.folder_name);
            const int fd = openat(folder, g_private.file_name,
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0)
                unlinkat(folder, g_private.folder_name, AT_REMOVEDIR);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int private_folder_begin(int folder)
{
    sigset_t block, previous;
    cleanup_signals(&block);
    cleanup_install();

    // The names are published to the handler in the same blocked window in
    // which the folder is made, so an interrupt never leaves them behind.
    sigprocmask(SIG_BLOCK, &block, &previous);
    const int fd = private_open(folder);
    if (fd >= 0) {
        g_private.folder = folder;
        g_private.pending = 1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0)
        cleanup_restore();
    return fd;
}

int private_folder_end(int folder, const char* entry, int ok)
{
    sigset_t block, previous;
    cleanup_signals(&block);
    sigprocmask(SIG_BLOCK, &block, &previous);
    if (ok && renameat(folder, g_private.file_name, folder, entry) != 0)
        ok = reason_fail_errno();
    if (!ok)
        unlinkat(folder, g_private.file_name, 0);
    unlinkat(folder, g_private.folder_name, AT_REMOVEDIR);
    g_private.pending = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    cleanup_restore();
    return ok;
}

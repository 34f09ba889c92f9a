// The test support's calls of a POSIX system: temporary folders, programs
// run with their streams captured, mounts.
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/system.h"

extern char** environ;

FILE* fopen_path(const std::string& path, const char* mode)
{
    return fopen(path.c_str(), mode);
}

bool make_folder(const std::string& path)
{
    return mkdir(path.c_str(), 0700) == 0;
}

bool make_fifo(const std::string& path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}

FILE* temp_stream()
{
    return tmpfile();
}

TempDir::TempDir(const char* base)
{
    if (!base)
        base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/framsel-test-XXXXXX";
    if (!mkdtemp(&templ[0]))
        ADD_FAILURE() << "mkdtemp failed";
    path = templ;
}

TempDir::~TempDir()
{
    const std::string cmd = "chmod -R u+rwx " + shell_quote(path) + " 2>/dev/null; rm -rf " +
                            shell_quote(path);
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", path.c_str());
}

void make_sparse(const std::string& path, const Bytes& head, int64_t size)
{
    write_bytes(path, head);
    ASSERT_EQ(truncate(path.c_str(), (off_t)size), 0);
}

std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

RunResult run_argv(const std::vector<std::string>& argv)
{
    interop_check(argv);
    RunResult result;
    char out_name[] = "/tmp/framsel-out-XXXXXX";
    char err_name[] = "/tmp/framsel-err-XXXXXX";
    const int out_fd = mkstemp(out_name);
    const int err_fd = mkstemp(err_name);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);

    std::vector<char*> args = spawn_words(argv);

    pid_t pid;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    close(err_fd);
    result.out = slurp_and_remove(out_name);
    result.err = slurp_and_remove(err_name);
    return result;
}

RunResult run_shell(const std::string& command)
{
    return run_argv({"/bin/sh", "-c", command});
}

std::string as_nobody(const std::string& command, const std::string& groups)
{
    if (geteuid() != 0)
        return command;
    return "setpriv --reuid=65534 --regid=65534 " +
           (groups.empty() ? std::string("--clear-groups") : "--groups=" + groups) + " sh -c " +
           shell_quote(command);
}

char** environment_entries()
{
    return environ;
}

// ---- File systems mounted for the save tests

// Moves this process, once, into a mount namespace of its own in which no
// mount is shared with the rest of the system, so that what the tests
// mount goes with the process even when a test dies. Answers whether it is
// in one.
static bool own_mount_namespace()
{
    static int state = -1;
    if (state < 0) {
        state = unshare(CLONE_NEWNS) == 0 &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    return state == 1;
}

TmpfsMount::TmpfsMount(const std::string& where) : path(where)
{
    mounted = own_mount_namespace() &&
              mount("framsel-test", path.c_str(), "tmpfs", 0, "mode=0700") == 0;
}

TmpfsMount::~TmpfsMount()
{
    if (mounted && umount2(path.c_str(), MNT_DETACH) != 0)
        fprintf(stderr, "could not unmount %s\n", path.c_str());
}

BindfsMount::BindfsMount(const std::string& source, const std::string& where,
                         const std::string& options)
    : mountpoint(where)
{
    own_mount_namespace();
    struct stat before, after;
    // bindfs returns once the file system is mounted, leaving its daemon.
    const std::string command =
        "bindfs " + options + " " + shell_quote(source) + " " + shell_quote(mountpoint);
    mounted = stat(mountpoint.c_str(), &before) == 0 && system(command.c_str()) == 0 &&
              stat(mountpoint.c_str(), &after) == 0 && after.st_dev != before.st_dev;
}

BindfsMount::~BindfsMount()
{
    if (mounted && umount2(mountpoint.c_str(), 0) != 0 &&
        system(("fusermount -u -z " + shell_quote(mountpoint)).c_str()) != 0)
        fprintf(stderr, "could not unmount %s\n", mountpoint.c_str());
}

// The safe save in the conditions that only an unusual folder, name, user
// or system call answer brings about: the standard streams while a save
// waits, names of the longest length, a folder its user may not read, link
// loops, the group of a file replaced by another user, and what the save
// does when a call refuses it once or for good.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

extern char** environ;

namespace {

// A 4 x 4 clip of a raw picture: its pixels and the four-byte trailer.
constexpr size_t kClipSize = 16 + 4;

std::string text_of(const std::string& path)
{
    const Bytes b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

std::string clip_command(const std::string& framsel, const std::string& in, const std::string& out)
{
    return framsel + " " + shell_quote(in) + " " + shell_quote(out) + " /H4 /V4";
}

bool says_unable_to_save(const RunResult& r, const std::string& out)
{
    return r.err.find("Error: unable to save image '" + out + "'\n") != std::string::npos;
}

// Started with all three standard streams closed, the program must give
// each of them /dev/null before it opens anything: a file opened into a
// closed one would receive the progress or the messages meant for it. The
// output is a FIFO, so the run waits with its descriptors on show.
TEST(SaveFaults, ClosedStandardStreamsAreTheNullDeviceWhileASaveWaits)
{
    TempDir dir;
    write_bytes(dir / "in.raw", gray_raw(10, 10, 1));
    const std::string fifo = dir / "out.raw";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bin = FRAMSEL_BIN, in = dir / "in.raw", out = fifo, w = "/H4", h = "/V4";
    char* argv[] = {&bin[0], &in[0], &out[0], &w[0], &h[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; fd++)
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The output's open (with O_CREAT, unlike anything before it) waits for
    // a reader of the FIFO.
    const std::string proc = "/proc/" + std::to_string(pid);
    bool waiting = false;
    for (int i = 0; i < 20000 && !waiting; i++) {
        long call = -1;
        unsigned long folder = 0, path = 0, flags = 0;
        waiting = sscanf(text_of(proc + "/syscall").c_str(), "%ld %lx %lx %lx", &call, &folder,
                         &path, &flags) == 4 &&
                  call == SYS_openat && (flags & O_CREAT);
        if (!waiting)
            usleep(1000);
    }
    EXPECT_TRUE(waiting) << "the save never waited for the FIFO";
    for (int fd = 0; waiting && fd <= 2; fd++) {
        char target[PATH_MAX] = {};
        const ssize_t n =
            readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        EXPECT_EQ(std::string(target, n > 0 ? (size_t)n : 0), "/dev/null") << "descriptor " << fd;
        unsigned flags = 0;
        const std::string info = text_of(proc + "/fdinfo/" + std::to_string(fd));
        const size_t at = info.find("flags:");
        EXPECT_TRUE(at != std::string::npos &&
                    sscanf(info.c_str() + at, "flags: %o", &flags) == 1 &&
                    (int)(flags & O_ACCMODE) == (fd == 0 ? O_RDONLY : O_WRONLY))
            << "descriptor " << fd << ": " << info;
    }

    Bytes saved;
    if (waiting) {
        const int reader = open(fifo.c_str(), O_RDONLY);
        char buf[4096];
        for (ssize_t n; reader >= 0 && (n = read(reader, buf, sizeof buf)) > 0;)
            saved.insert(saved.end(), buf, buf + n);
        if (reader >= 0)
            close(reader);
    } else {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(saved.size(), kClipSize);
}

// Every path is resolved before the save chooses its way: a link loop must
// fail at once, as the kernel's ELOOP does, and a chain as long as the
// kernel follows (40 links) must be followed to its end. The deadline
// catches only a loop that is followed for ever.
TEST(SaveFaults, LinkLoopsFailPromptlyAndChainsOfFortyLinksAreFollowed)
{
    TempDir dir;
    const std::string in = dir / "in.raw";
    write_bytes(in, gray_raw(10, 10, 2));
    ASSERT_EQ(symlink("self.raw", (dir / "self.raw").c_str()), 0);
    // Through the folder part of the links, which reopens the folder.
    ASSERT_EQ(symlink("./b.raw", (dir / "a.raw").c_str()), 0);
    const std::string back = "../" + dir.path.substr(dir.path.rfind('/') + 1) + "/a.raw";
    ASSERT_EQ(symlink(back.c_str(), (dir / "b.raw").c_str()), 0);
    for (const char* chain : {"forty", "fortyone"}) {
        const int links = std::string(chain) == "forty" ? 40 : 41;
        for (int i = 0; i < links; i++) {
            const std::string next = i + 1 < links ? chain + std::to_string(i + 1) + ".raw"
                                                   : std::string(chain) + "-target.raw";
            ASSERT_EQ(symlink(next.c_str(), (dir / (chain + std::to_string(i) + ".raw")).c_str()),
                      0);
        }
        write_bytes(dir / (std::string(chain) + "-target.raw"), {1, 2, 3});
    }
    const std::vector<std::string> before = folder_entries(dir.path);

    struct Case {
        const char* out;
        bool saved;
    };
    for (const Case& c : {Case{"self.raw", false}, Case{"a.raw", false}, Case{"forty0.raw", true},
                          Case{"fortyone0.raw", false}}) {
        const std::string out = dir / c.out;
        const RunResult r =
            run_shell("timeout 10 " + clip_command(shell_quote(FRAMSEL_BIN), in, out));
        if (c.saved) {
            EXPECT_EQ(r.status, 1) << c.out << ": " << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << c.out << " (124: still following links after 10 s)";
            EXPECT_TRUE(says_unable_to_save(r, out)) << c.out << ": " << r.err;
        }
    }
    EXPECT_EQ(read_bytes(dir / "forty-target.raw").size(), kClipSize);
    EXPECT_EQ(read_bytes(dir / "fortyone-target.raw"), Bytes({1, 2, 3}));
    EXPECT_EQ(folder_entries(dir.path), before);
}

// A kernel without O_TMPFILE answers EISDIR, a file system without unnamed
// files EOPNOTSUPP: both go through the private folder. Any other error
// is the save's own failure, and the old file stays.
TEST(SaveFaults, OnlyARefusalOfUnnamedFilesSendsTheSaveToThePrivateFolder)
{
    const Bytes old_picture = gray_raw(10, 10, 3);
    struct Case {
        const char* name;
        int error;
        bool saved;
    };
    for (const Case& c : {Case{"EISDIR", EISDIR, true}, Case{"ENOSPC", ENOSPC, false}}) {
        TempDir dir;
        const std::string pic = dir / "pic.raw";
        write_bytes(pic, old_picture);
        const RunResult r =
            run_shell(framsel_refusing_command(c.error) + " " + shell_quote(pic) + " /H4 /V4");
        if (c.saved) {
            EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
            EXPECT_EQ(read_bytes(pic).size(), kClipSize) << c.name;
        } else {
            EXPECT_EQ(r.status, 0) << c.name;
            EXPECT_TRUE(says_unable_to_save(r, pic)) << c.name << ": " << r.err;
            EXPECT_EQ(read_bytes(pic), old_picture) << c.name;
        }
        EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"pic.raw"}) << c.name;
    }
}

// The new file's name, or the private folder's, taken by another process
// between the check and the call: the save tries another temporary name.
TEST(SaveFaults, ANameFoundTakenOnceIsTriedAgainUnderAnother)
{
    struct Case {
        SaveWay way;
        const char* call;  // the call that answers EEXIST the first time
        bool exists;       // the output is a file to replace
    };
    for (const Case& c : {Case{SAVE_UNNAMED, "linkat", false}, Case{SAVE_UNNAMED, "linkat", true},
                          Case{SAVE_PRIVATE_FOLDER, "mkdirat", false},
                          Case{SAVE_PRIVATE_FOLDER, "mkdirat", true}}) {
        const std::string what = std::string(c.call) + (c.exists ? ", replacing" : ", new");
        TempDir dir;
        const std::string in = dir / "in.raw", out = dir / "out.raw";
        write_bytes(in, gray_raw(10, 10, 4));
        if (c.exists)
            write_bytes(out, {1, 2, 3});
        const RunResult r = run_shell("strace -qq -o /dev/null -e trace=" + std::string(c.call) +
                                      " -e inject=" + c.call + ":error=EEXIST:when=1 " +
                                      clip_command(framsel_command(c.way, true), in, out));
        EXPECT_EQ(r.status, 1) << what << ": " << r.err;
        EXPECT_EQ(read_bytes(out).size(), kClipSize) << what;
        EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"in.raw", "out.raw"})) << what;
    }
}

// A private folder made but whose file cannot be created in it is removed
// again, and the save fails with the old file untouched.
TEST(SaveFaults, APrivateFolderWhoseFileCannotBeMadeIsRemoved)
{
    for (bool exists : {false, true}) {
        TempDir dir;
        const std::string in = dir / "in.raw", out = dir / "out.raw";
        write_bytes(in, gray_raw(10, 10, 5));
        if (exists)
            write_bytes(out, {1, 2, 3});
        const RunResult r =
            run_shell(clip_command(framsel_refusing_command(EOPNOTSUPP, EEXIST), in, out));
        EXPECT_EQ(r.status, 0) << exists;
        EXPECT_TRUE(says_unable_to_save(r, out)) << r.err;
        const std::vector<std::string> left = exists ? std::vector<std::string>{"in.raw", "out.raw"}
                                                     : std::vector<std::string>{"in.raw"};
        EXPECT_EQ(folder_entries(dir.path), left);
        if (exists) {
            EXPECT_EQ(read_bytes(out), Bytes({1, 2, 3}));
        }
    }
}

}  // namespace

namespace {

class SaveFaultWays : public ::testing::TestWithParam<SaveWay> {
protected:
    std::string framsel() const { return framsel_command(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Way, SaveFaultWays, ::testing::Values(SAVE_UNNAMED, SAVE_PRIVATE_FOLDER),
                         [](const auto& test) { return std::string(save_way_name(test.param)); });

// 255 bytes is the longest name a folder entry may have, for the folders of
// the path and for the file alike; one byte more is refused.
TEST_P(SaveFaultWays, NamesOfTheLongestLengthAreSavedAndLongerOnesRefused)
{
    TempDir dir;
    const std::string folder_name(NAME_MAX, 'd');
    const std::string folder = dir / folder_name;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string name = std::string(NAME_MAX - 4, 'n') + ".raw";
    const std::string pic = folder + "/" + name;
    const std::string in = dir / "in.raw";
    write_bytes(in, gray_raw(10, 10, 6));

    RunResult created = run_shell(clip_command(framsel(), in, pic));
    EXPECT_EQ(created.status, 1) << created.err;
    EXPECT_EQ(read_bytes(pic).size(), kClipSize);
    write_bytes(pic, gray_raw(10, 10, 7));
    RunResult in_place = run_shell(framsel() + " " + shell_quote(pic) + " /H4 /V4");
    EXPECT_EQ(in_place.status, 1) << in_place.err;
    EXPECT_EQ(read_bytes(pic).size(), kClipSize);

    for (const std::string& out : {dir / (folder_name + "d") + "/new.raw", folder + "/n" + name}) {
        RunResult r = run_shell(clip_command(framsel(), in, out));
        EXPECT_EQ(r.status, 0) << out.size();
        EXPECT_TRUE(says_unable_to_save(r, out)) << r.err;
    }
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{folder_name, "in.raw"}));
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{name});
}

// A folder its user may write to and search but not read (mode 0333) can
// be opened only as a path: the save is made there all the same, and only
// the folder's fsync, which needs it opened for reading, is given up.
TEST_P(SaveFaultWays, AFolderThatCannotBeReadIsSavedInto)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder owned by another user needs root";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string in = dir / "in.raw", folder = dir / "unreadable";
    write_bytes(in, gray_raw(10, 10, 8));
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    write_bytes(folder + "/old.raw", {1, 2, 3});
    ASSERT_EQ(chown((folder + "/old.raw").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0333), 0);
    for (const char* name : {"new.raw", "old.raw"}) {
        const std::string out = folder + "/" + name;
        RunResult r = run_shell(as_nobody(clip_command(framsel(), in, out)));
        EXPECT_EQ(r.status, 1) << name << ": " << r.err;
        EXPECT_EQ(read_bytes(out).size(), kClipSize) << name;
    }
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"new.raw", "old.raw"}));
}

// What a user replacing a file keeps of it. A file of root:100 replaced by
// a member of group 100, who may not give it back to root, stays in group
// 100, and so readable and writable by the group. A file of the user's own
// that they may only write (mode 0200) has its attributes read through a
// descriptor opened for writing, and is replaced.
TEST_P(SaveFaultWays, AFileReplacedByAnUnprivilegedUserKeepsWhatItMay)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file owned by another user needs root";
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        const char* groups;  // the user's supplementary groups
    };
    const Case cases[] = {
        {"root's, in the user's group", 0, 100, 0664, "100"},
        {"the user's own, write-only", 65534, 65534, 0200, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
        const std::string in = dir / "in.raw", pic = dir / "pic.raw";
        write_bytes(in, gray_raw(10, 10, 9));
        ASSERT_EQ(chmod(in.c_str(), 0644), 0);
        write_bytes(pic, {1, 2, 3});
        ASSERT_EQ(chown(pic.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(pic.c_str(), c.mode), 0);
        RunResult r = run_shell(as_nobody(clip_command(framsel(), in, pic), c.groups));
        ASSERT_EQ(r.status, 1) << c.what << ": " << r.err;
        struct stat st;
        ASSERT_EQ(stat(pic.c_str(), &st), 0);
        EXPECT_EQ(read_bytes(pic).size(), kClipSize) << c.what;
        EXPECT_EQ(st.st_uid, 65534u) << c.what;
        EXPECT_EQ(st.st_gid, c.group) << c.what;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
        EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"in.raw", "pic.raw"}))
            << c.what;
    }
}

}  // namespace

// The safe save: a failed save leaves an existing file exactly as it was
// and leaves no temporary file behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

extern char** environ;

namespace {

const std::string kBin = FRAMSEL_BIN;

TEST(SafeSave, FileSizeLimitFailsTheSaveAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string in = dir / "pic.raw";
    const Bytes original = gray_raw(300, 300, 1);
    write_bytes(in, original);
    // The shell ignores SIGXFSZ, as a user's script might; the limit of 16
    // blocks is far below the 40 KB clip. The in-place save must fail.
    RunResult r = run_shell("trap '' XFSZ; ulimit -f 16; " + shell_quote(kBin) + " " +
                            shell_quote(in) + " /H200 /V200");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Error: unable to save image '" + in + "'\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_bytes(in), original);
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"pic.raw"});
}

TEST(SafeSave, ReplacingKeepsPermissionBitsAndNewFilesFollowTheUmask)
{
    TempDir dir;
    const std::string in = dir / "in", out = dir / "out";
    write_bytes(in, gray_raw(10, 10, 2));
    write_bytes(out, {1, 2, 3});
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    EXPECT_EQ(run_framsel({in, out, "/H4", "/V4"}).status, 1);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_bytes(out).size(), 16u + 4u);

    RunResult r = run_shell("umask 027; " + shell_quote(kBin) + " " + shell_quote(in) + " " +
                            shell_quote(dir / "new") + " /H4 /V4");
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SafeSave, ASymbolicLinkStaysALinkAndItsTargetIsReplaced)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
    write_bytes(dir / "real/pic", gray_raw(10, 10, 3));
    ASSERT_EQ(symlink("real/pic", (dir / "link").c_str()), 0);
    EXPECT_EQ(run_framsel({dir / "link", "/H4", "/V4"}).status, 1);
    struct stat st;
    ASSERT_EQ(lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes(dir / "real/pic").size(), 16u + 4u);
    EXPECT_EQ(folder_entries(dir / "real"), std::vector<std::string>{"pic"});
}

TEST(SafeSave, OutputsThatCannotBeSavedLeaveEverythingAsItWas)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string in = dir / "in";
    write_bytes(in, gray_raw(10, 10, 4));
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0555), 0);
    write_bytes(dir / "readonly", {9, 9, 9});
    ASSERT_EQ(chmod((dir / "readonly").c_str(), 0444), 0);

    for (const std::string& out : {dir / "folder", dir / "locked/new", dir / "readonly",
                                   dir / "missing/new"}) {
        RunResult r = run_shell(as_nobody(shell_quote(kBin) + " " + shell_quote(in) + " " +
                                          shell_quote(out) + " /H4 /V4"));
        EXPECT_EQ(r.status, 0) << out;
        EXPECT_NE(r.err.find("Error: unable to save image '" + out + "'\n"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(read_bytes(dir / "readonly"), Bytes({9, 9, 9}));
    EXPECT_EQ(folder_entries(dir.path),
              (std::vector<std::string>{"folder", "in", "locked", "readonly"}));
    EXPECT_TRUE(folder_entries(dir / "folder").empty());
    EXPECT_TRUE(folder_entries(dir / "locked").empty());
}

TEST(SafeSave, DevicesAreWrittenDirectly)
{
    TempDir dir;
    write_bytes(dir / "in", gray_raw(10, 10, 5));
    RunResult r = run_framsel({dir / "in", "/dev/null", "/H4", "/V4"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Done /dev/null\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(SafeSave, UnreadableOrVanishedInputIsALoadErrorAndNothingIsWritten)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string locked = dir / "locked.raw", gone = dir / "gone.raw";
    write_bytes(locked, gray_raw(10, 10, 6));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    write_bytes(gone, gray_raw(10, 10, 7));
    ASSERT_EQ(unlink(gone.c_str()), 0);
    for (const std::string& in : {locked, gone}) {
        RunResult r = run_shell(as_nobody(shell_quote(kBin) + " " + shell_quote(in) + " " +
                                          shell_quote(dir / "out.raw") + " /H4 /V4"));
        EXPECT_EQ(r.status, 0) << in;
        EXPECT_NE(r.err.find("Error: unable to load image '" + in + "'\n"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"locked.raw"});
}

}  // namespace

namespace {

// The save tests that hold for both ways a save can go.
class SaveWays : public ::testing::TestWithParam<SaveWay> {
protected:
    std::string framsel() const { return framsel_command(GetParam()); }
    std::string traced_framsel() const { return framsel_command(GetParam(), true); }
};

INSTANTIATE_TEST_SUITE_P(Way, SaveWays, ::testing::Values(SAVE_UNNAMED, SAVE_PRIVATE_FOLDER),
                         [](const auto& test) { return std::string(save_way_name(test.param)); });

// A change of owner clears the set-user-ID and set-group-ID bits, so the
// owner has to be given back before the permission bits.
TEST_P(SaveWays, AReplacedFileKeepsItsOwnerAndEveryPermissionBit)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    for (mode_t mode : {04755, 02750, 01640, 06711}) {
        TempDir dir;
        const std::string pic = dir / "pic.raw";
        write_bytes(pic, gray_raw(10, 10, 8));
        ASSERT_EQ(chown(pic.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(pic.c_str(), mode), 0);
        RunResult r = run_shell(framsel() + " " + shell_quote(pic) + " /H4 /V4");
        ASSERT_EQ(r.status, 1) << r.err;
        struct stat st;
        ASSERT_EQ(stat(pic.c_str(), &st), 0);
        EXPECT_EQ(read_bytes(pic).size(), 16u + 4u);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
}

std::vector<std::string> log_lines(const std::string& log)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    return lines;
}

// The new file must be on the disk before it takes the old one's place,
// and the folder's record of the rename after it.
TEST_P(SaveWays, SyncsTheNewFileBeforeTheRenameAndTheFolderAfterIt)
{
    TempDir dir;
    const std::string pic = dir / "pic.raw", log = dir / "trace";
    write_bytes(pic, gray_raw(10, 10, 9));
    RunResult r = run_shell("strace -qq -y -o " + shell_quote(log) +
                            " -e trace=fsync,fdatasync,rename,renameat,renameat2,mkdirat " +
                            traced_framsel() + " " + shell_quote(pic) + " /H4 /V4");
    ASSERT_EQ(r.status, 1) << r.err;
    const Bytes bytes = read_bytes(log);
    const std::string text(bytes.begin(), bytes.end());
    const std::vector<std::string> lines = log_lines(text);
    int file_sync = -1, rename = -1, folder_sync = -1, private_folder = -1;
    for (int i = 0; i < (int)lines.size(); i++) {
        const std::string& l = lines[i];
        if (l.rfind("fsync(", 0) == 0 && l.find("<" + dir.path + "/") != std::string::npos &&
            rename < 0)
            file_sync = i;
        if (l.rfind("rename", 0) == 0 && l.find("pic.raw\")") != std::string::npos)
            rename = i;
        if (l.rfind("fsync(", 0) == 0 && l.find("<" + dir.path + ">)") != std::string::npos &&
            rename >= 0)
            folder_sync = i;
        if (l.rfind("mkdirat(", 0) == 0 && l.find("\".framsel-") != std::string::npos)
            private_folder = i;
    }
    EXPECT_GE(file_sync, 0) << text;
    EXPECT_GT(rename, file_sync);
    EXPECT_GT(folder_sync, rename);
    EXPECT_EQ(private_folder >= 0, GetParam() == SAVE_PRIVATE_FOLDER)
        << "the way the save went";
    EXPECT_EQ(read_bytes(pic).size(), 16u + 4u);
}

// The sync of the new file and the close of the writer's stream on it are
// where a file system may first report that a write failed (NFS does):
// either failing fails the save. strace makes the one call fail: every
// fsync, and the close that is the run's first of a descriptor on the new
// file (unnamed, "#<inode>", or in the private folder).
TEST_P(SaveWays, AFailedSyncOrCloseFailsTheSaveAndKeepsTheOldFile)
{
    TempDir dir, logs;
    const std::string pic = dir / "pic.raw", log = logs / "trace";
    const Bytes original = gray_raw(10, 10, 10);
    const std::string run = traced_framsel() + " " + shell_quote(pic) + " /H4 /V4";

    write_bytes(pic, original);
    ASSERT_EQ(
        run_shell("strace -f -qq -y -o " + shell_quote(log) + " -e trace=close " + run).status, 1);
    const Bytes trace = read_bytes(log);
    const std::vector<std::string> closes = log_lines(std::string(trace.begin(), trace.end()));
    int stream_close = 0;
    while (stream_close < (int)closes.size() &&
           closes[stream_close].find("<" + dir.path + "/#") == std::string::npos &&
           closes[stream_close].find("<" + dir.path + "/.framsel-") == std::string::npos)
        stream_close++;
    ASSERT_LT(stream_close, (int)closes.size()) << "no close of the new file";

    for (const std::string& inject : {std::string("fsync:error=EIO"),
                                      "close:error=EIO:when=" + std::to_string(stream_close + 1)}) {
        write_bytes(pic, original);
        const std::string call = inject.substr(0, inject.find(':'));
        RunResult r = run_shell("strace -f -qq -o /dev/null -e trace=" + call +
                                " -e inject=" + inject + " " + run);
        EXPECT_EQ(r.status, 0) << inject;
        EXPECT_NE(r.err.find("Error: unable to save image '" + pic + "'\n"), std::string::npos)
            << inject << ": " << r.err;
        EXPECT_EQ(read_bytes(pic), original) << inject;
        EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"pic.raw"}) << inject;
    }
}

// A replaced file ends with a sync, file and folder: the disk's write-back
// of a large one is started every 8 MiB, without waiting for it
// (SYNC_FILE_RANGE_WRITE alone), so that the sync finds less to do. A new
// file is not synced at all.
TEST_P(SaveWays, OnlyAReplacedFileIsSyncedItsWriteBackStartedEarly)
{
    TempDir dir, logs;
    const std::string in = dir / "in.raw", out = dir / "out.raw", log = logs / "trace";
    write_bytes(in, gray_raw(3001, 3000, 24));
    struct Case {
        bool exists;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {true, {"sync_file_range(SYNC_FILE_RANGE_WRITE)", "fsync", "fsync"}},
        {false, {}},
    };
    for (const Case& c : cases) {
        unlink(out.c_str());
        if (c.exists)
            write_bytes(out, {1, 2, 3});
        // The 9 MB clip, in bands: one write-back.
        RunResult r = run_shell("strace -f -qq -o " + shell_quote(log) +
                                " -e trace=fsync,fdatasync,sync_file_range,syncfs,sync " +
                                traced_framsel() + " " + shell_quote(in) + " " + shell_quote(out) +
                                " /H3000 /V3000");
        ASSERT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(read_bytes(out).size(), 3000u * 3000u + 4u);
        const Bytes trace = read_bytes(log);
        std::vector<std::string> calls;
        for (std::string line : log_lines(std::string(trace.begin(), trace.end()))) {
            line.erase(0, line.find_first_not_of("0123456789 "));  // the process
            std::string call = line.substr(0, line.find('('));
            if (call == "sync_file_range") {
                const size_t flags = line.rfind(", ") + 2;
                call += "(" + line.substr(flags, line.find(')', flags) - flags) + ")";
            }
            calls.push_back(call);
        }
        EXPECT_EQ(calls, c.calls) << (c.exists ? "replacing" : "new") << ":\n"
                                  << std::string(trace.begin(), trace.end());
    }
}

// A temporary file made in the current folder could not be written there
// (read-only), nor renamed from there (another file system).
TEST_P(SaveWays, TheNewFileIsMadeBesideTheOutputNotInTheCurrentFolder)
{
    TempDir dir;
    TempDir other_fs("/dev/shm");
    struct stat a, b;
    ASSERT_EQ(stat(dir.path.c_str(), &a), 0);
    ASSERT_EQ(stat(other_fs.path.c_str(), &b), 0);
    ASSERT_NE(a.st_dev, b.st_dev) << "/dev/shm is on the same file system as " << dir.path;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    ASSERT_EQ(chmod(other_fs.path.c_str(), 0777), 0);
    const std::string locked = dir / "locked", out = dir / "out";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    const std::string in = dir / "in.raw";
    write_bytes(in, gray_raw(10, 10, 11));
    ASSERT_EQ(chmod(in.c_str(), 0666), 0);

    for (const std::string& cwd : {locked, other_fs.path}) {
        for (const char* name : {"new.raw", "old.raw"}) {
            const std::string target = out + "/" + name;
            if (std::string(name) == "old.raw") {
                write_bytes(target, {1, 2, 3, 4, 5});
                ASSERT_EQ(chmod(target.c_str(), 0666), 0);
            }
            RunResult r = run_shell(as_nobody("cd " + shell_quote(cwd) + " && " + framsel() +
                                              " " + shell_quote(in) + " " + shell_quote(target) +
                                              " /H4 /V4"));
            EXPECT_EQ(r.status, 1) << cwd << " " << name << ": " << r.err;
            EXPECT_EQ(read_bytes(target).size(), 16u + 4u) << cwd << " " << name;
        }
        EXPECT_EQ(folder_entries(out), (std::vector<std::string>{"new.raw", "old.raw"}));
        EXPECT_TRUE(folder_entries(cwd).empty()) << cwd;
        ASSERT_EQ(system(("rm -f " + shell_quote(out) + "/*").c_str()), 0);
    }
}

// The file a dangling link names is created only once it is complete; a
// failed save leaves neither it nor a partial file.
TEST_P(SaveWays, ADanglingLinkStaysALinkAndItsTargetIsCreatedWhole)
{
    TempDir dir;
    const std::string in = dir / "in.raw";
    write_bytes(in, gray_raw(300, 300, 12));
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
    ASSERT_EQ(symlink("real/target.raw", (dir / "link.raw").c_str()), 0);
    const std::string run = framsel() + " " + shell_quote(in) + " " + shell_quote(dir / "link.raw");

    RunResult failed = run_shell("trap '' XFSZ; ulimit -f 16; " + run + " /H200 /V200");
    EXPECT_EQ(failed.status, 0);
    EXPECT_NE(failed.err.find("Error: unable to save image"), std::string::npos) << failed.err;
    EXPECT_TRUE(folder_entries(dir / "real").empty());

    RunResult saved = run_shell(run + " /H20 /V10");
    EXPECT_EQ(saved.status, 1) << saved.err;
    struct stat st;
    ASSERT_EQ(lstat((dir / "link.raw").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes(dir / "real/target.raw").size(), 200u + 4u);
    EXPECT_EQ(folder_entries(dir / "real"), std::vector<std::string>{"target.raw"});
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"in.raw", "link.raw", "real"}));
}

// Only the folder is opened by its name; the save works on names relative
// to it, so the whole path may be longer than PATH_MAX.
TEST_P(SaveWays, PathsLongerThanPathMaxAreSaved)
{
    TempDir dir;
    const std::string component(250, 'd');
    std::string relative;
    int deep = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(deep, 0);
    while (relative.size() <= PATH_MAX) {
        ASSERT_EQ(mkdirat(deep, component.c_str(), 0700), 0);
        const int next = openat(deep, component.c_str(), O_RDONLY | O_DIRECTORY);
        close(deep);
        deep = next;
        ASSERT_GE(deep, 0);
        relative += component + "/";
    }
    const int back = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(back, 0);

    // In place, from inside the deep folder.
    ASSERT_EQ(fchdir(deep), 0);
    write_bytes("pic.raw", gray_raw(10, 10, 13));
    RunResult in_place = run_shell(framsel() + " pic.raw /H4 /V4");
    const size_t in_place_size = read_bytes("pic.raw").size();
    const std::vector<std::string> deep_names = folder_entries(".");

    // Into the deep folder by its long relative name, from the top.
    ASSERT_EQ(fchdir(back), 0);
    write_bytes(dir / "in.raw", gray_raw(10, 10, 14));
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    RunResult by_name = run_shell(framsel() + " in.raw " + relative + "new.raw /H5 /V5");
    ASSERT_EQ(fchdir(deep), 0);
    const size_t by_name_size = read_bytes("new.raw").size();
    ASSERT_EQ(fchdir(back), 0);
    close(back);
    close(deep);

    EXPECT_EQ(in_place.status, 1) << in_place.err;
    EXPECT_EQ(in_place_size, 16u + 4u);
    EXPECT_EQ(deep_names, std::vector<std::string>{"pic.raw"});
    EXPECT_EQ(by_name.status, 1) << by_name.err;
    EXPECT_EQ(by_name_size, 25u + 4u);
}

}  // namespace

namespace {

// An unnamed file is named through /proc/self/fd; without /proc the save
// takes the private folder instead of failing once the file is written.
TEST(SafeSave, WithoutProcTheSaveGoesThroughThePrivateFolder)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' runtime reads /proc at start-up";
#endif
    if (geteuid() != 0)
        GTEST_SKIP() << "hiding /proc needs root";
    TempDir dir;
    const std::string pic = dir / "pic.raw";
    write_bytes(pic, gray_raw(10, 10, 15));
    RunResult r = run_shell("unshare -m sh -c " +
                            shell_quote("mount -t tmpfs none /proc && exec " + shell_quote(kBin) +
                                        " " + shell_quote(pic) + " /H4 /V4"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_bytes(pic).size(), 16u + 4u);
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"pic.raw"});
}

}  // namespace

namespace {

// The new file is made in the output's folder and renamed over the old one:
// where the folder forbids that, the old file stays, writable or not.
TEST_P(SaveWays, AFileWhoseFolderForbidsTheRenameIsNotReplaced)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string in = dir / "in.raw";
    write_bytes(in, gray_raw(10, 10, 16));
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    const std::string locked = dir / "locked", sticky = dir / "sticky";
    for (const std::string& folder : {locked, sticky}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        write_bytes(folder + "/pic.raw", {7, 7, 7});
        ASSERT_EQ(chmod((folder + "/pic.raw").c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    for (const std::string& folder : {locked, sticky}) {
        const std::string out = folder + "/pic.raw";
        RunResult r = run_shell(as_nobody(framsel() + " " + shell_quote(in) + " " +
                                          shell_quote(out) + " /H4 /V4"));
        EXPECT_EQ(r.status, 0) << folder;
        EXPECT_NE(r.err.find("Error: unable to save image '" + out + "'\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_bytes(out), Bytes({7, 7, 7}));
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"pic.raw"});
    }
}

TEST(SafeSave, AHardLinkToTheOldFileKeepsTheOldPicture)
{
    TempDir dir;
    const Bytes original = gray_raw(10, 10, 17);
    write_bytes(dir / "pic.raw", original);
    ASSERT_EQ(link((dir / "pic.raw").c_str(), (dir / "other.raw").c_str()), 0);
    EXPECT_EQ(run_framsel({dir / "pic.raw", "/H4", "/V4"}).status, 1);
    EXPECT_EQ(read_bytes(dir / "pic.raw").size(), 16u + 4u);
    EXPECT_EQ(read_bytes(dir / "other.raw"), original);
}

}  // namespace

namespace {

// ---- Who may read and write a replaced file

// The extended attributes of a file, ACLs among them, by name, read
// through the system calls.
std::map<std::string, std::string> attributes_of(const std::string& path)
{
    std::map<std::string, std::string> attributes;
    char names[4096];
    const ssize_t length = llistxattr(path.c_str(), names, sizeof names);
    EXPECT_GE(length, 0) << path;
    for (ssize_t at = 0; at < length; at += (ssize_t)strlen(names + at) + 1) {
        char value[4096];
        const ssize_t size = lgetxattr(path.c_str(), names + at, value, sizeof value);
        EXPECT_GE(size, 0) << path << " " << names + at;
        attributes[names + at] = std::string(value, size > 0 ? (size_t)size : 0);
    }
    return attributes;
}

std::string names_of(const std::map<std::string, std::string>& attributes)
{
    std::string names;
    for (const auto& a : attributes)
        names += " " + a.first;
    return names;
}

mode_t mode_of(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

void set_attribute(const std::string& path, const char* name, const std::string& value)
{
    ASSERT_EQ(setxattr(path.c_str(), name, value.data(), value.size(), 0), 0)
        << path << " " << name << ": " << strerror(errno);
}

void set_acl(const std::string& path, const std::string& setfacl_options)
{
    RunResult r = run_shell("setfacl " + setfacl_options + " " + shell_quote(path));
    ASSERT_EQ(r.status, 0) << setfacl_options << " " << path << ": " << r.err;
}

// A folder on a file system with ACLs and extended attributes of every
// namespace: a tmpfs of the test's own where it may mount one, else the
// tests' own folder (whose file system the suite then needs to have them).
struct AttributeFolder {
    TempDir dir;
    TmpfsMount fs{dir.path};
    std::string operator/(const std::string& name) const { return dir / name; }
};

// The ACL is the attribute system.posix_acl_access, and the group bits of
// the mode hold its mask: a copy of the mode alone turns the mask into the
// owning group's rights (group::r-- with mask::rw- became group::rw-). An
// ACL the new file inherits from its folder's default ACL would open it to
// users the old file kept out.
TEST_P(SaveWays, AReplacedFileKeepsItsAclAndExtendedAttributes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "trusted.* attributes need root";
    struct Case {
        const char* what;
        mode_t mode;
        const char* file_acl;        // setfacl -m on the file
        const char* folder_default;  // setfacl -d -m on its folder, afterwards
        bool attributes;             // user.* and trusted.* attributes
        bool hashes;                 // security.ima and security.evm, which are not kept
    };
    const Case cases[] = {
        {"a named user in the ACL", 0640, "u:daemon:rw", nullptr, true, false},
        {"named users and groups, set-group-ID", 02600, "u:daemon:r,g:bin:rw,u:65534:rwx",
         nullptr, false, false},
        {"attributes, no ACL", 0644, nullptr, nullptr, true, false},
        {"no ACL in a folder with a default ACL", 0640, nullptr, "u:daemon:rw", false, false},
        {"an ACL in a folder with a default ACL", 0640, "u:daemon:r", "u:bin:rwx", true, false},
        {"integrity hashes of the old contents", 0644, "u:daemon:rw", nullptr, true, true},
    };
    AttributeFolder fs;
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = fs / std::to_string(n++), pic = folder + "/pic.raw";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        write_bytes(pic, gray_raw(10, 10, 18));
        ASSERT_EQ(chmod(pic.c_str(), c.mode), 0);
        if (c.file_acl)
            set_acl(pic, std::string("-m ") + c.file_acl);
        if (c.attributes) {
            set_attribute(pic, "user.comment", "a comment");
            set_attribute(pic, "trusted.framsel-test", std::string("\0\1\2", 3));
        }
        if (c.folder_default)
            set_acl(folder, std::string("-d -m ") + c.folder_default);
        // The kept attributes: the hashes, made for the old contents, go.
        const std::map<std::string, std::string> before = attributes_of(pic);
        if (c.hashes) {
            set_attribute(pic, "security.ima", std::string("\4\4\1\2\3", 5));
            set_attribute(pic, "security.evm", std::string("\3\2", 2));
        }
        const mode_t mode = mode_of(pic);
        ASSERT_EQ(before.count("system.posix_acl_access"), c.file_acl ? 1u : 0u) << c.what;

        RunResult r = run_shell(framsel() + " " + shell_quote(pic) + " /H4 /V4");
        ASSERT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_EQ(read_bytes(pic).size(), 16u + 4u) << c.what;
        const std::map<std::string, std::string> after = attributes_of(pic);
        EXPECT_TRUE(after == before) << c.what << ": before" << names_of(before) << ", after"
                                     << names_of(after);
        EXPECT_EQ(mode_of(pic), mode) << c.what << ": " << std::oct << mode_of(pic);
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"pic.raw"}) << c.what;
    }
}

// What the user saving a file of their own may not set (security.* needs
// a privilege) is left out; their ACL and user.* attributes are kept.
TEST_P(SaveWays, AttributesTheUserMayNotSetAreLeftOutTheAclIsKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "setting a security.* attribute and running as another user need root";
    AttributeFolder fs;
    ASSERT_EQ(chmod(fs.dir.path.c_str(), 0777), 0);
    const std::string pic = fs / "pic.raw";
    write_bytes(pic, gray_raw(10, 10, 19));
    ASSERT_EQ(chown(pic.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(pic.c_str(), 0640), 0);
    set_acl(pic, "-m u:daemon:rw");
    set_attribute(pic, "user.comment", "a comment");
    set_attribute(pic, "security.framsel-test", "x");
    std::map<std::string, std::string> kept = attributes_of(pic);
    ASSERT_EQ(kept.erase("security.framsel-test"), 1u);
    const mode_t mode = mode_of(pic);

    RunResult r = run_shell(as_nobody(framsel() + " " + shell_quote(pic) + " /H4 /V4"));
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_bytes(pic).size(), 16u + 4u);
    const std::map<std::string, std::string> after = attributes_of(pic);
    EXPECT_TRUE(after == kept) << "kept" << names_of(kept) << ", after" << names_of(after);
    EXPECT_EQ(mode_of(pic), mode);
}

// An ACL that cannot be set fails the save rather than leave the file open
// to more users; another attribute the file system refuses is left out,
// but an I/O error fails the save as it would in a write.
TEST_P(SaveWays, AnAclThatCannotBeSetFailsTheSaveAndKeepsTheOldFile)
{
    struct Case {
        bool acl;
        const char* error;  // what every fsetxattr answers
        bool saved;
    };
    const Case cases[] = {
        {true, "EPERM", false},
        {true, "EOPNOTSUPP", false},
        {false, "EPERM", true},
        {false, "EOPNOTSUPP", true},
        {false, "EIO", false},
    };
    AttributeFolder fs;
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = fs / std::to_string(n++), pic = folder + "/pic.raw";
        const std::string what = std::string(c.acl ? "ACL" : "no ACL") + ", " + c.error;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const Bytes original = gray_raw(10, 10, 20);
        write_bytes(pic, original);
        ASSERT_EQ(chmod(pic.c_str(), 0640), 0);
        if (c.acl)
            set_acl(pic, "-m u:daemon:rw");
        set_attribute(pic, "user.comment", "a comment");
        const std::map<std::string, std::string> before = attributes_of(pic);

        RunResult r = run_shell("strace -qq -o /dev/null -e trace=fsetxattr"
                                " -e inject=fsetxattr:error=" +
                                std::string(c.error) + " " + traced_framsel() + " " +
                                shell_quote(pic) + " /H4 /V4");
        EXPECT_EQ(r.status, c.saved ? 1 : 0) << what << ": " << r.err;
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"pic.raw"}) << what;
        if (c.saved)
            continue;
        EXPECT_NE(r.err.find("Error: unable to save image '" + pic + "'\n"), std::string::npos)
            << what << ": " << r.err;
        EXPECT_EQ(read_bytes(pic), original) << what;
        EXPECT_TRUE(attributes_of(pic) == before) << what;
    }
}


// A file system without extended attributes answers even their list with
// ENOTSUP: the file is replaced with none to copy, and keeps its mode.
TEST(SafeSave, OnAFileSystemWithoutAttributesAFileIsReplaced)
{
    TempDir dir;
    const std::string source = dir / "source", mounted = dir / "mounted";
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    BindfsMount fuse(source, mounted, "--xattr-none");
    ASSERT_TRUE(fuse.mounted) << "bindfs --xattr-none " << source << " " << mounted;
    write_bytes(source + "/pic.raw", gray_raw(10, 10, 24));
    ASSERT_EQ(chmod((source + "/pic.raw").c_str(), 0640), 0);
    RunResult r = run_framsel({mounted + "/pic.raw", "/H4", "/V4"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_bytes(source + "/pic.raw").size(), 16u + 4u);
    EXPECT_EQ(mode_of(source + "/pic.raw"), 0640u);
    EXPECT_EQ(folder_entries(source), std::vector<std::string>{"pic.raw"});
}

}  // namespace

namespace {

// ---- File systems without unnamed files

struct Signal {
    const char* name;
    int number;
};
const Signal kCleanupSignals[] = {
    {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGTERM", SIGTERM}};

// On FUSE a file removed while still open is kept under a hidden name
// until it is closed, so a private folder whose file is removed before it
// is closed cannot be removed itself. strace delivers the signal as the
// save reaches a given system call: the private folder just made, with
// its file open (the signal waits for the unblock right after it), the
// writer's first write into that file, and the sync of the complete file.
TEST(SafeSave, OnFuseSignalsAndFailuresLeaveTheFolderAsItWas)
{
    TempDir dir;
    const std::string source = dir / "source", mounted = dir / "mounted";
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    BindfsMount fuse(source, mounted);
    ASSERT_TRUE(fuse.mounted) << "bindfs " << source << " " << mounted;
    const Bytes original = gray_raw(300, 200, 21);
    const std::string pic = mounted + "/pic.raw";
    // The old picture, alone in the folder, before each run.
    auto start_again = [&] {
        ASSERT_EQ(system(("find " + shell_quote(source) + " -mindepth 1 -delete").c_str()), 0);
        write_bytes(source + "/pic.raw", original);
    };
    const std::string run = framsel_command(SAVE_UNNAMED, true) + " " + shell_quote(pic);

    // Which of the run's writes is the writer's first into the new file.
    start_again();
    const std::string log = dir / "trace";
    ASSERT_EQ(run_shell("strace -qq -y -o " + shell_quote(log) + " -e trace=write " + run +
                        " /H200 /V100")
                  .status,
              1);
    const Bytes trace = read_bytes(log);
    const std::vector<std::string> writes = log_lines(std::string(trace.begin(), trace.end()));
    int first_write = 0;
    while (first_write < (int)writes.size() &&
           writes[first_write].find("/.framsel-") == std::string::npos)
        first_write++;
    ASSERT_LT(first_write, (int)writes.size()) << "no write into a private folder";

    struct Moment {
        const char* syscall;
        int when;
    };
    const Moment moments[] = {{"mkdirat", 1}, {"write", first_write + 1}, {"fsync", 1}};
    for (const Moment& m : moments) {
        for (const Signal& sig : kCleanupSignals) {
            start_again();
            const std::string what = std::string(m.syscall) + " " + sig.name;
            RunResult r = run_shell("ulimit -c 0; strace -qq -o /dev/null -e trace=" +
                                    std::string(m.syscall) + " -e inject=" + m.syscall +
                                    ":signal=" + sig.name + ":when=" + std::to_string(m.when) +
                                    " " + run + " /H200 /V100");
            EXPECT_EQ(r.status, 128 + sig.number) << what << ": " << r.err;
            EXPECT_EQ(folder_entries(source), std::vector<std::string>{"pic.raw"}) << what;
            EXPECT_EQ(read_bytes(source + "/pic.raw"), original) << what;
        }
    }

    // A writer that fails closes the file before it is removed too.
    for (const char* out : {"pic.raw", "new.raw", "new.jpg"}) {
        start_again();
        RunResult r = run_shell("trap '' XFSZ; ulimit -f 16; " +
                                framsel_command(SAVE_UNNAMED) + " " + shell_quote(pic) + " " +
                                shell_quote(mounted + "/" + out) + " /H200 /V100");
        EXPECT_EQ(r.status, 0) << out;
        EXPECT_NE(r.err.find("Error: unable to save image"), std::string::npos) << r.err;
        EXPECT_EQ(folder_entries(source), std::vector<std::string>{"pic.raw"}) << out;
        EXPECT_EQ(read_bytes(source + "/pic.raw"), original) << out;
    }
}

}  // namespace

namespace {

// ---- Outputs that are open pipes and sockets

// Runs the program with its standard output on one end of a socket pair:
// the status, and what came out of the other end.
RunResult run_with_socket_output(const std::vector<std::string>& args)
{
    RunResult result;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "socketpair: " << strerror(errno);
        return result;
    }
    std::vector<std::string> argv = {kBin};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers = spawn_words(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(ends[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, (size_t)n);
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(ends[0]);
    return result;
}

// `stream` with the first copy of `picture` taken out, or marked when it
// holds none.
std::string without(const std::string& stream, const std::string& picture)
{
    const size_t at = stream.find(picture);
    if (at == std::string::npos)
        return "(no picture) " + stream;
    return stream.substr(0, at) + stream.substr(at + picture.size());
}

// /dev/stdout is /proc/self/fd/1, a link that reads "pipe:[N]" when
// standard output is a pipe: the picture goes into the pipe, among the
// progress texts that standard output carries too, as a named FIFO gets
// it. A socket cannot be opened by name, so the program writes to the
// descriptor itself.
TEST(SafeSave, StandardOutputAndErrorAsTheOutputWhenTheyArePipesOrSockets)
{
    TempDir dir;
    const std::string in = dir / "in.raw", ref = dir / "ref.raw", status = dir / "status";
    write_bytes(in, gray_raw(10, 10, 22));
    RunResult reference = run_framsel({in, ref, "/H4", "/V4"});
    ASSERT_EQ(reference.status, 1) << reference.err;
    const Bytes picture_bytes = read_bytes(ref);
    const std::string picture(picture_bytes.begin(), picture_bytes.end());
    const std::string done = "Done " + ref + "\n";
    const size_t done_at = reference.out.rfind(done);
    ASSERT_NE(done_at, std::string::npos) << reference.out;
    const std::string texts = reference.out.substr(0, done_at);

    // Standard output a pipe: what it carries is the progress texts with
    // the picture somewhere among them, then the "Done" line.
    const std::string clip = shell_quote(kBin) + " " + shell_quote(in);
    RunResult out = run_shell("{ " + clip + " /dev/stdout /H4 /V4; echo $? >" +
                              shell_quote(status) + "; } | cat");
    EXPECT_EQ(read_bytes(status), Bytes({'1', '\n'})) << out.err;
    EXPECT_EQ(without(out.out, picture), texts + "Done /dev/stdout\n");

    // Standard error a pipe: the banner, then the picture.
    RunResult err = run_shell("{ " + clip + " /dev/stderr /H4 /V4; echo $? >" +
                              shell_quote(status) + "; } 2>&1 >/dev/null | cat");
    EXPECT_EQ(read_bytes(status), Bytes({'1', '\n'})) << err.err;
    EXPECT_EQ(err.out, kBanner + picture);

    // Another descriptor that is a pipe, by its /dev/fd name, as the
    // shell's >(command) hands it: the picture alone.
    RunResult fd = run_shell("{ " + clip + " /dev/fd/3 /H4 /V4 3>&1 >/dev/null; echo $? >" +
                             shell_quote(status) + "; } | cat");
    EXPECT_EQ(read_bytes(status), Bytes({'1', '\n'})) << fd.err;
    EXPECT_EQ(fd.out, picture);

    // Standard output a socket, as a service's often is.
    RunResult socket = run_with_socket_output({in, "/dev/stdout", "/H4", "/V4"});
    EXPECT_EQ(socket.status, 1);
    EXPECT_EQ(without(socket.out, picture), texts + "Done /dev/stdout\n");
}

// The descriptor a /dev/fd/N name stands for is written to only when it is
// the very socket the link leads to. A link named like that which leads to
// another socket (a socket's entry in a folder, which no open reaches) is
// refused, be descriptor N a file on the socket's own file system or not
// open at all.
TEST(SafeSave, ALinkNamedLikeADescriptorThatLeadsToAnotherSocketIsRefused)
{
    TempDir dir;
    const std::string in = dir / "in.raw", socket_name = dir / "socket";
    write_bytes(in, gray_raw(10, 10, 23));
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_name.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socket_name.c_str(), socket_name.size() + 1);
    ASSERT_EQ(bind(listener, (const sockaddr*)&address, sizeof address), 0) << strerror(errno);
    ASSERT_EQ(mkdir((dir / "fd").c_str(), 0700), 0);

    struct Case {
        const char* descriptor;
        std::string redirect;  // what the descriptor is in the run
    };
    const Case cases[] = {
        {"1", ">" + shell_quote(dir / "stdout")},
        {"9", "9>&-"},
    };
    for (const Case& c : cases) {
        const std::string out = dir / "fd/" + c.descriptor;
        ASSERT_EQ(symlink("../socket", out.c_str()), 0);
        RunResult r = run_shell(shell_quote(kBin) + " " + shell_quote(in) + " " + shell_quote(out) +
                                " /H4 /V4 " + c.redirect);
        EXPECT_EQ(r.status, 0) << c.descriptor;
        EXPECT_NE(r.err.find("Error: unable to save image '" + out + "'\n"), std::string::npos)
            << c.descriptor << ": " << r.err;
    }
    close(listener);
}

// What a name of an open descriptor leads to in a run, and what that
// file holds after it.
enum DescriptorFile {
    FILE_APPENDED,   // what it held, then the bytes a pipe would get
    FILE_OVERLAID,   // the bytes a pipe would get over the start of what it held
    FILE_REPLACED,   // a new file of the clip alone, as a plain name gets
    FILE_UNCHANGED,  // the save failed, with nothing written
};

// A name that stands for one of the process's open descriptors writes to
// that descriptor where it stands, whatever is behind it: a regular file
// gets the bytes a pipe would, at its offset (after its end for >>), and is
// never replaced. A descriptor not open for writing, or one on the very
// file being read, fails the save before anything is written. A link named
// like a descriptor in a folder of its own is a plain name.
TEST(SafeSave, ANameOfAnOpenDescriptorIsWrittenWhereItStands)
{
    TempDir dir;
    // An RGB picture three bands tall, so that a writer that places bands
    // at their offsets would place them out of turn on an appending file.
    const std::string in = dir / "in.bmp", file = dir / "file", piped = dir / "piped",
                      status = dir / "status";
    Image picture = make_rgb_image(300, 150, 31);
    capture_stdout();
    const int written = write_file(format_of(in.c_str()), in, picture);
    testing::internal::GetCapturedStdout();
    image_free(&picture);
    ASSERT_EQ(written, IMG_OK);
    const Bytes input = read_bytes(in);
    const Bytes earlier(40000, 'e');  // longer than a grey clip, shorter than most
    const std::string options = " /X7 /Y5 /H250 /V140 ";
    const RunResult plain = run_framsel({in, dir / "plain.raw", "/X7", "/Y5", "/H250", "/V140"});
    ASSERT_EQ(plain.status, 1) << plain.err;
    const Bytes clip = read_bytes(dir / "plain.raw");

    struct Case {
        const char* name;
        const char* output;   // the output name, or a link made in the folder
        const char* link_to;  // where that link leads, or null
        int descriptor;       // the descriptor the redirection opens
        const char* mode;     // the redirection's operator
        bool on_input;        // the redirection opens the input, not `file`
        DescriptorFile outcome;
    };
    const Case cases[] = {
        {"fd_appended", "/dev/fd/3", nullptr, 3, ">>", false, FILE_APPENDED},
        {"fd_truncated", "/dev/fd/3", nullptr, 3, ">", false, FILE_APPENDED},
        {"fd_read_write", "/dev/fd/3", nullptr, 3, "<>", false, FILE_OVERLAID},
        {"proc_self_fd", "/proc/self/fd/3", nullptr, 3, ">>", false, FILE_APPENDED},
        {"stdout_appended", "/dev/stdout", nullptr, 1, ">>", false, FILE_APPENDED},
        {"stderr_appended", "/dev/stderr", nullptr, 2, ">>", false, FILE_APPENDED},
        {"bmp_link_to_fd", "out.bmp", "/dev/fd/3", 3, ">>", false, FILE_APPENDED},
        {"tif_link_to_proc", "out.tif", "/proc/self/fd/3", 3, ">>", false, FILE_APPENDED},
        {"link_to_stdout", "out.tga", "/dev/stdout", 1, ">>", false, FILE_APPENDED},
        {"read_only", "/dev/fd/3", nullptr, 3, "<", false, FILE_UNCHANGED},
        {"input_read_write", "/dev/fd/3", nullptr, 3, "<>", true, FILE_UNCHANGED},
        {"input_appended", "/dev/fd/3", nullptr, 3, ">>", true, FILE_UNCHANGED},
        {"input_read_only", "/dev/fd/3", nullptr, 3, "<", true, FILE_UNCHANGED},
        // A clip streamed to its output, where the rows above held it whole.
        {"input_appended_streamed", "in.tga", "/dev/fd/3", 3, ">>", true, FILE_UNCHANGED},
        // fd/3 in a folder of the test's, leading to the file fd 3 is on.
        {"folder_named_fd", "fd/3", "../file", 3, ">>", false, FILE_REPLACED},
    };
    ASSERT_EQ(mkdir((dir / "fd").c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = c.output;
        if (c.link_to) {
            output = dir / c.output;
            unlink(output.c_str());
            ASSERT_EQ(symlink(c.link_to, output.c_str()), 0);
        }
        const std::string run =
            framsel_shell_command() + " " + shell_quote(in) + " " + shell_quote(output) + options;
        const std::string d = std::to_string(c.descriptor);

        // The same run with the descriptor a pipe.
        const std::string to_pipe = c.descriptor == 1 ? "" : d + ">&1 >/dev/null";
        const RunResult reference = run_shell("{ " + run + to_pipe + "; echo $? > " +
                                              shell_quote(status) + "; } | cat > " +
                                              shell_quote(piped));
        const Bytes pipe_bytes = read_bytes(piped);

        write_bytes(in, input);
        write_bytes(file, earlier);
        const std::string behind = c.on_input ? in : file;
        struct stat before;
        ASSERT_EQ(stat(behind.c_str(), &before), 0);
        const RunResult r = run_shell(run + d + c.mode + shell_quote(behind));
        struct stat after;
        ASSERT_EQ(stat(behind.c_str(), &after), 0);
        const Bytes got = read_bytes(behind);
        EXPECT_EQ(read_bytes(in), input);

        if (c.outcome == FILE_UNCHANGED) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(got, c.on_input ? input : earlier);
            if (c.descriptor != 2) {
                EXPECT_NE(r.err.find("Error: unable to save image '" + output + "'\n"),
                          std::string::npos)
                    << r.err;
            }
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        if (c.outcome != FILE_REPLACED) {
            EXPECT_EQ(read_bytes(status), Bytes({'1', '\n'})) << reference.err;
            EXPECT_GT(pipe_bytes.size(), 1000u);
        }
        Bytes want;
        if (c.outcome == FILE_APPENDED) {
            want = std::string(c.mode) == ">" ? Bytes{} : earlier;
            want.insert(want.end(), pipe_bytes.begin(), pipe_bytes.end());
        } else if (c.outcome == FILE_OVERLAID) {
            want = pipe_bytes;
            if (earlier.size() > want.size())
                want.insert(want.end(), earlier.begin() + (long)want.size(), earlier.end());
        } else {
            want = clip;
        }
        EXPECT_TRUE(got == want) << got.size() << " bytes, " << want.size() << " wanted";
        EXPECT_EQ(after.st_ino == before.st_ino, c.outcome != FILE_REPLACED);
    }
}

// A clip wider than the output's format can hold is refused before the
// output is opened: a FIFO of that name waits for no reader, and the run
// ends at once.
TEST(Save, AClipTheFormatCannotHoldOpensNoFifo)
{
    TempDir dir;
    // A 24-bit file 65536 pixels wide and one high, cut short after its
    // header: it loads, black, with a warning.
    Bytes bmp = {'B', 'M'};
    put32(bmp, 54 + 65536 * 3);
    put32(bmp, 0);
    put32(bmp, 54);
    put32(bmp, 40);
    put32(bmp, 65536);
    put32(bmp, 1);
    put16(bmp, 1);
    put16(bmp, 24);
    for (int i = 0; i < 6; i++)
        put32(bmp, 0);
    const std::string in = dir / "in.bmp";
    write_bytes(in, bmp);
    for (const char* name : {"out.tga", "out.pcx", "out.jpg", "out"}) {
        const std::string fifo = dir / name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const RunResult r = run_shell("timeout 10 " + shell_quote(FRAMSEL_BIN) + " " +
                                      shell_quote(in) + " " + shell_quote(fifo) + " /H65536 /V1");
        EXPECT_EQ(r.status, 0) << name << " (124: waited for a reader)";
        EXPECT_NE(r.err.find("Error: unable to save image '" + fifo + "'\n"), std::string::npos)
            << name << ": " << r.err;
        unlink(fifo.c_str());
    }
}

}  // namespace

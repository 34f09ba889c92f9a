// The safe save: a failed save leaves an existing file exactly as it was
// and leaves no temporary file behind.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

Bytes gray_raw(int w, int h, unsigned char salt)
{
    Bytes b;
    for (int i = 0; i < w * h; i++)
        b.push_back((unsigned char)(i * 7 + salt));
    b.push_back((unsigned char)(w & 0xFF));
    b.push_back((unsigned char)(w >> 8));
    b.push_back((unsigned char)(h & 0xFF));
    b.push_back((unsigned char)(h >> 8));
    return b;
}

std::vector<std::string> names_in(const std::string& folder)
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

const std::string kBin = FRAMSEL_BIN;

// Runs a command as the unprivileged user "nobody", so that permission
// checks apply even when the tests run as root.
std::string as_nobody(const std::string& command)
{
    if (geteuid() != 0)
        return command;
    return "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + shell_quote(command);
}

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
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"pic.raw"});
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
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"pic"});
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
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{"folder", "in", "locked", "readonly"}));
    EXPECT_TRUE(names_in(dir / "folder").empty());
    EXPECT_TRUE(names_in(dir / "locked").empty());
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
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"locked.raw"});
}

}  // namespace

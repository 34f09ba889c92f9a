// An in-place save interrupted at random moments, and at chosen system
// calls that strace holds while the signal comes: the file always holds the
// complete old picture or the complete new one, and the output's folder
// holds nothing else afterwards: after any catchable signal, and after
// SIGKILL too when the save goes through an unnamed file (but for the
// instant in which the complete file has a name and is not yet renamed).
// A signal the caller ignored does not stop the save at all.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

// The picture before and after a completed in-place clip, and the longest
// time of a few such runs (one alone may be quick beside the rounds).
struct Reference {
    Bytes old_bytes, new_bytes;
    int run_us = 0;
};

constexpr int kW = 4000, kH = 3000, kClipW = 3990, kClipH = 2990;

Reference reference()
{
    Reference ref;
    ref.old_bytes = gray_raw(kW, kH);
    for (int i = 0; i < 3; i++) {
        TempDir dir;
        write_bytes(dir / "pic", ref.old_bytes);
        timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        EXPECT_EQ(run_framsel({dir / "pic", "/H3990", "/V2990"}).status, 1);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        const int us =
            (int)((t1.tv_sec - t0.tv_sec) * 1000000 + (t1.tv_nsec - t0.tv_nsec) / 1000);
        ref.run_us = us > ref.run_us ? us : ref.run_us;
        ref.new_bytes = read_bytes(dir / "pic");
    }
    EXPECT_EQ(ref.new_bytes.size(), (size_t)kClipW * kClipH + 4);
    return ref;
}

// Starts argv with the environment that makes the save go `way`, standard
// output and error on /dev/null.
pid_t spawn(std::vector<std::string> argv, SaveWay way)
{
    std::vector<char*> args = spawn_words(argv);
    const std::vector<std::string> env = environment_with(save_way_environment(way));
    std::vector<char*> envp = spawn_words(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// What a round may leave in the output's folder beside the picture.
enum Leftover {
    LEFT_NOTHING,
    // A kill in the instant between naming the complete new file and
    // renaming it over the old one leaves it under its temporary name.
    LEFT_NAMING_WINDOW,
    LEFT_ANYTHING,
};

// The one entry a kill inside the naming window leaves: a complete copy of
// the new picture, with the old one still in place.
bool is_naming_window(const std::string& folder, const Reference& ref)
{
    const std::vector<std::string> names = folder_entries(folder);
    if (names.size() != 2)
        return false;
    const std::string temp = names[0] == "pic" ? names[1] : names[0];
    return temp.size() == 15 && temp.compare(0, 9, ".framsel-") == 0 &&
           read_bytes(folder + "/" + temp) == ref.new_bytes &&
           read_bytes(folder + "/pic") == ref.old_bytes;
}

void interrupt_repeatedly(const Reference& ref, int sig, int rounds, SaveWay way,
                          Leftover leftover)
{
    // SIGQUIT would dump a core of a few hundred megabytes.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

    std::mt19937 random(12345 + sig);
    // Delays spread over the length of a whole run, so that some rounds stop
    // it before the rename and some after.
    std::uniform_int_distribution<int> delay_us(0, ref.run_us + ref.run_us / 4);
    int saw_old = 0, saw_new = 0, in_window = 0;
    for (int i = 0; i < rounds; i++) {
        TempDir dir;
        const std::string pic = dir / "pic";
        write_bytes(pic, ref.old_bytes);
        const pid_t pid = spawn({FRAMSEL_BIN, pic, "/H3990", "/V2990"}, way);
        const int us = delay_us(random);
        const timespec pause{0, us * 1000L};
        nanosleep(&pause, nullptr);
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);

        const Bytes now = read_bytes(pic);
        const bool is_old = now == ref.old_bytes, is_new = now == ref.new_bytes;
        EXPECT_TRUE(is_old || is_new) << save_way_name(way) << " signal " << sig << " round "
                                      << i << " after " << us << " us: " << now.size()
                                      << " bytes";
        saw_old += is_old;
        saw_new += is_new;
        if (leftover == LEFT_NAMING_WINDOW && is_naming_window(dir.path, ref)) {
            in_window++;
            continue;
        }
        if (leftover != LEFT_ANYTHING) {
            EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"pic"})
                << save_way_name(way) << " signal " << sig << " round " << i << " after " << us
                << " us";
        }
    }
    // The window is two system calls wide, a tenth of a millisecond or so
    // of a run of tens: hitting it more often means it has grown.
    EXPECT_LE(in_window, 2) << "rounds stopped between naming the new file and the rename";
    if (rounds >= 50) {
        // Otherwise the delays missed the save and the test proved nothing.
        EXPECT_GT(saw_old, 0);
        EXPECT_GT(saw_new, 0);
    }
}

const int kCatchable[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

TEST(Interrupt, CatchableSignalsLeaveNothingInAnUnnamedFileSave)
{
    const Reference ref = reference();
    for (int sig : kCatchable)
        interrupt_repeatedly(ref, sig, 8, SAVE_UNNAMED, LEFT_NOTHING);
}

TEST(Interrupt, CatchableSignalsLeaveNothingInAPrivateFolderSave)
{
    const Reference ref = reference();
    for (int sig : kCatchable)
        interrupt_repeatedly(ref, sig, 8, SAVE_PRIVATE_FOLDER, LEFT_NOTHING);
}

// The kernel reclaims a file that was never named; catchable signals wait
// while it is named and renamed, SIGKILL cannot.
TEST(Interrupt, KillLeavesNothingButTheOldOrTheNewPicture)
{
    interrupt_repeatedly(reference(), SIGKILL, 50, SAVE_UNNAMED, LEFT_NAMING_WINDOW);
}

TEST(Interrupt, KillInAPrivateFolderSaveNeverLeavesAPartialFile)
{
    interrupt_repeatedly(reference(), SIGKILL, 20, SAVE_PRIVATE_FOLDER, LEFT_ANYTHING);
}

// Under nohup, or after trap '' INT, the signal is sent over and over while
// the program runs: it must finish its save as if nothing had come.
TEST(Interrupt, ASignalIgnoredByTheCallerStaysIgnored)
{
    const Reference ref = reference();
    char* bin = realpath(FRAMSEL_BIN, nullptr);
    ASSERT_NE(bin, nullptr);
    const std::string exe = bin;
    free(bin);
    struct Case {
        const char* start;
        int sig;
    };
    for (const Case& c : {Case{"exec nohup ", SIGHUP}, Case{"trap '' INT; exec ", SIGINT}}) {
        for (SaveWay way : {SAVE_UNNAMED, SAVE_PRIVATE_FOLDER}) {
            TempDir dir;
            const std::string pic = dir / "pic";
            write_bytes(pic, ref.old_bytes);
            const pid_t pid = spawn({"/bin/sh", "-c",
                                     c.start + shell_quote(FRAMSEL_BIN) + " " +
                                         shell_quote(pic) + " /H3990 /V2990"},
                                    way);
            // Signals go to the program itself, not to the shell before it.
            const std::string link = "/proc/" + std::to_string(pid) + "/exe";
            char target[PATH_MAX] = {};
            for (int wait = 0; wait < 10000; wait++) {
                const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
                target[n > 0 ? n : 0] = '\0';
                if (exe == target)
                    break;
                usleep(1000);
            }
            EXPECT_EQ(exe, target);
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, c.sig);
                usleep(1000);
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
                << c.start << save_way_name(way) << ": status " << status;
            EXPECT_TRUE(read_bytes(pic) == ref.new_bytes) << c.start << save_way_name(way);
            EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"pic"});
        }
    }
}

// ---- A signal while the save is held in one system call

// strace holds one call of the save for a second, and the signal is sent
// while it is held: it arrives at that moment of the save in every run.
struct HeldCase {
    const char* name;
    SaveWay way;
    const char* call;  // as strace names it
    long number;       // its system call number
    int nth;           // which of its calls is held
    bool on_folder;    // an fsync of the output's folder, not of the new file
    int sig;
    bool ends_new;  // the file holds the new picture afterwards, else the old
};

struct HeldRun {
    bool held = false;
    int status = -1;
    Bytes picture;
    std::vector<std::string> left;  // the folder's entries afterwards
    // While held: the private folder's name, mode and entries, if there was one.
    std::string private_folder;
    mode_t private_mode = 0;
    std::vector<std::string> private_entries;
};

std::string proc_text(pid_t pid, const std::string& file)
{
    const Bytes b = read_bytes("/proc/" + std::to_string(pid) + "/" + file);
    return std::string(b.begin(), b.end());
}

// Whether `pid` is stopped by its tracer at the entry of the call, on the
// folder `folder` or (for !on_folder) on any other descriptor.
bool held_in(pid_t pid, const HeldCase& c, const std::string& folder)
{
    const std::string stat = proc_text(pid, "stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] != 't')
        return false;
    long number = -1;
    unsigned long first = 0;
    if (sscanf(proc_text(pid, "syscall").c_str(), "%ld %lx", &number, &first) != 2 ||
        number != c.number)
        return false;
    if (c.number != SYS_fsync)
        return true;
    char target[PATH_MAX] = {};
    const std::string fd = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(first);
    const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
    return n > 0 && (folder == target) == c.on_folder;
}

HeldRun run_held(const HeldCase& c, const Bytes& old_picture)
{
    HeldRun run;
    TempDir dir;
    const std::string pic = dir / "pic";
    write_bytes(pic, old_picture);
    // With no umask, the private folder's mode is the one it is made with.
    std::string command =
        "ulimit -c 0; umask 0; exec strace -qq -o /dev/null -e trace=" + std::string(c.call) +
        " -e inject=" + c.call + ":delay_enter=1000000:when=" + std::to_string(c.nth) + " env";
    for (const std::string& e : save_way_environment(c.way, true))
        command += " " + shell_quote(e);
    command += " " + shell_quote(FRAMSEL_BIN) + " " + shell_quote(pic) + " /H30 /V20";
    const pid_t tracer = spawn({"/bin/sh", "-c", command}, SAVE_UNNAMED);

    // strace's first children may be the short-lived ones with which it
    // tries the kernel's tracing features; the program is its last.
    pid_t traced = 0;
    const std::string children = "task/" + std::to_string(tracer) + "/children";
    for (int wait = 0; wait < 20000 && !run.held; wait++) {
        const std::string listed = proc_text(tracer, children);
        const size_t last = listed.find_last_not_of(' ');
        traced = last == std::string::npos
                     ? 0
                     : atoi(listed.c_str() + listed.find_last_of(' ', last) + 1);
        run.held = traced > 0 && held_in(traced, c, dir.path);
        if (!run.held)
            usleep(1000);
    }
    if (run.held) {
        for (const std::string& n : folder_entries(dir.path)) {
            struct stat st;
            if (n != "pic" && lstat((dir / n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                run.private_folder = n;
                run.private_mode = st.st_mode & 07777;
                run.private_entries = folder_entries(dir / n);
            }
        }
        kill(traced, c.sig);
    } else {
        kill(tracer, SIGKILL);
    }
    // strace ends as the program it runs ended, by the same signal.
    int status = 0;
    waitpid(tracer, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.picture = read_bytes(pic);
    run.left = folder_entries(dir.path);
    return run;
}

// A catchable signal stops a save that has not renamed its file yet, and
// leaves the old file and nothing else: the private folder's handler
// removes the folder and then dies of the signal. Once the new file is
// being named, signals wait until it has its name, and come as soon as it
// has: during the folder's fsync, the program dies of them.
TEST(Interrupt, ASignalAtAHeldCallOfTheSaveLeavesOneWholePicture)
{
    const Bytes old_picture = gray_raw(40, 30);
    Bytes new_picture;
    {
        TempDir dir;
        write_bytes(dir / "pic", old_picture);
        ASSERT_EQ(run_framsel({dir / "pic", "/H30", "/V20"}).status, 1);
        new_picture = read_bytes(dir / "pic");
    }
    const HeldCase cases[] = {
        {"the link and rename", SAVE_UNNAMED, "linkat", SYS_linkat, 1, false, SIGTERM, true},
        {"the folder's fsync", SAVE_UNNAMED, "fsync", SYS_fsync, 2, true, SIGTERM, true},
        {"the folder's fsync", SAVE_PRIVATE_FOLDER, "fsync", SYS_fsync, 2, true, SIGTERM, true},
        {"the file's fsync", SAVE_UNNAMED, "fsync", SYS_fsync, 1, false, SIGINT, false},
        {"the file's fsync", SAVE_PRIVATE_FOLDER, "fsync", SYS_fsync, 1, false, SIGHUP, false},
        {"the file's fsync", SAVE_PRIVATE_FOLDER, "fsync", SYS_fsync, 1, false, SIGINT, false},
        {"the file's fsync", SAVE_PRIVATE_FOLDER, "fsync", SYS_fsync, 1, false, SIGQUIT, false},
        {"the file's fsync", SAVE_PRIVATE_FOLDER, "fsync", SYS_fsync, 1, false, SIGTERM, false},
    };
    constexpr size_t n = sizeof cases / sizeof cases[0];
    // Each case waits out its hold: they run side by side.
    HeldRun runs[n];
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; i++)
        threads.emplace_back([&, i] { runs[i] = run_held(cases[i], old_picture); });
    for (std::thread& t : threads)
        t.join();

    for (size_t i = 0; i < n; i++) {
        const HeldCase& c = cases[i];
        const HeldRun& r = runs[i];
        const std::string what =
            std::string(strsignal(c.sig)) + " during " + c.name + ", " + save_way_name(c.way);
        EXPECT_TRUE(r.held) << what << ": the call was never seen held";
        EXPECT_EQ(r.status, 128 + c.sig) << what;
        EXPECT_TRUE(r.picture == (c.ends_new ? new_picture : old_picture))
            << what << ": " << r.picture.size() << " bytes";
        EXPECT_EQ(r.left, std::vector<std::string>{"pic"}) << what;
        // Before the rename, a private folder save has its folder, mode
        // 0700 whatever the umask, so nobody else can put a file in it.
        if (c.way == SAVE_PRIVATE_FOLDER && !c.ends_new) {
            EXPECT_EQ(r.private_folder.compare(0, 9, ".framsel-"), 0) << what;
            EXPECT_EQ(r.private_mode, 0700u) << what << ": " << std::oct << r.private_mode;
            EXPECT_EQ(r.private_entries, std::vector<std::string>{"new"}) << what;
        }
    }
}

}  // namespace

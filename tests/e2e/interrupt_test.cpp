// An in-place save interrupted at random moments: the file always holds the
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
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

Bytes gray_raw(int w, int h)
{
    Bytes b((size_t)w * h);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)(i * 13 + i / 997);
    return raw_file(b, 1, w, h);
}

std::vector<std::string> entries(const std::string& folder)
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
    return names;
}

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
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    std::vector<std::string> env = environment_with(save_way_environment(way));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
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
    const std::vector<std::string> names = entries(folder);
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
            EXPECT_EQ(entries(dir.path), std::vector<std::string>{"pic"})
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
            EXPECT_EQ(entries(dir.path), std::vector<std::string>{"pic"});
        }
    }
}

}  // namespace

// An in-place save interrupted at random moments: the file always holds the
// complete old picture or the complete new one, and a catchable signal
// never leaves the temporary file behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

extern char** environ;

namespace {

Bytes gray_raw(int w, int h)
{
    Bytes b((size_t)w * h);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)(i * 13 + i / 997);
    b.push_back((unsigned char)(w & 0xFF));
    b.push_back((unsigned char)(w >> 8));
    b.push_back((unsigned char)(h & 0xFF));
    b.push_back((unsigned char)(h >> 8));
    return b;
}

int count_entries(const std::string& folder)
{
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.' || std::string(e->d_name).size() > 2;
        closedir(d);
    }
    return n;
}

void interrupt_repeatedly(int sig, int rounds, bool temp_may_remain)
{
    constexpr int kW = 4000, kH = 3000, kClipW = 3990, kClipH = 2990;
    const Bytes old_bytes = gray_raw(kW, kH);
    Bytes new_bytes;
    int run_us = 0;
    {
        // The clip that a completed run leaves behind.
        TempDir ref;
        write_bytes(ref / "pic", old_bytes);
        timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        ASSERT_EQ(run_framsel({ref / "pic", "/H3990", "/V2990"}).status, 1);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        run_us = (int)((t1.tv_sec - t0.tv_sec) * 1000000 + (t1.tv_nsec - t0.tv_nsec) / 1000);
        new_bytes = read_bytes(ref / "pic");
        ASSERT_EQ(new_bytes.size(), (size_t)kClipW * kClipH + 4);
    }

    std::mt19937 random(12345 + sig);
    // Delays spread over the length of a whole run, so that some rounds stop
    // it before the rename and some after.
    std::uniform_int_distribution<int> delay_us(0, run_us + run_us / 8);
    int saw_old = 0, saw_new = 0;
    for (int i = 0; i < rounds; i++) {
        TempDir dir;
        const std::string pic = dir / "pic";
        write_bytes(pic, old_bytes);
        std::string bin = FRAMSEL_BIN;
        std::string a1 = pic, a2 = "/H3990", a3 = "/V2990";
        char* argv[] = {&bin[0], &a1[0], &a2[0], &a3[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        const int us = delay_us(random);
        const timespec pause{0, us * 1000L};
        nanosleep(&pause, nullptr);
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);

        const Bytes now = read_bytes(pic);
        const bool is_old = now == old_bytes, is_new = now == new_bytes;
        EXPECT_TRUE(is_old || is_new) << "round " << i << " after " << us << " us: "
                                      << now.size() << " bytes";
        saw_old += is_old;
        saw_new += is_new;
        if (!temp_may_remain) {
            EXPECT_EQ(count_entries(dir.path), 1) << "temporary file left, round " << i;
        }
    }
    if (rounds >= 50) {
        // Otherwise the delays missed the save and the test proved nothing.
        EXPECT_GT(saw_old, 0);
        EXPECT_GT(saw_new, 0);
    }
}

TEST(Interrupt, TermIntAndHangupRemoveTheTemporaryFile)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        interrupt_repeatedly(sig, 8, false);
}

TEST(Interrupt, KillNeverLeavesAPartialFile)
{
    interrupt_repeatedly(SIGKILL, 50, true);
}

}  // namespace

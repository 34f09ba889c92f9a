// A file cut short by another process while the program reads its pixels:
// strace holds one read of the input at its start, the file is truncated
// during the hold, and the run must end as one on a file already that short
// when opened: the same warning, once, and the same black pixels. A raw
// file, whose length gave its size and planes, fails to load instead.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kSide = 16;

std::string ends_early(const std::string& name)
{
    return "Warning: '" + name + "' ends early; the pixels it lacks are black\n";
}

struct CutCase {
    const char* name;
    const Codec* format;
    const char* ext;
    int kind;         // the picture written: IMG_RGB or IMG_INDEXED
    int held;         // the read of the input held (1 for the first)
    size_t keep;      // bytes left by the truncation during the hold
    size_t pre_keep;  // above 0: the file is already this short when opened
    bool fails;       // the load fails rather than warning
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Starts the program under strace, which holds the `held`-th read of `in`
// for `hold_us` microseconds and logs the reads to `log`.
pid_t spawn_held(const std::string& in, const std::string& out, const std::string& log,
                 const std::string& err, int held, int hold_us)
{
    std::string command =
        "exec strace -f -qq -o " + shell_quote(log) + " -P " + shell_quote(in) +
        " -e trace=pread64 -e inject=pread64:delay_enter=" + std::to_string(hold_us) +
        ":when=" + std::to_string(held) + " " + shell_quote(FRAMSEL_BIN) + " " + shell_quote(in) +
        " " + shell_quote(out) + " /H16 /V16 >/dev/null 2>" + shell_quote(err);
    char sh[] = "/bin/sh", dash_c[] = "-c";
    char* args[] = {sh, dash_c, &command[0], nullptr};
    const std::vector<std::string> env =
        environment_with(save_way_environment(SAVE_UNNAMED, true));
    std::vector<char*> envp = spawn_words(env);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, sh, nullptr, nullptr, args, envp.data()), 0);
    return pid;
}

// The log's n-th read (1 for the first): -1 while it has not started, 0
// while it is held (its line has no result yet), 1 once it has returned.
int read_state(const std::string& log, int n)
{
    const Bytes b = read_bytes(log);
    const std::string text(b.begin(), b.end());
    size_t at = std::string::npos;
    for (int k = 0, from = 0; k < n; k++, from = (int)at + 1)
        if ((at = text.find("pread64(", (size_t)from)) == std::string::npos)
            return -1;
    const size_t line_end = text.find('\n', at);
    return text.find(") = ", at) < line_end ? 1 : 0;
}

void sleep_ms(int ms)
{
    const timespec t = {0, ms * 1000000L};
    nanosleep(&t, nullptr);
}

struct HeldRun {
    bool truncated_while_held = false;
    RunResult result;
};

// One run whose held read the truncation to `keep` bytes falls within.
HeldRun run_cut_while_held(const TempDir& dir, const std::string& in, const std::string& out,
                           int held, size_t keep, int hold_us)
{
    HeldRun run;
    const std::string log = dir / "strace.log", err = dir / "stderr";
    const pid_t pid = spawn_held(in, out, log, err, held, hold_us);
    int status = -1;
    bool exited = false;
    for (int waited = 0; waited < 20000 && !exited; waited++) {
        if (read_state(log, held) == 0) {
            EXPECT_EQ(truncate(in.c_str(), (off_t)keep), 0);
            run.truncated_while_held = read_state(log, held) == 0;
            break;
        }
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited)
            sleep_ms(1);
    }
    if (!exited) {
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
    }
    run.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Bytes e = read_bytes(err);
    run.result.err.assign(e.begin(), e.end());
    return run;
}

class CutDuringRead : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutDuringRead, EndsAsARunOnTheCutFileWouldWithOneWarning)
{
    const CutCase& c = GetParam();
    TempDir dir;
    Image picture =
        c.kind == IMG_RGB ? make_rgb_image(kSide, kSide, 5) : make_indexed_image(kSide, kSide, 5);
    const std::string whole = dir / (std::string("whole.") + c.ext);
    capture_stdout();  // the writer's progress
    const int saved = write_file(c.format, whole, picture);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(saved, IMG_OK);
    image_free(&picture);
    const Bytes bytes = read_bytes(whole);
    ASSERT_LT(c.keep, bytes.size());

    // What a run makes of the file cut to `keep` bytes before it starts.
    const std::string before = dir / (std::string("before.") + c.ext);
    write_bytes(before, Bytes(bytes.begin(), bytes.begin() + (long)c.keep));
    const RunResult ref = run_framsel({before, dir / "before_clip.raw", "/H16", "/V16"});
    const RunResult full = run_framsel({whole, dir / "whole_clip.raw", "/H16", "/V16"});
    ASSERT_EQ(full.status, 1) << full.err;
    if (!c.fails) {
        ASSERT_EQ(ref.status, 1) << ref.err;
        ASSERT_EQ(ref.err, kBanner + ends_early(before));
        ASSERT_NE(read_bytes(dir / "before_clip.raw"), read_bytes(dir / "whole_clip.raw"));
    }

    // The held read starts on the file as written (or as first cut) and
    // returns after the truncation. A hold that ended before the truncation
    // proves nothing; it is tried again, longer.
    const std::string in = dir / (std::string("in.") + c.ext), out = dir / "in_clip.raw";
    HeldRun run;
    for (int hold_us = 300000; hold_us <= 2400000 && !run.truncated_while_held; hold_us *= 2) {
        write_bytes(in,
                    c.pre_keep ? Bytes(bytes.begin(), bytes.begin() + (long)c.pre_keep) : bytes);
        unlink(out.c_str());
        run = run_cut_while_held(dir, in, out, c.held, c.keep, hold_us);
    }
    ASSERT_TRUE(run.truncated_while_held) << "the held read returned before the truncation";
    if (c.fails) {
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.err, kBanner + "Error: unable to load image '" + in + "'\n");
        EXPECT_FALSE(file_exists(out));
        return;
    }
    EXPECT_EQ(run.result.status, 1) << run.result.err;
    EXPECT_EQ(run.result.err, kBanner + ends_early(in));
    EXPECT_EQ(read_bytes(out), read_bytes(dir / "before_clip.raw"));
}

// 16 x 16 pictures from the program's own writers, whose rows of 48 bytes
// lie next to one another and are read in one run, the first read of the
// pixels: BMP pixels from 54, TGA from 18, TIFF (one strip) from 204. The
// 8-bit BMP's first read is its colour table (1024 bytes from 54); raw
// planes are 256 bytes, read one by one.
INSTANTIATE_TEST_SUITE_P(
    Table, CutDuringRead,
    ::testing::Values(CutCase{"tga", &TGA_CODEC, "tga", IMG_RGB, 1, 18 + 48 * 8 + 20, 0, false},
                      CutCase{"bmp", &BMP_CODEC, "bmp", IMG_RGB, 1, 54 + 48 * 8 + 20, 0, false},
                      CutCase{"bmp_inside_the_colour_table", &BMP_CODEC, "bmp", IMG_INDEXED, 1,
                              54 + 500, 0, false},
                      CutCase{"tiff", &TIFF_CODEC, "tif", IMG_RGB, 1, 204 + 48 * 8 + 20, 0, false},
                      // Already short when opened, and cut further: the warning once.
                      CutCase{"tga_already_short", &TGA_CODEC, "tga", IMG_RGB, 1, 18 + 48 * 8 + 20,
                              18 + 48 * 12, false},
                      CutCase{"raw", &RAW_CODEC, "raw", IMG_RGB, 2, 256 + 100, 0, true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace

// A file cut short by another process while the program reads its pixels:
// strace holds one read of the input at its start, the file is truncated
// during the hold, and the run must end as one on a file already that short
// when opened: the same warning, once, and the same black pixels. A raw
// file, whose length gave its size and planes, fails to load instead. The
// warning comes once the read is over: on standard output and error merged
// into one pipe it stands between the reader's progress and the writer's,
// for a clip streamed to its output as for one held whole.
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

std::string ends_early(const std::string& name, int kind)
{
    if (kind == IMG_INDEXED)
        return "Warning: '" + name +
               "' ends early; the pixels it lacks take the colour of palette entry 0\n";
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
    const char* out_ext;  // the clip's format
    bool piped;           // the clip goes to a pipe, under a name that resolves to it
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

// A run of the program whose streams go into pipes: standard output and
// error into one, descriptor 3 into another.
struct Spawned {
    pid_t pid = -1;
    int merged = -1;  // the read ends
    int three = -1;
};

// Starts the program under strace, which holds the `held`-th read of `in`
// for `hold_us` microseconds and logs the reads to `log`.
Spawned spawn_held(const std::string& in, const std::string& out, const std::string& log, int held,
                   int hold_us)
{
    std::string command =
        "exec strace -f -qq -o " + shell_quote(log) + " -P " + shell_quote(in) +
        " -e trace=pread64 -e inject=pread64:delay_enter=" + std::to_string(hold_us) +
        ":when=" + std::to_string(held) + " " + shell_quote(FRAMSEL_BIN) + " " + shell_quote(in) +
        " " + shell_quote(out) + " /H16 /V16";
    char sh[] = "/bin/sh", dash_c[] = "-c";
    char* args[] = {sh, dash_c, &command[0], nullptr};
    const std::vector<std::string> env =
        environment_with(save_way_environment(SAVE_UNNAMED, true));
    std::vector<char*> envp = spawn_words(env);
    Spawned run;
    int merged[2], three[2];
    if (pipe2(merged, O_CLOEXEC) != 0 || pipe2(three, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, merged[1], 1);
    posix_spawn_file_actions_adddup2(&actions, merged[1], 2);
    posix_spawn_file_actions_adddup2(&actions, three[1], 3);
    EXPECT_EQ(posix_spawn(&run.pid, sh, &actions, nullptr, args, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(merged[1]);
    close(three[1]);
    run.merged = merged[0];
    run.three = three[0];
    return run;
}

// What is left in a pipe once its writers have gone; closes it.
std::string drain(int fd)
{
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
    close(fd);
    return got;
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
    int status = -1;
    std::string merged;  // standard output and error
    std::string three;   // what went to descriptor 3
};

// One run whose held read the truncation to `keep` bytes falls within.
HeldRun run_cut_while_held(const TempDir& dir, const std::string& in, const std::string& out,
                           int held, size_t keep, int hold_us)
{
    HeldRun run;
    const std::string log = dir / "strace.log";
    const Spawned spawned = spawn_held(in, out, log, held, hold_us);
    const pid_t pid = spawned.pid;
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
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The pipes hold far less than they can: they are read once the run is over.
    run.merged = drain(spawned.merged);
    run.three = drain(spawned.three);
    return run;
}

// Takes the progress texts, each with its five backspaces, from the start
// of `text` for as long as they run, and answers them.
std::string take_progress(std::string* text)
{
    const std::string back(5, '\b');
    size_t at = 0;
    while (at + 10 <= text->size() && text->compare(at + 5, 5, back) == 0)
        at += 10;
    const std::string taken = text->substr(0, at);
    text->erase(0, at);
    return taken;
}

// Takes `part` from the start of `text`, answering whether it was there.
bool take(std::string* text, const std::string& part)
{
    if (text->compare(0, part.size(), part) != 0)
        return false;
    text->erase(0, part.size());
    return true;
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
    const std::string out_ext = c.out_ext;
    const std::string before = dir / (std::string("before.") + c.ext);
    const std::string before_clip = dir / ("before_clip." + out_ext);
    write_bytes(before, Bytes(bytes.begin(), bytes.begin() + (long)c.keep));
    const RunResult ref = run_framsel({before, before_clip, "/H16", "/V16"});
    const RunResult full = run_framsel({whole, dir / ("whole_clip." + out_ext), "/H16", "/V16"});
    ASSERT_EQ(full.status, 1) << full.err;
    if (!c.fails) {
        ASSERT_EQ(ref.status, 1) << ref.err;
        ASSERT_EQ(ref.err, kBanner + ends_early(before, c.kind));
        ASSERT_NE(read_bytes(before_clip), read_bytes(dir / ("whole_clip." + out_ext)));
    }

    // The held read starts on the file as written (or as first cut) and
    // returns after the truncation. A hold that ended before the truncation
    // proves nothing; it is tried again, longer.
    const std::string in = dir / (std::string("in.") + c.ext), out = dir / ("in_clip." + out_ext);
    if (c.piped) {
        ASSERT_EQ(symlink("/dev/fd/3", out.c_str()), 0);
    }
    HeldRun run;
    for (int hold_us = 300000; hold_us <= 2400000 && !run.truncated_while_held; hold_us *= 2) {
        write_bytes(in,
                    c.pre_keep ? Bytes(bytes.begin(), bytes.begin() + (long)c.pre_keep) : bytes);
        if (!c.piped)
            unlink(out.c_str());
        run = run_cut_while_held(dir, in, out, c.held, c.keep, hold_us);
    }
    ASSERT_TRUE(run.truncated_while_held) << "the held read returned before the truncation";
    const Bytes saved_bytes = c.piped ? Bytes(run.three.begin(), run.three.end()) : read_bytes(out);
    std::string rest = run.merged;
    EXPECT_TRUE(take(&rest, kBanner)) << run.merged;
    const std::string read = take_progress(&rest);
    if (c.fails) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(rest, "Error: unable to load image '" + in +
                            "'\nReason: the file became shorter while it was read\n");
        EXPECT_TRUE(saved_bytes.empty());
        if (!c.piped) {
            EXPECT_FALSE(file_exists(out));
        }
        return;
    }
    EXPECT_EQ(run.status, 1) << run.merged;
    if (c.pre_keep) {
        // Found short when opened: the warning comes before any progress.
        EXPECT_TRUE(read.empty());
        EXPECT_TRUE(take(&rest, ends_early(in, c.kind))) << "not right after the banner: " << rest;
        EXPECT_FALSE(take_progress(&rest).empty());
    } else {
        EXPECT_FALSE(read.empty());
        EXPECT_TRUE(take(&rest, ends_early(in, c.kind)))
            << "not right after the reader's progress: " << rest;
        EXPECT_FALSE(take_progress(&rest).empty()) << "no writer's progress after the warning";
    }
    EXPECT_EQ(rest, "Done " + out + "\n");
    EXPECT_EQ(saved_bytes, read_bytes(before_clip));
}

// 16 x 16 pictures from the program's own writers, whose rows of 48 bytes
// lie next to one another and are read in one run, the first read of the
// pixels: BMP pixels from 54, TGA from 18, TIFF (one strip) from 204. The
// 8-bit BMP's first read is its colour table (1024 bytes from 54), its
// second its rows of 16 bytes; raw planes are 256 bytes, read one by one.
// Clips to a TGA file are streamed; a clip to raw planes on a pipe is held
// whole, read and then written. Native only: the runs that are cut go
// under strace, and the others are clips of files cut short, which the
// truncated inputs check under the memory checker.
INSTANTIATE_TEST_SUITE_P(
    Native, CutDuringRead,
    ::testing::Values(
        CutCase{"tga", &TGA_CODEC, "tga", IMG_RGB, 1, 18 + 48 * 8 + 20, 0, false, "tga", false},
        CutCase{"bmp", &BMP_CODEC, "bmp", IMG_RGB, 1, 54 + 48 * 8 + 20, 0, false, "tga", false},
        CutCase{"bmp_inside_the_colour_table", &BMP_CODEC, "bmp", IMG_INDEXED, 1, 54 + 500, 0,
                false, "tga", false},
        CutCase{"tiff", &TIFF_CODEC, "tif", IMG_RGB, 1, 204 + 48 * 8 + 20, 0, false, "tga", false},
        // Already short when opened, and cut further: the warning once.
        CutCase{"tga_already_short", &TGA_CODEC, "tga", IMG_RGB, 1, 18 + 48 * 8 + 20, 18 + 48 * 12,
                false, "tga", false},
        CutCase{"bmp_indexed_held_for_a_pipe", &BMP_CODEC, "bmp", IMG_INDEXED, 2,
                54 + 1024 + 16 * 8 + 5, 0, false, "raw", true},
        CutCase{"raw", &RAW_CODEC, "raw", IMG_RGB, 2, 256 + 100, 0, true, "raw", false}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace

// Standard streams: a run started with some of them closed, or with a pipe
// nobody reads, saves exactly what an ordinary run saves; the progress
// indicator reaches a pipe while the run is still going, and moves while
// the output is being written.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

// A colour raw picture of w x h, its pixels varied enough for every codec.
Bytes rgb_raw(int w, int h)
{
    Bytes b;
    for (int plane = 0; plane < 3; plane++)
        for (int i = 0; i < w * h; i++)
            b.push_back((unsigned char)(i * (3 + plane * 2) + i / w * 11 + plane * 60));
    const Bytes t = raw_trailer(w, h);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// Runs the program with the given descriptors closed, the others on
// /dev/null; answers the exit status.
int run_with_closed(const std::vector<std::string>& args, const std::vector<int>& closed)
{
    std::vector<std::string> argv{FRAMSEL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers = spawn_words(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; fd++) {
        bool close_it = false;
        for (int c : closed)
            close_it |= c == fd;
        if (close_it)
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY,
                                             0);
    }
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) == 0) {
        waitpid(pid, &status, 0);
        status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
    const char* extension;
};

void PrintTo(const ClosedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosedStreams : public ::testing::TestWithParam<ClosedCase> {};

// The first file opened would otherwise become the closed stream: the
// progress indicator, or the banner, would be written into the picture.
TEST_P(ClosedStreams, InPlaceClipIsExactAndSucceeds)
{
    const ClosedCase& c = GetParam();
    TempDir dir;
    const std::string ext = c.extension;
    write_bytes(dir / "in.raw", rgb_raw(48, 40));
    ASSERT_EQ(run_framsel({dir / "in.raw", dir / ("pic." + ext), "/H48", "/V40"}).status, 1);
    const Bytes picture = read_bytes(dir / ("pic." + ext));
    write_bytes(dir / ("ref." + ext), picture);
    ASSERT_EQ(run_framsel({dir / ("ref." + ext), "/H40", "/V30"}).status, 1);

    EXPECT_EQ(run_with_closed({dir / ("pic." + ext), "/H40", "/V30"}, c.closed), 1);
    EXPECT_TRUE(read_bytes(dir / ("pic." + ext)) == read_bytes(dir / ("ref." + ext)))
        << "the picture differs from an ordinary run's";
}

const ClosedCase kClosedCases[] = {
    {"StdoutBmp", {1}, "bmp"},  {"StdoutTga", {1}, "tga"},
    {"StdoutTif", {1}, "tif"},  {"StdoutPcx", {1}, "pcx"},
    {"StdoutJpg", {1}, "jpg"},  {"StderrBmp", {2}, "bmp"},
    {"StdinBmp", {0}, "bmp"},   {"AllThreeJpg", {0, 1, 2}, "jpg"},
};

// Native only: the memory checker opens files of its own before the
// program starts, which would take the closed descriptors; the runs the
// test makes with them open are clips that other tables check under it.
INSTANTIATE_TEST_SUITE_P(Native, ClosedStreams, ::testing::ValuesIn(kClosedCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A pipe whose reader has gone: writes to it fail, and must not end the run.
TEST(Streams, APipeNobodyReadsDoesNotStopTheSave)
{
    for (int fd : {1, 2}) {
        TempDir dir;
        write_bytes(dir / "in.raw", rgb_raw(64, 64));
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        std::string bin = FRAMSEL_BIN, in = dir / "in.raw", out = dir / "out.tga", w = "/H50",
                    h = "/V40";
        char* argv[] = {&bin[0], &in[0], &out[0], &w[0], &h[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], fd);
        posix_spawn_file_actions_addopen(&actions, 3 - fd, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << "descriptor " << fd << ", status " << status;

        ASSERT_EQ(run_framsel({in, dir / "ref.tga", "/H50", "/V40"}).status, 1);
        EXPECT_TRUE(read_bytes(out) == read_bytes(dir / "ref.tga")) << "descriptor " << fd;
    }
}

// The save to a FIFO waits for a reader; by then the load's progress must
// have reached the pipe, since standard output is flushed whenever the
// text changes, not when the buffer fills or the program ends.
TEST(Streams, ProgressReachesAPipeWhileTheRunGoesOn)
{
    TempDir dir;
    write_bytes(dir / "in.raw", rgb_raw(64, 64));
    const std::string fifo = dir / "out.tga";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string bin = FRAMSEL_BIN, in = dir / "in.raw", out = fifo, w = "/H50", h = "/V40";
    char* argv[] = {&bin[0], &in[0], &out[0], &w[0], &h[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);

    const std::string idle = "Idle \b\b\b\b\b";
    std::string seen;
    pollfd p{ends[0], POLLIN, 0};
    while (seen.size() < idle.size() || seen.compare(seen.size() - idle.size(), idle.size(), idle))
    {
        if (poll(&p, 1, 10000) != 1)
            break;
        char buf[4096];
        const ssize_t n = read(ends[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, (size_t)n);
    }
    const std::vector<std::string> texts = progress_texts(seen);
    EXPECT_TRUE(!texts.empty() && texts.size() * 10 == seen.size() && texts.back() == "Idle ")
        << "the load's progress, before the save: '" << seen << "'";

    // Read the FIFO, which lets the writer go on; a reader opened without
    // waiting sees the end of the file only once a writer has come and gone.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Bytes saved;
    pollfd r{reader, POLLIN, 0};
    while (poll(&r, 1, 10000) == 1) {
        char buf[4096];
        const ssize_t n = read(reader, buf, sizeof buf);
        if (n == 0)
            break;
        if (n > 0)
            saved.insert(saved.end(), buf, buf + n);
    }
    close(reader);
    char buf[4096];
    while (poll(&p, 1, 10000) == 1) {
        const ssize_t n = read(ends[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, (size_t)n);
    }
    close(ends[0]);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(saved.size(), 18u + 50u * 40u * 3u);
    const std::string done = "Done " + fifo + "\n";
    EXPECT_TRUE(seen.size() > done.size() &&
                seen.compare(seen.size() - done.size(), done.size(), done) == 0)
        << seen;
}

// The 104-byte header of an RGB TIFF a column `height` rows tall, in one
// strip from byte 104 on.
Bytes column_tiff(uint32_t height)
{
    Bytes t = {'I', 'I'};
    put16(t, 42);
    put32(t, 8);
    const struct {
        unsigned tag, type;
        uint32_t value;
    } entries[] = {{256, 4, 1}, {257, 4, height}, {258, 3, 98}, {259, 3, 1},
                   {262, 3, 2}, {273, 4, 104},    {277, 3, 3}};
    put16(t, 7);
    for (const auto& e : entries) {
        put16(t, e.tag);
        put16(t, e.type);
        put32(t, e.tag == 258 ? 3 : 1);
        put32(t, e.value);
    }
    put32(t, 0);
    for (unsigned v : {8, 8, 8})
        put16(t, v);
    EXPECT_EQ(t.size(), 104u);
    return t;
}

// A picture of a column 2^31-1 rows tall, in a 104-byte TIFF: its rows
// must not each cost a progress text, in the clip nor in a run that ends
// at the size check; a text is written only when it changes.
TEST(Streams, ProgressOfATallPictureHasOneTextPerChange)
{
    Bytes t = column_tiff(2147483647u);
    t.insert(t.end(), {10, 20, 30});
    TempDir dir;
    write_bytes(dir / "tall.tif", t);
    for (const char* size : {"/H1 /V1", "/H0 /V0"}) {
        // Cut off well above what the bounded texts take, in case they are not.
        const RunResult r = run_shell(shell_quote(FRAMSEL_BIN) + " " +
                                      shell_quote(dir / "tall.tif") + " " +
                                      shell_quote(dir / "out.bmp") + " " + size +
                                      " 2>/dev/null | head -c 100000 | wc -c");
        EXPECT_LT(std::stol(r.out), 3000) << size;
    }
}

// The writer's progress, kept while the reader's is shown, is kept a value
// per change too: a whole 1 x 20,000,000 clip, whose values a row would
// take 80 MB, shows every percentage of its write under a 64 MiB
// address-space limit, after every one of its read.
TEST(Streams, WriterProgressOfATallClipIsShownWholeUnderAMemoryLimit)
{
#ifdef FRAMSEL_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
    const uint32_t rows = 20000000;
    TempDir dir;
    const std::string in = dir / "tall.tif", out = dir / "out.tif";
    write_bytes(in, column_tiff(rows));
    ASSERT_EQ(truncate(in.c_str(), 104 + 3 * (off_t)rows), 0);
    // The name gives the format; the device behind it takes the 60 MB.
    ASSERT_EQ(symlink("/dev/null", out.c_str()), 0);
    const RunResult r =
        run_shell("ulimit -v 65536; " + shell_quote(FRAMSEL_BIN) + " " + shell_quote(in) + " " +
                  shell_quote(out) + " /H1 /V" + std::to_string(rows));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, kBanner);
    std::vector<std::string> pass = {"Idle "};
    for (int n = 1; n < 100; n++) {
        char text[6];
        snprintf(text, sizeof text, "%3d%% ", n);
        pass.push_back(text);
    }
    std::vector<std::string> want = pass;               // the read
    want.insert(want.end(), pass.begin(), pass.end());  // the write, after it
    want.push_back("Idle ");
    EXPECT_EQ(progress_texts(r.out), want);
    std::string shown;
    for (const std::string& text : want)
        shown += text + "\b\b\b\b\b";
    EXPECT_TRUE(r.out == shown + "Done " + out + "\n");
}

// ---- Progress shown as the work goes

struct TimingCase {
    const char* name;
    const Codec* from;
    int kind;        // the input picture: IMG_RGB, or IMG_INDEXED
    const char* to;  // the output's extension
    bool piped;      // the output is a pipe, under a name that resolves to it
};

void PrintTo(const TimingCase& c, std::ostream* os)
{
    *os << c.name;
}

// What a write(2) or pwrite64(2) line of `strace -f -y` says: the
// descriptor, what it leads to and the bytes asked for (a line left
// unfinished by another thread's call says them all).
bool write_call(const std::string& line, int* fd, std::string* path, long* bytes)
{
    static const std::regex call(
        R"(^\d+ +(?:write|pwrite64)\((\d+)<([^>]*)>[^,]*, "(?:[^"\\]|\\.)*"(?:\.\.\.)?, (\d+))");
    std::smatch m;
    if (!std::regex_search(line, m, call))
        return false;
    *fd = std::stoi(m[1]);
    *path = m[2];
    *bytes = std::stol(m[3]);
    return true;
}

class ProgressAsItGoes : public ::testing::TestWithParam<TimingCase> {};

// The order of the run's writes, as strace logs them, shows whether the
// indicator moved while the output was written: some progress text comes
// after the output's first data and before the last quarter of it, where
// texts held back to the end of the read, or of the run, come after it
// all (the data of a held clip all coming after its read). Nothing here
// depends on how fast the run goes. The picture is 16 bands of 64 rows.
TEST_P(ProgressAsItGoes, TextsComeBetweenTheOutputsWrites)
{
    const TimingCase& c = GetParam();
    TempDir dir;
    const std::string in = dir / (std::string("in.") + c.from->extensions[0]);
    Image picture =
        c.kind == IMG_RGB ? make_rgb_image(256, 1024, 7) : make_indexed_image(256, 1024, 7);
    capture_stdout();  // the writer's progress
    const int saved = write_file(c.from, in, picture);
    testing::internal::GetCapturedStdout();
    image_free(&picture);
    ASSERT_EQ(saved, IMG_OK);

    const std::string out = dir / (std::string("out.") + c.to), log = dir / "trace";
    if (c.piped) {
        ASSERT_EQ(symlink("/dev/fd/3", out.c_str()), 0);
    }
    const std::string run = "strace -f -qq -y -e trace=write,pwrite64 -e signal=none -o " +
                            shell_quote(log) + " " + framsel_command(SAVE_UNNAMED, true) + " " +
                            shell_quote(in) + " " + shell_quote(out) + " /H256 /V1024 2>/dev/null";
    const RunResult r = run_shell(c.piped ? "(" + run + " 3>&1 >/dev/null; echo $? >" +
                                                shell_quote(dir / "status") + ") | wc -c"
                                          : run + " >/dev/null");
    if (c.piped) {
        EXPECT_GT(std::stol(r.out), 0) << "nothing reached the pipe";
        const Bytes status = read_bytes(dir / "status");
        EXPECT_EQ(std::string(status.begin(), status.end()), "1\n");
    } else {
        EXPECT_EQ(r.status, 1) << r.err;
    }

    // The data: the writes into the output's pipe, or into a file in its
    // folder (the save writes a file of its own there, then names it), not
    // those of a sanitizer's runtime into files of its own.
    const Bytes trace = read_bytes(log);
    std::istringstream lines(std::string(trace.begin(), trace.end()));
    std::vector<long> data_before_text;  // the data written before each text
    long data = 0;
    for (std::string line; std::getline(lines, line);) {
        int fd;
        std::string path;
        long bytes;
        if (!write_call(line, &fd, &path, &bytes))
            continue;
        if (fd == 1 && bytes == 10)
            data_before_text.push_back(data);
        else if (fd > 2 && (path.rfind(c.piped ? "pipe:[" : dir / "", 0) == 0))
            data += bytes;
    }
    ASSERT_GT(data, 64 * 1024) << "the output's data was not found in the trace";
    ASSERT_FALSE(data_before_text.empty()) << "no progress text in the trace";
    bool between = false;
    for (long before : data_before_text)
        between |= before > 0 && data - before >= data / 4;
    std::string seen;
    for (long before : data_before_text)
        seen += " " + std::to_string(before);
    EXPECT_TRUE(between) << "data bytes before each text, of " << data << ":" << seen;
}

// Every input format to a file and to a pipe: clips streamed a band at a
// time, clips held whole (a raw or JPEG input to a pipe, a JPEG to a
// colour PCX) and clips whose colours are counted in a pass of their own
// (a TGA to a colour PCX); the writer beside the reader for PCX and JPEG.
const TimingCase kTimingCases[] = {
    {"bmp_to_tga", &BMP_CODEC, IMG_RGB, "tga", false},
    {"bmp_indexed_to_tif", &BMP_CODEC, IMG_INDEXED, "tif", false},
    {"tga_to_bmp", &TGA_CODEC, IMG_RGB, "bmp", false},
    {"tga_to_pcx", &TGA_CODEC, IMG_RGB, "pcx", false},
    {"tiff_to_tif", &TIFF_CODEC, IMG_RGB, "tif", false},
    {"raw_to_tga", &RAW_CODEC, IMG_RGB, "tga", false},
    {"pcx_to_bmp", &PCX_CODEC, IMG_INDEXED, "bmp", false},
    {"jpeg_to_pcx", &JPEG_CODEC, IMG_RGB, "pcx", false},
    {"bmp_to_tga_pipe", &BMP_CODEC, IMG_RGB, "tga", true},
    {"tga_to_bmp_pipe", &TGA_CODEC, IMG_RGB, "bmp", true},
    {"tiff_to_jpg_pipe", &TIFF_CODEC, IMG_RGB, "jpg", true},
    {"raw_to_tga_pipe", &RAW_CODEC, IMG_RGB, "tga", true},
    {"pcx_to_tga_pipe", &PCX_CODEC, IMG_INDEXED, "tga", true},
    {"jpeg_to_tga_pipe", &JPEG_CODEC, IMG_RGB, "tga", true},
};

// Native only: the runs go under strace.
INSTANTIATE_TEST_SUITE_P(Native, ProgressAsItGoes, ::testing::ValuesIn(kTimingCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

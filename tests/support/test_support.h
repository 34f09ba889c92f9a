// Helpers shared by the unit and end-to-end tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "formats/format.h"
#include "image/image.h"
#include "tests/support/whole_image.h"

using Bytes = std::vector<unsigned char>;

// The banner every run writes first to standard error.
extern const std::string kBanner;

// fopen of a path in UTF-8 at any length (on Windows through the wide
// calls and the long form of the path).
FILE* fopen_path(const std::string& path, const char* mode);

// A folder (mode 0700), or a FIFO (mode 0600, where the system has them):
// whether it was made.
bool make_folder(const std::string& path);
bool make_fifo(const std::string& path);

// A temporary file opened for update, which goes when it is closed:
// tmpfile() but on Windows, whose C library makes such files in the
// drive's root under names that test programs run side by side share.
FILE* temp_stream();

// A fresh empty folder for one test, removed by the caller's TempDir: in
// `base`, or else in $TMPDIR or /tmp.
struct TempDir {
    std::string path;
    explicit TempDir(const char* base = nullptr);
    ~TempDir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string data_path(const std::string& relative);  // under tests/data
Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);
// A sparse file of `size` bytes that starts with `head`.
void make_sparse(const std::string& path, const Bytes& head, int64_t size);
bool file_exists(const std::string& path);
// The names in a folder but . and .., sorted; none if it cannot be read.
std::vector<std::string> folder_entries(const std::string& folder);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};
// The null-terminated array of pointers into `words` that posix_spawn takes
// for its arguments and its environment; `words` must outlive it.
std::vector<char*> spawn_words(const std::vector<std::string>& words);
// A table run in two instantiations: the rows named in `names` as usual,
// and the rest under the prefix Native, which the runs under the memory
// checker leave out, their code being that of the named rows. Answers the
// named rows (`named`) or the others; `name_of` gives a row's name. A name
// no row has is a slip in the test's source, and stops the program before
// any test runs.
template <typename Rows, typename NameOf>
auto rows_named(const Rows& rows, const std::vector<std::string>& names, bool named, NameOf name_of)
{
    using Row = std::decay_t<decltype(*std::begin(rows))>;
    for (const std::string& n : names)
        if (std::none_of(std::begin(rows), std::end(rows),
                         [&](const Row& row) { return n == name_of(row); })) {
            fprintf(stderr, "no row of the table is named %s\n", n.c_str());
            abort();
        }
    std::vector<Row> some;
    for (const Row& row : rows)
        if ((std::find(names.begin(), names.end(), name_of(row)) != names.end()) == named)
            some.push_back(row);
    return some;
}

// The same for rows that have a `name`.
template <typename Rows>
auto rows_named(const Rows& rows, const std::vector<std::string>& names, bool named)
{
    return rows_named(rows, names, named, [](const auto& row) { return std::string(row.name); });
}

// Runs a program by its argument vector, found on the PATH (no shell).
RunResult run_argv(const std::vector<std::string>& argv);
// Runs the built Framsel with these arguments (no shell involved), under
// the words of FRAMSEL_TEST_WRAPPER when that is set. This and the other
// helpers that run the program are built into the whole-program tests
// (framsel_e2e) only.
RunResult run_framsel(const std::vector<std::string>& args);
// The start of a shell command line that runs the built program as
// run_framsel does, under FRAMSEL_TEST_WRAPPER's words; for the
// whole-program tests only.
std::string framsel_shell_command();
// Runs a /bin/sh command line, capturing both streams.
RunResult run_shell(const std::string& command);
// Single-quotes a word for a shell command line.
std::string shell_quote(const std::string& word);
// A /bin/sh command run as the unprivileged user "nobody" (uid and gid
// 65534), in the supplementary groups listed ("100", say) or in none, so
// that permission checks apply even when the tests run as root. Not root,
// the command runs as it is.
std::string as_nobody(const std::string& command, const std::string& groups = "");

// A decoded netpbm file (P5 grey or P6 colour, maxval 255).
struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 or 3
    Bytes pixels;      // interleaved, rows top to bottom
};
bool parse_pnm(const Bytes& bytes, Pnm* out);
bool load_pnm(const std::string& path, Pnm* out);

// The image as interleaved RGB (palette and grey expanded), for comparing
// with an independent decoder's PPM output.
Bytes image_to_rgb(const Image& image);

// Byte writers and readers for crafted files: 16- and 32-bit numbers,
// little-endian unless `little` is false. put* appends, set32 overwrites.
void put16(Bytes& b, unsigned v, bool little = true);
void put32(Bytes& b, uint32_t v, bool little = true);
void set32(Bytes& b, size_t at, uint32_t v);
// A TIFF directory entry: tag, type, count and the value field, a single
// SHORT value in its first two bytes.
void put_tiff_entry(Bytes& b, unsigned tag, unsigned type, uint32_t count, uint32_t value,
                    bool little = true);
unsigned get16(const Bytes& b, size_t at, bool little = true);
uint32_t get32(const Bytes& b, size_t at, bool little = true);

// The w x h rectangle at (x, y) of interleaved pixels of `channels` bytes
// in a picture `width` pixels wide, rows top to bottom.
Bytes crop_pixels(const Bytes& pixels, int width, int channels, int x, int y, int w, int h);

// A raw planes file: the width and height trailer alone, or the planes of
// interleaved pixels (one plane per channel) followed by it.
Bytes raw_trailer(int w, int h);
Bytes raw_file(const Bytes& pixels, int channels, int w, int h);
// A grey raw planes file of w x h pixels, each the low byte of
// index x 7 + salt: a picture whose every clip differs from it.
Bytes gray_raw(int w, int h, unsigned char salt = 0);

// A writer run as a plain file's save runs it, without the safe save's
// temporary file: `name` is opened ("wb"), the stream handed to the writer
// and closed. IMG_OK only when the file opened, the writer succeeded and
// the close found every write in the file.
int write_file(const std::string& name, const std::function<int(FILE*)>& write);
// The image written by `codec`'s writer (write_image).
int write_file(const Codec* codec, const std::string& name, Image image);
// Runs a writer on a stream of a fresh temporary file and answers the
// writer's answer; `bytes` gets how many bytes it put into the stream,
// buffered or written.
int write_to_temp(const std::function<int(FILE*)>& write, long* bytes);

// Deterministic test images; the caller releases them with image_free.
Image make_rgb_image(int width, int height, unsigned seed = 1);
Image make_gray_image(int width, int height, unsigned seed = 1);
Image make_indexed_image(int width, int height, unsigned seed = 1);

// Planes, palette, kind and size all equal.
bool images_equal(const Image& a, const Image& b);

// Reads of a file by its name's extension, each on a reader of its own
// from load_open to load_close: the header step alone, a window, a pass.
int read_header(const std::string& path, ImageInfo* info);
int read_window(const std::string& path, Image* image, ImageWindow window,
                int* ends_early = nullptr);
int read_pass(const std::string& path);

// Starts capturing standard output as a run would begin it, with no
// progress text on show, so that what is captured is one operation's own.
void capture_stdout();

// Splits captured standard output into the five-character progress texts
// ("Busy ", " 25% ", "Idle "), each of which is followed by five backspaces.
std::vector<std::string> progress_texts(const std::string& captured);
// The texts with each run of equal ones cut to one, as the indicator
// writes what its callers ask for.
std::vector<std::string> without_repeats(const std::vector<std::string>& texts);

// The two ways a save can go: the unnamed file (O_TMPFILE) of an ordinary
// run, and the private folder that a file system refusing unnamed files
// gets, made to happen by preloading a library that refuses them.
enum SaveWay { SAVE_UNNAMED, SAVE_PRIVATE_FOLDER };
const char* save_way_name(SaveWay way);
// The environment entries ("NAME=value") that make the program save `way`;
// `traced` for a run under strace, which the leak checker cannot abide.
std::vector<std::string> save_way_environment(SaveWay way, bool traced = false);
// The start of a shell command line that runs the program saving `way`.
std::string framsel_command(SaveWay way, bool traced = false);
// This process's environment with `extra` entries added (replacing any of
// the same name), for posix_spawn.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

// ---- File systems mounted for the save tests

// A tmpfs mounted over `path`, an empty folder, so that the files made
// there have POSIX ACLs and extended attributes of every namespace
// whatever file system the tests run on. The mount is made in a mount
// namespace of this process's own, which the programs it starts share and
// nothing else sees; where mounting is not permitted (not root), nothing is
// mounted and `path` stays the folder it was. Unmounted by the destructor.
struct TmpfsMount {
    std::string path;
    bool mounted = false;
    explicit TmpfsMount(const std::string& path);
    ~TmpfsMount();
};

// `source` seen at `mountpoint`, an empty folder, through bindfs: a FUSE
// file system, which offers no unnamed files and keeps a file that is
// removed while still open under a hidden name (.fuse_hidden*). Mounted in
// the same namespace as TmpfsMount where that is permitted; `mounted` tells
// whether it was. `options` go to bindfs before the folders ("--xattr-none").
// The destructor unmounts it, which ends the bindfs daemon.
struct BindfsMount {
    std::string mountpoint;
    bool mounted = false;
    BindfsMount(const std::string& source, const std::string& mountpoint,
                const std::string& options = "");
    ~BindfsMount();
};

// The start of a shell command line that runs the program saving through the
// private folder, its unnamed file refused with the error `unnamed_error`
// and, unless `private_file_error` is 0, the private folder's file refused
// with that one.
std::string framsel_refusing_command(int unnamed_error, int private_file_error = 0);

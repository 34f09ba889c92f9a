#include "tests/support/test_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "driver/progress.h"
#include "formats/format.h"
#include "tests/support/system.h"

const std::string kBanner =
    "Framsel Version 1.0a\n"
    "Released 05/25/1999, the Framsel authors.\n"
    "   framsel@example.org\n"
    "   https://framsel.example.org/\n";

namespace {

// The test programs link the codecs without the driver's main, which
// installs the console indicator first thing: this installs it before the
// tests run, so that they see the texts a run shows.
struct ConsoleProgress : testing::Environment {
    void SetUp() override { progress_install(progress_console); }
};

// The initializer runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it, so nothing here may.
testing::Environment* const g_console_progress =
    testing::AddGlobalTestEnvironment(new ConsoleProgress);

}  // namespace

std::string data_path(const std::string& relative)
{
    return std::string(FRAMSEL_TEST_DATA) + "/" + relative;
}

Bytes read_bytes(const std::string& path)
{
    Bytes bytes;
    FILE* f = fopen_path(path, "rb");
    if (!f)
        return bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

void write_bytes(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen_path(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    const size_t written = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_EQ(written, bytes.size()) << path;
}

std::string slurp_and_remove(const std::string& path)
{
    Bytes b = read_bytes(path);
    std::remove(path.c_str());
    return std::string(b.begin(), b.end());
}

std::vector<char*> spawn_words(const std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    // The cast only satisfies the `char* const[]` parameter of posix_spawn, which does not modify
    // the strings.
    for (const std::string& w : words)
        pointers.push_back(const_cast<char*>(w.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The independent decoders and encoders (FRAMSEL_INTEROP_PROGRAMS, from the
// build): a test that runs one carries the interop label, which ctest gives
// to the suites whose names end in "Interop". A test elsewhere that runs one
// fails, so the label cannot fall behind what the tests do.
static bool names_interop_program(const std::string& command)
{
    // Blanks at both ends let each name be searched for as " name ", so a word that is merely part
    // of a longer name does not match.
    static const std::string programs = " " FRAMSEL_INTEROP_PROGRAMS " ";
    std::string word;
    // The loop goes one step past the end and sees a blank there, so the last word is checked like
    // the others. Slashes and dots also end a word: "/usr/bin/foo-2 a.png" is checked as usr, bin,
    // foo-2, a and png.
    for (size_t i = 0; i <= command.size(); i++) {
        const char c = i < command.size() ? command[i] : ' ';
        if (isalnum((unsigned char)c) || c == '_' || c == '-') {
            word += c;
            continue;
        }
        if (!word.empty() && programs.find(" " + word + " ") != std::string::npos)
            return true;
        word.clear();
    }
    return false;
}

void interop_check(const std::vector<std::string>& argv)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return;
    std::string command;
    for (const std::string& a : argv)
        command += a + " ";
    const std::string suite = test->test_suite_name();
    const std::string mark = "Interop";
    const bool marked =
        suite.size() >= mark.size() && suite.compare(suite.size() - mark.size(), mark.size(), mark) == 0;
    if (!marked && names_interop_program(command))
        ADD_FAILURE() << "runs an independent program, so its suite's name must end in Interop: "
                      << command;
}

// Nothing is special between single quotes but the quote itself, so each one closes the string,
// adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty word becomes '' and so
// remains an argument.
std::string shell_quote(const std::string& word)
{
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Reads one header number of a netpbm file, skipping white space and comments.
static bool pnm_number(const Bytes& b, size_t* pos, int* value)
{
    while (*pos < b.size()) {
        if (b[*pos] == '#') {
            // Stops on the newline, which the next turn of the outer loop skips as white space;
            // several comment lines in a row are handled that way.
            while (*pos < b.size() && b[*pos] != '\n')
                ++*pos;
        } else if (isspace(b[*pos])) {
            ++*pos;
        } else {
            break;
        }
    }
    // The data ended or something other than a digit follows, so there is no number here.
    if (*pos >= b.size() || !isdigit(b[*pos]))
        return false;
    long v = 0;
    while (*pos < b.size() && isdigit(b[*pos]) && v < 1000000000)
        v = v * 10 + (b[(*pos)++] - '0');
    *value = (int)v;
    // `pos` is now at the first byte after the digits, which for the last header number is the
    // separator before the raster.
    return true;
}

bool parse_pnm(const Bytes& b, Pnm* out)
{
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6'))
        return false;
    size_t pos = 2;
    int w, h, maxval;
    if (!pnm_number(b, &pos, &w) || !pnm_number(b, &pos, &h) || !pnm_number(b, &pos, &maxval))
        return false;
    if (maxval != 255 || pos >= b.size())
        return false;
    pos++;  // the single white-space byte before the raster
    out->width = w;
    out->height = h;
    out->channels = b[1] == '5' ? 1 : 3;
    // A 2 x 1 colour picture needs 2 * 1 * 3 = 6 bytes. Bytes beyond the raster are ignored; with
    // fewer the answer is false, the size fields already set but `pixels` untouched.
    const size_t n = (size_t)w * h * out->channels;
    if (b.size() < pos + n)
        return false;
    out->pixels.assign(b.begin() + (long)pos, b.begin() + (long)(pos + n));
    return true;
}

bool load_pnm(const std::string& path, Pnm* out)
{
    return parse_pnm(read_bytes(path), out);
}

void put16(Bytes& b, unsigned v, bool little)
{
    const unsigned char lo = (unsigned char)(v & 0xFF), hi = (unsigned char)((v >> 8) & 0xFF);
    b.push_back(little ? lo : hi);
    b.push_back(little ? hi : lo);
}

// Both the halves and the bytes within them follow the order: 0x12345678 is appended as 78 56 34
// 12 when little, 12 34 56 78 when not.
void put32(Bytes& b, uint32_t v, bool little)
{
    put16(b, little ? v & 0xFFFF : v >> 16, little);
    put16(b, little ? v >> 16 : v & 0xFFFF, little);
}

void put_tiff_entry(Bytes& b, unsigned tag, unsigned type, uint32_t count, uint32_t value,
                    bool little)
{
    put16(b, tag, little);
    put16(b, type, little);
    put32(b, count, little);
    // A lone SHORT sits at the start of the four-byte field. In big-endian order the value 8 must
    // be 00 08 00 00; put32 would write 00 00 00 08, and a reader of the first two bytes would get
    // 0.
    if (type == 3 /* SHORT */ && count == 1) {
        put16(b, value, little);
        put16(b, 0, little);
    } else {
        put32(b, value, little);
    }
}

// Little-endian only, and the four bytes must already exist: it patches an offset or length left
// as a placeholder by put32.
void set32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

unsigned get16(const Bytes& b, size_t at, bool little)
{
    return little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1];
}

uint32_t get32(const Bytes& b, size_t at, bool little)
{
    const uint32_t first = get16(b, at, little), second = get16(b, at + 2, little);
    return little ? first | second << 16 : first << 16 | second;
}

// The rectangle must lie within the picture, as nothing is clipped. With width 10, 3 channels and
// the corner (2, 1), the first row starts at byte (1 * 10 + 2) * 3 = 36.
Bytes crop_pixels(const Bytes& pixels, int width, int channels, int x, int y, int w, int h)
{
    Bytes out;
    for (int r = y; r < y + h; r++) {
        const auto row = pixels.begin() + ((size_t)r * width + x) * channels;
        out.insert(out.end(), row, row + (size_t)w * channels);
    }
    return out;
}

Bytes raw_trailer(int w, int h)
{
    Bytes b;
    put16(b, (unsigned)w);
    put16(b, (unsigned)h);
    return b;
}

Bytes raw_file(const Bytes& pixels, int channels, int w, int h)
{
    Bytes b;
    // Picks every `channels`-th byte from offset `c`, so RGBRGB becomes RRGGBB. The trailer
    // follows in little-endian order: 300 x 2 gives 2C 01 02 00.
    for (int c = 0; c < channels; c++)
        for (size_t i = c; i < pixels.size(); i += channels)
            b.push_back(pixels[i]);
    const Bytes t = raw_trailer(w, h);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

Bytes gray_raw(int w, int h, unsigned char salt)
{
    Bytes b((size_t)w * (size_t)h);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)(i * 7 + salt);
    return raw_file(b, 1, w, h);
}

Bytes image_to_rgb(const Image& image)
{
    const size_t n = (size_t)image.width * image.height;
    Bytes rgb(3 * n);
    for (size_t i = 0; i < n; i++) {
        unsigned char r, g, b;
        if (image.kind == IMG_RGB) {
            r = image.plane0[i];
            g = image.plane1[i];
            b = image.plane2[i];
        } else if (image.kind == IMG_INDEXED) {
            // The pixel is an index into packed RGB triples: index 4 takes its colour from palette
            // bytes 12, 13 and 14.
            const unsigned v = image.plane0[i];
            r = image.palette[3 * v];
            g = image.palette[3 * v + 1];
            b = image.palette[3 * v + 2];
        } else {
            r = g = b = image.plane0[i];
        }
        rgb[3 * i] = r;
        rgb[3 * i + 1] = g;
        rgb[3 * i + 2] = b;
    }
    return rgb;
}

static unsigned next_random(unsigned* state)
{
    *state = *state * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
    return (*state >> 16) & 0xFFu;
}

static void fill_plane(unsigned char* p, int width, int height, unsigned* state, int salt)
{
    // Gradients mixed with noise: runs for the coders, variety for the rest.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Drawn for every pixel although only columns 0, 5, 10 and so on use it, so the
            // sequence advances by width * height per plane. Elsewhere the gradient stands alone:
            // x = 1, y = 0, salt = 85 gives 92. Changing the number of draws changes every later
            // pixel of the image.
            const unsigned noise = next_random(state);
            p[(size_t)y * width + x] =
                (unsigned char)(((x * 7 + y * 3 + salt) & 0xFF) ^ (noise & (x % 5 == 0 ? 0xFF : 0)));
        }
}

Image make_rgb_image(int width, int height, unsigned seed)
{
    Image img{};
    EXPECT_EQ(image_alloc(&img, width, height, IMG_RGB), IMG_OK);
    // The planes share one `seed` by address, so each continues the random sequence where the last
    // one stopped and the noise differs between them. The caller's own value is unaffected.
    fill_plane(img.plane0, width, height, &seed, 0);
    fill_plane(img.plane1, width, height, &seed, 85);
    fill_plane(img.plane2, width, height, &seed, 170);
    img.valid = IMG_OK;
    return img;
}

Image make_gray_image(int width, int height, unsigned seed)
{
    Image img{};
    EXPECT_EQ(image_alloc(&img, width, height, IMG_GRAY), IMG_OK);
    fill_plane(img.plane0, width, height, &seed, 40);
    img.valid = IMG_OK;
    return img;
}

Image make_indexed_image(int width, int height, unsigned seed)
{
    Image img{};
    EXPECT_EQ(image_alloc(&img, width, height, IMG_INDEXED), IMG_OK);
    fill_plane(img.plane0, width, height, &seed, 7);
    // The palette continues the sequence after the pixels, so it depends on the image's size as
    // well as on the seed.
    for (int i = 0; i < IMG_PALETTE_BYTES; i++)
        img.palette[i] = (unsigned char)next_random(&seed);
    img.valid = IMG_OK;
    return img;
}

bool images_equal(const Image& a, const Image& b)
{
    // The sizes must agree before any memcmp, which reads as many bytes from both images. The
    // `valid` field takes no part in the comparison.
    if (a.kind != b.kind || a.width != b.width || a.height != b.height)
        return false;
    const size_t n = (size_t)a.width * a.height;
    if (memcmp(a.plane0, b.plane0, n) != 0)
        return false;
    if (a.kind == IMG_RGB)
        return memcmp(a.plane1, b.plane1, n) == 0 && memcmp(a.plane2, b.plane2, n) == 0;
    if (a.kind == IMG_INDEXED)
        return memcmp(a.palette, b.palette, IMG_PALETTE_BYTES) == 0;
    return true;
}

std::vector<std::string> without_repeats(const std::vector<std::string>& texts)
{
    // Only neighbours are compared: A A B A becomes A B A.
    std::vector<std::string> kept;
    for (const std::string& t : texts)
        if (kept.empty() || kept.back() != t)
            kept.push_back(t);
    return kept;
}

void capture_stdout()
{
    // Comes before the capture starts, so that nothing it might print lands in the captured text.
    // The test ends the capture with GoogleTest's GetCapturedStdout.
    progress_forget();
    testing::internal::CaptureStdout();
}

std::vector<std::string> progress_texts(const std::string& captured)
{
    std::vector<std::string> texts;
    const std::string back(5, '\b');
    size_t pos = 0;
    // Each record is ten bytes, five of text and five backspaces. Reading stops at the first place
    // that does not fit, so other output ends the list instead of being taken for a text.
    while (pos + 10 <= captured.size() && captured.compare(pos + 5, 5, back) == 0) {
        texts.push_back(captured.substr(pos, 5));
        pos += 10;
    }
    return texts;
}

const char* save_way_name(SaveWay way)
{
    return way == SAVE_UNNAMED ? "UnnamedFile" : "PrivateFolder";
}

std::vector<std::string> save_way_environment(SaveWay way, bool traced)
{
    std::vector<std::string> env;
    std::string options;
    if (way == SAVE_PRIVATE_FOLDER) {
        env.push_back(std::string("LD_PRELOAD=") + FRAMSEL_NO_UNNAMED_FILES);
        // The sanitizer runtime wants to be first among the loaded
        // libraries; a preloaded one is put ahead of it.
        options += ":verify_asan_link_order=0";
    }
    // LeakSanitizer stops a program that runs under ptrace.
    if (traced)
        options += ":detect_leaks=0";
    // Each option was added with a leading colon, ready to follow the caller's own ASAN_OPTIONS.
    // Without those the first colon is dropped: a traced private-folder run gets
    // "verify_asan_link_order=0:detect_leaks=0".
    if (!options.empty()) {
        const char* asan = getenv("ASAN_OPTIONS");
        env.push_back("ASAN_OPTIONS=" +
                      (asan && *asan ? std::string(asan) + options : options.substr(1)));
    }
    return env;
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environment_entries(); *e; e++) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

int write_file(const std::string& name, const std::function<int(FILE*)>& write)
{
    FILE* f = fopen(name.c_str(), "wb");
    if (!f)
        return 0;
    int ok = write(f);
    // Buffered bytes may fail only when they reach the file, and ferror remembers an earlier
    // failed write that the writer did not report. Either turns the writer's success into 0.
    if (fflush(f) != 0 || ferror(f))
        ok = 0;
    if (fclose(f) != 0)
        ok = 0;
    return ok ? IMG_OK : 0;
}

int write_file(const Codec* format, const std::string& name, Image image)
{
    return write_file(name, [&](FILE* f) { return write_image(format, f, image); });
}

int write_to_temp(const std::function<int(FILE*)>& write, long* bytes)
{
    FILE* f = temp_stream();
    if (!f) {
        *bytes = -1;
        return 0;
    }
    const int ok = write(f);
    *bytes = ftell(f);
    fclose(f);
    return ok;
}

int read_header(const std::string& path, ImageInfo* info)
{
    ImageReader reader{};
    const int ok = load_open(path.c_str(), &reader);
    if (ok)
        *info = reader.info;
    load_close(&reader);
    return ok;
}

int read_window(const std::string& path, Image* image, ImageWindow window, int* ends_early)
{
    ImageReader reader{};
    if (!load_open(path.c_str(), &reader))
        return 0;
    const int ok = load_read_window(&reader, image, window, ends_early);
    load_close(&reader);
    return ok;
}

int read_pass(const std::string& path)
{
    ImageReader reader{};
    if (!load_open(path.c_str(), &reader))
        return 0;
    const int ok = load_pass(&reader);
    load_close(&reader);
    return ok;
}

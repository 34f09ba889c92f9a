// The table of reasons' words: a short phrase a user reads after the
// error line, beginning in lower case, without a final period, quoting the
// reason's value. The system's errors are its own words (strerror), and a
// JPEG library error is the library's message.
#include "driver/reason_text.h"
#include "driver/system_text.h"

#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "formats/jpeg/jpeg.h"
#include "formats/jpeg/jpeg_trap.h"
#include "formats/pcx/pcx.h"
#include "formats/raw/raw.h"
#include "formats/tga/tga.h"
#include "formats/tiff/tiff_libtiff.h"

constexpr size_t REASON_TEXT_BYTES = 256;

// The names of the values that a few fields take, for the words of their
// refusals; a value without a name is quoted alone.
struct ReasonName {
    int64_t value;
    const char* name;
};

static const ReasonName BMP_COMPRESSIONS[] = {
    {1, "8-bit run-length"},
    {2, "4-bit run-length"},
    {3, "bit fields"},
    {4, "JPEG"},
    {5, "PNG"},
    {6, "bit fields with alpha"},
};

static const ReasonName TGA_TYPES[] = {
    {0, "no picture"},
    {1, "colour-mapped"},
    {3, "grey"},
    {9, "run-length colour-mapped"},
    {10, "run-length true colour"},
    {11, "run-length grey"},
};

static const ReasonName JPEG_COLOUR_SPACES[] = {
    {JCS_UNKNOWN, "an unknown colour space"},
    {JCS_GRAYSCALE, "grey"},
    {JCS_RGB, "RGB"},
    {JCS_YCbCr, "YCbCr"},
    {JCS_CMYK, "CMYK"},
    {JCS_YCCK, "YCCK (CMYK)"},
};

template <size_t N> static const char* reason_name(const ReasonName (&names)[N], int64_t value)
{
    for (const ReasonName& n : names)
        if (n.value == value)
            return n.name;
    return nullptr;
}

// " (name)" for a value that has one, else nothing.
template <size_t N>
static void reason_named(char* out, size_t room, const ReasonName (&names)[N], int64_t value)
{
    const char* name = reason_name(names, value);
    if (name)
        snprintf(out, room, " (%s)", name);
    else
        out[0] = '\0';
}

// The library's message for the code and numbers the trap kept; its first
// letter in lower case unless it begins a word in capitals ("JPEG", "DCT").
static void reason_jpeg_message(int64_t value, char* out, size_t room)
{
    jpeg_error_mgr manager;
    jpeg_std_error(&manager);
    jpeg_common_struct codec{};
    codec.err = &manager;
    manager.msg_code = jpg_reason_message_code(value);
    manager.msg_parm.i[0] = jpg_reason_message_number(value, 0);
    manager.msg_parm.i[1] = jpg_reason_message_number(value, 1);
    char message[JMSG_LENGTH_MAX] = {};
    manager.format_message(&codec, message);
    if (islower((unsigned char)message[1]))
        message[0] = (char)tolower((unsigned char)message[0]);
    snprintf(out, room, "%s", message);
}

// The words for a file whose header ends early: how many bytes it holds.
static void reason_short(char* out, size_t room, const char* format, int64_t bytes)
{
    if (bytes == 0)
        snprintf(out, room, "the file is empty");
    else
        snprintf(out, room, "the file ends inside the %s header, after %" PRId64 " byte%s", format,
                 bytes, bytes == 1 ? "" : "s");
}

// The kinds REASON_NOT_REGULAR carries, as the S_IFMT bits of POSIX hold
// them, on every system.
constexpr int64_t FILE_KIND_FIFO = 0010000;
constexpr int64_t FILE_KIND_CHARACTER = 0020000;
constexpr int64_t FILE_KIND_BLOCK = 0060000;
constexpr int64_t FILE_KIND_SOCKET = 0140000;

static const char* reason_file_kind(int64_t mode)
{
    switch (mode) {
    case FILE_KIND_FIFO:
        return "a FIFO";
    case FILE_KIND_CHARACTER:
        return "a character device";
    case FILE_KIND_BLOCK:
        return "a block device";
    case FILE_KIND_SOCKET:
        return "a socket";
    default:
        return "not a regular file";
    }
}

// The words of `reason` in `out`; false for a code without words.
static bool reason_words(Reason reason, char* out, size_t room)
{
    const int64_t v = reason.value;
    // Sizes: unsigned as most headers hold them, or signed as BMP's and
    // PCX's fields may come out below 0.
    const unsigned first = reason_pair_first(v), second = reason_pair_second(v);
    const int first_signed = (int)(int32_t)first, second_signed = (int)(int32_t)second;
    char named[64] = "";
    switch (reason.code) {
    case REASON_NONE:
        return false;
    case REASON_SYSTEM:
        snprintf(out, room, "%s", system_error_text((int)v));
        break;
    case REASON_NO_MEMORY:
        if (v > 0)
            snprintf(out, room, "out of memory (a block of %" PRId64 " bytes)", v);
        else
            snprintf(out, room, "out of memory");
        break;
    case REASON_NOT_REGULAR:
        snprintf(out, room, "%s is not read: only a regular file is", reason_file_kind(v));
        break;
    case REASON_WRITE_INCOMPLETE:
        snprintf(out, room, "a write reached only part of the file");
        break;
    case REASON_DESCRIPTOR_READ_ONLY:
        snprintf(out, room, "descriptor %" PRId64 " is not open for writing", v);
        break;
    case REASON_DESCRIPTOR_ON_INPUT:
        snprintf(out, room, "descriptor %" PRId64 " is open on the input file itself", v);
        break;

    case REASON_BMP_HEADER_SHORT:
        reason_short(out, room, "BMP", v);
        break;
    case REASON_BMP_SIGNATURE:
        snprintf(out, room, "not a BMP file: it does not begin with BM");
        break;
    case REASON_BMP_INFO_HEADER:
        snprintf(out, room,
                 "a BMP information header of %" PRId64 " bytes is not read (12, or 40 or more)",
                 v);
        break;
    case REASON_BMP_PLANES:
        snprintf(out, room, "a BMP of %" PRId64 " colour planes is not read (only 1)", v);
        break;
    case REASON_BMP_DEPTH:
        snprintf(out, room,
                 "BMP files of %" PRId64
                 " bits a pixel are not read (only 1, 2, 4, 8, 16, 24 and 32)",
                 v);
        break;
    case REASON_BMP_COMPRESSION:
        reason_named(named, sizeof named, BMP_COMPRESSIONS, v);
        snprintf(out, room, "BMP compression %" PRId64 "%s is not read", v, named);
        break;
    case REASON_BMP_COLOURS:
        snprintf(out, room, "a BMP colour table of %" PRId64 " entries is not read (256 at most)",
                 v);
        break;
    case REASON_BMP_SIZE:
        snprintf(out, room, "the BMP header gives a size of %dx%d pixels", first_signed,
                 second_signed);
        break;
    case REASON_BMP_TOO_LARGE:
        snprintf(out, room,
                 "a BMP cannot hold more than 4 GiB: this one would take %" PRId64 " bytes", v);
        break;
    case REASON_BMP_DEPTH_COMPRESSION:
        reason_named(named, sizeof named, BMP_COMPRESSIONS, second);
        snprintf(out, room, "BMP compression %u%s does not go with %u bits a pixel", second, named,
                 first);
        break;
    case REASON_BMP_MASK:
        snprintf(out, room,
                 "the BMP %s mask 0x%08x is not read (one run of 1 to 8 bits, apart from the "
                 "others)",
                 first == 0   ? "red"
                 : first == 1 ? "green"
                 : first == 2 ? "blue"
                              : "alpha",
                 second);
        break;
    case REASON_BMP_RUNS_TOP_FIRST:
        reason_named(named, sizeof named, BMP_COMPRESSIONS, v);
        snprintf(out, room, "a BMP of compression %" PRId64 "%s cannot be stored top row first", v,
                 named);
        break;
    case REASON_BMP_ALPHA:
        snprintf(out, room,
                 "the BMP is transparent inside the clip (at pixel %u,%u), and the picture keeps "
                 "no alpha",
                 first, second);
        break;

    case REASON_PCX_HEADER_SHORT:
        reason_short(out, room, "PCX", v);
        break;
    case REASON_PCX_MANUFACTURER:
        snprintf(out, room, "not a PCX file: its first byte is %" PRId64 ", not %d", v,
                 PCX_MANUFACTURER);
        break;
    case REASON_PCX_DEPTH:
        snprintf(out, room,
                 "PCX files of %" PRId64 " bits a pixel are not read (only 1, 2, 4 or 8)", v);
        break;
    case REASON_PCX_PLANES:
        snprintf(out, room, "PCX files of %" PRId64 " colour planes are not read (only 1, 3 or 4)",
                 v);
        break;
    case REASON_PCX_NO_PALETTE:
        snprintf(out, room, "the PCX file does not end with a 256-colour palette");
        break;
    case REASON_PCX_WINDOW:
        snprintf(out, room, "the PCX header gives a size of %dx%d pixels", first_signed,
                 second_signed);
        break;
    case REASON_PCX_TOO_LARGE:
        snprintf(out, room, "a PCX holds at most %dx%d pixels, not %ux%u", PCX_MAX_WIDTH,
                 PCX_MAX_HEIGHT, first, second);
        break;
    case REASON_PCX_LAYOUT:
        snprintf(out, room,
                 "PCX files of %u colour planes of %u bits are not read (only 1 plane of 1, 2, 4 "
                 "or 8 bits, 3 or 4 planes of 8 bits or 4 planes of 1 bit)",
                 first, second);
        break;
    case REASON_PCX_LINE_SHORT:
        snprintf(out, room, "the PCX lines of %u bytes are too short for %u pixels", first, second);
        break;
    case REASON_PCX_ALPHA:
        snprintf(out, room,
                 "the PCX is transparent inside the clip (at pixel %u,%u), and the picture keeps "
                 "no alpha",
                 first, second);
        break;

    case REASON_TIFF_HEADER_SHORT:
        reason_short(out, room, "TIFF", v);
        break;
    case REASON_TIFF_ORDER:
        snprintf(out, room, "not a TIFF file: it does not begin with II or MM");
        break;
    case REASON_TIFF_VERSION:
        snprintf(out, room, "TIFF version %" PRId64 "%s is not read (only 42)", v,
                 v == 43 ? " (BigTIFF)" : "");
        break;
    case REASON_TIFF_SUBFILE:
        snprintf(out, room, "TIFF subfile type %" PRId64 " is not read (only 1, a full picture)",
                 v);
        break;
    case REASON_TIFF_BITS:
        snprintf(out, room, "TIFF samples of %" PRId64 " bits are not read (only 8)", v);
        break;
    case REASON_TIFF_NO_BITS:
        snprintf(out, room, "the TIFF directory gives no bits per sample");
        break;
    case REASON_TIFF_COMPRESSION:
        snprintf(out, room, "TIFF compression %" PRId64 " is not read", v);
        break;
    case REASON_TIFF_PHOTOMETRIC:
        snprintf(out, room, "TIFF photometric interpretation %" PRId64 " is not read", v);
        break;
    case REASON_TIFF_SAMPLES:
        snprintf(out, room, "TIFF files of %" PRId64 " samples a pixel are not read (only 3)", v);
        break;
    case REASON_TIFF_PLANAR:
        snprintf(out, room,
                 "TIFF planar configuration %" PRId64 " is not read (only 1, samples together)", v);
        break;
    case REASON_TIFF_NO_STRIPS:
        snprintf(out, room, "the TIFF directory lists no strips (tiled files are not read)");
        break;
    case REASON_TIFF_STRIP_TYPE:
        snprintf(out, room, "TIFF strip offsets of field type %" PRId64 " are not read", v);
        break;
    case REASON_TIFF_SIZE:
        snprintf(out, room, "the TIFF directory gives a size of %ux%u pixels", first, second);
        break;
    case REASON_TIFF_TOO_LARGE:
        snprintf(out, room,
                 "a TIFF cannot hold more than 4 GiB: this one would take %" PRId64 " bytes", v);
        break;
    case REASON_TIFF_LIBRARY:
        snprintf(out, room, "the TIFF cannot be decoded: %s", tiff_lib_reason_message());
        break;
    case REASON_TIFF_DEPTH:
        snprintf(out, room,
                 "TIFF samples of %" PRId64 " bits are not read (only 8, or 1, 2 or 4 for grey and palette)",
                 v);
        break;
    case REASON_TIFF_FLOAT:
        snprintf(out, room, "TIFF floating-point samples are not read");
        break;
    case REASON_TIFF_EXTRA:
        snprintf(out, room,
                 "TIFF files of %" PRId64 " extra samples a pixel are not read (only one, 8-bit alpha)",
                 v);
        break;
    case REASON_TIFF_ALPHA:
        snprintf(out, room, "the TIFF's alpha is not fully opaque in the clip");
        break;
    case REASON_TIFF_YCBCR_PLANES:
        snprintf(out, room, "TIFF YCbCr JPEG stored in planes is not read");
        break;

    case REASON_TGA_HEADER_SHORT:
        reason_short(out, room, "TGA", v);
        break;
    case REASON_TGA_TYPE:
        reason_named(named, sizeof named, TGA_TYPES, v);
        snprintf(out, room,
                 "TGA image type %" PRId64 "%s is not read (only 1, 2, 3, 9, 10 and 11)", v,
                 named);
        break;
    case REASON_TGA_DEPTH:
        snprintf(out, room,
                 "TGA true-colour files of %" PRId64
                 " bits a pixel are not read (only 15, 16, 24 and 32)",
                 v);
        break;
    case REASON_TGA_SIZE:
        snprintf(out, room, "the TGA header gives a size of %ux%u pixels", first, second);
        break;
    case REASON_TGA_TOO_LARGE:
        snprintf(out, room, "a TGA holds at most %dx%d pixels, not %ux%u", TGA_MAX_SIDE,
                 TGA_MAX_SIDE, first, second);
        break;
    case REASON_TGA_GREY_DEPTH:
        snprintf(out, room, "TGA grey files of %" PRId64 " bits a pixel are not read (only 8)",
                 v);
        break;
    case REASON_TGA_NO_MAP:
        snprintf(out, room, "the colour-mapped TGA has colour-map type %" PRId64 ", not 1", v);
        break;
    case REASON_TGA_INDEX_DEPTH:
        snprintf(out, room,
                 "TGA colour-mapped files of %" PRId64 "-bit indices are not read (only 8)", v);
        break;
    case REASON_TGA_MAP_ENTRY:
        snprintf(out, room,
                 "TGA colour maps of %" PRId64 "-bit entries are not read (only 15, 16, 24 and 32)",
                 v);
        break;
    case REASON_TGA_ALPHA:
        snprintf(out, room, "the TGA's alpha is not opaque everywhere in the clip");
        break;

    case REASON_JPEG_COLOUR: {
        const char* space = reason_name(JPEG_COLOUR_SPACES, second);
        snprintf(out, room, "a JPEG of %u components in %s is not read (only colour and grey)",
                 first, space ? space : "an unknown colour space");
        break;
    }
    case REASON_JPEG_LIBRARY:
        reason_jpeg_message(v, out, room);
        break;
    case REASON_JPEG_MEMORY_LIMIT:
        snprintf(out, room,
                 "decoding this JPEG would take more than its memory limit of %" PRId64 " MiB",
                 v >> 20);
        break;
    case REASON_JPEG_TOO_LARGE:
        snprintf(out, room, "a JPEG holds at most %dx%d pixels, not %ux%u", JPEG_MAX_SIDE,
                 JPEG_MAX_SIDE, first, second);
        break;

    case REASON_RAW_SHORT:
        snprintf(out, room,
                 "a raw planes file ends with a %d-byte size; this one holds %" PRId64 " byte%s",
                 RAW_TRAILER_BYTES, v, v == 1 ? "" : "s");
        break;
    case REASON_RAW_SIZE:
        snprintf(out, room, "the raw planes' size trailer gives %ux%u pixels", first, second);
        break;
    case REASON_RAW_PLANES_MISSING:
        snprintf(out, room, "the file holds fewer bytes than one %ux%u plane", first, second);
        break;
    case REASON_RAW_CUT:
        snprintf(out, room, "the file became shorter while it was read");
        break;
    case REASON_RAW_TOO_LARGE:
        snprintf(out, room, "a raw planes file holds at most %dx%d pixels, not %ux%u", RAW_MAX_SIDE,
                 RAW_MAX_SIDE, first, second);
        break;
    default:
        return false;
    }
    return true;
}

void reason_print(Reason reason)
{
    char words[REASON_TEXT_BYTES];
    if (reason_words(reason, words, sizeof words))
        fprintf(stderr, "Reason: %s\n", words);
}

void reason_print_clip(ImageWindow clip, int width, int height, Reason recorded)
{
    if (!image_window_inside(clip, width, height))
        fprintf(stderr, "Reason: the clip %dx%d at %d,%d lies outside the %dx%d picture\n",
                clip.width, clip.height, clip.x, clip.y, width, height);
    else if (recorded.code == REASON_NO_MEMORY)
        reason_print(recorded);
    else
        fprintf(stderr,
                "Reason: a clip of %dx%d is over the %d-pixel limit of a picture in memory\n",
                clip.width, clip.height, INT32_MAX);
}

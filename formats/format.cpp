// Format selection: the table of codecs and the calls that go through it.
#include "formats/format.h"

#include <cerrno>
#include <cstring>

#include "formats/bmp/bmp.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pcx/pcx.h"
#include "formats/raw/raw.h"
#include "formats/tga/tga.h"
#include "formats/tiff/tiff.h"
#include "image/fileio.h"
#include "image/reason.h"

// The list of formats, a row a line: formats/list.sh reads it for the build
// and the scripts (the fuzz targets, the benchmarks). Raw stays last: it is
// the format of every name the others do not claim.
// clang-format off
const Codec* const CODECS[] = {
    &BMP_CODEC,
    &PCX_CODEC,
    &TIFF_CODEC,
    &TGA_CODEC,
    &JPEG_CODEC,
    &RAW_CODEC,
};
// clang-format on
const int CODEC_COUNT = sizeof CODECS / sizeof CODECS[0];

// Common image formats that no codec reads or writes: a name that ends so
// is refused rather than read or written as raw planes.
// clang-format off
static const char* const FORMAT_REFUSED[] = {
    "PNG", "GIF", "WEBP", "JP2", "J2K", "HEIC", "HEIF", "AVIF", "PSD",
    "PPM", "PGM", "PBM", "PNM", "ICO", "EXR", "HDR", "SVG",
};
// clang-format on

// The extension of a name, upper-cased into `ext`: the text after the last
// dot among the final five characters. False when there is none.
static bool format_extension(const char* name, char ext[5])
{
    const size_t n = strlen(name);
    const size_t lowest = n > 5 ? n - 5 : 0;
    size_t dot = n;
    for (size_t i = n; i > lowest; i--) {
        if (name[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    // No dot, a trailing dot, or a dot before a backslash: no extension.
    if (dot == n || dot + 1 == n || name[dot + 1] == '\\')
        return false;
    memset(ext, 0, 5);
    for (size_t i = dot + 1, k = 0; i < n && k < 4; i++, k++) {
        const char c = name[i];
        ext[k] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    return true;
}

const Codec* format_of(const char* name)
{
    char ext[5];
    if (!format_extension(name, ext))
        return &RAW_CODEC;
    for (int i = 0; i < CODEC_COUNT; i++)
        for (const char* known : CODECS[i]->extensions)
            if (known && strcmp(ext, known) == 0)
                return CODECS[i];
    return &RAW_CODEC;
}

const char* format_refused(const char* name)
{
    char ext[5];
    if (!format_extension(name, ext))
        return nullptr;
    for (const char* refused : FORMAT_REFUSED)
        if (strcmp(ext, refused) == 0)
            return refused;
    return nullptr;
}

// Folders, FIFOs and devices are refused before anything is opened:
// opening a FIFO waits for a writer, and every reader but JPEG's learns
// the file's size or reads at offsets. A folder is refused as opening it
// for reading would be.
static bool load_is_regular(const char* name)
{
    return file_check_regular(name) != 0;
}

int load_open_as(const Codec* codec, const char* name, ImageReader* reader,
                 const ReadOptions& options)
{
    *reader = ImageReader{};
    reader->codec = codec;
    if (!load_is_regular(name))
        return 0;
    reader->file = file_open_read(name);
    if (!reader->file)
        return reason_fail_errno();
    if (!codec->open(reader->file, options, &reader->state, &reader->info)) {
        reader->state = nullptr;
        load_close(reader);
        return 0;
    }
    return IMG_OK;
}

int load_open(const char* name, ImageReader* reader, const ReadOptions& options)
{
    return load_open_as(format_of(name), name, reader, options);
}

int load_pass(ImageReader* r)
{
    return r->codec->pass(r->state);
}

int load_rows_begin(ImageReader* r, ImageWindow window, unsigned char* palette)
{
    return r->codec->rows_begin(r->state, window, palette);
}

int load_rows(ImageReader* r, int first, Image band)
{
    return r->codec->rows(r->state, first, band);
}

void load_rows_shown(ImageReader* r, int64_t done, int64_t total)
{
    if (r->codec->rows_shown)
        r->codec->rows_shown(r->state, done, total);
}

int load_rows_end(ImageReader* r, int* ends_early)
{
    *ends_early = 0;
    return r->codec->rows_end(r->state, ends_early);
}

void load_close(ImageReader* reader)
{
    if (reader->state)
        reader->codec->close(reader->state);
    reader->state = nullptr;
    if (reader->file)
        fclose(reader->file);
    reader->file = nullptr;
}

bool save_rows_counted(const Codec* codec, int kind)
{
    return codec->counts_colours && kind == IMG_RGB;
}

int save_rows_passes(const Codec* codec, int kind)
{
    if (codec->rows_written != ROWS_PLANES)
        return 1;
    return kind == IMG_GRAY ? 1 : 3;
}

int save_rows_open(const Codec* codec, FILE* file, Image shape, const WriteOptions& options,
                   ImageWriter* w)
{
    *w = ImageWriter{};
    w->file = file;
    w->codec = codec;
    w->info = ImageInfo{shape.width, shape.height, shape.kind, 0, 0, 0};
    if (!codec->sink_open(file, shape, options, &w->state)) {
        w->state = nullptr;
        return 0;
    }
    return IMG_OK;
}

int save_rows(ImageWriter* w, int first, Image band)
{
    return w->state ? w->codec->sink_rows(w->state, first, band) : 0;
}

int save_rows_close(ImageWriter* w, int ok)
{
    if (!w->state)
        return 0;
    const int written = w->codec->sink_close(w->state, ok);
    w->state = nullptr;
    return written;
}

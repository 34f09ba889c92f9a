// Format selection: the readers and writers each extension selects.
#include "formats/format.h"

#include <cstring>
#include <sys/stat.h>

#include "formats/bmp/bmp.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pcx/pcx.h"
#include "formats/raw/raw.h"
#include "formats/tga/tga.h"
#include "formats/tiff/tiff.h"
#include "image/fileio.h"
#include "save/safe_save.h"

// The list of formats, a row a line: formats/list.sh reads it for the build
// and the scripts (the fuzz targets, the benchmarks).
// clang-format off
const FormatExtensions FORMAT_EXTENSIONS[] = {
    {FORMAT_BMP, {"BMP"}},
    {FORMAT_PCX, {"PCX"}},
    {FORMAT_TIFF, {"TIF"}},
    {FORMAT_TGA, {"TGA"}},
    {FORMAT_JPEG, {"JPG", "JIF"}},
    {FORMAT_RAW, {"RAW"}},
};
// clang-format on
const int FORMAT_COUNT = sizeof FORMAT_EXTENSIONS / sizeof FORMAT_EXTENSIONS[0];

FileFormat format_of(const char* name)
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
        return FORMAT_RAW;

    char ext[5] = {0};
    for (size_t i = dot + 1, k = 0; i < n && k < 4; i++, k++) {
        const char c = name[i];
        ext[k] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    for (int i = 0; i < FORMAT_COUNT; i++)
        for (const char* known : FORMAT_EXTENSIONS[i].extensions)
            if (known && strcmp(ext, known) == 0)
                return FORMAT_EXTENSIONS[i].format;
    return FORMAT_RAW;
}

// Folders, FIFOs and devices are refused before anything is opened:
// opening a FIFO waits for a writer, and every reader but JPEG's learns
// the file's size or reads at offsets.
static bool load_is_regular(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

// The codec's header step on the open file.
static int load_header(ImageReader* r, const char* name, int width, int height,
                       JpegMarkers* markers)
{
    switch (r->format) {
    case FORMAT_BMP:
        return bmp_open(r->file, &r->bmp, &r->info);
    case FORMAT_PCX:
        return pcx_open(r->file, &r->pcx, &r->info);
    case FORMAT_TIFF:
        return tiff_open(r->file, &r->tiff, &r->info);
    case FORMAT_TGA:
        return tga_open(r->file, &r->tga, &r->info);
    case FORMAT_JPEG:
        return jpg_open(r->file, name, &r->jpeg, &r->info, markers);
    case FORMAT_RAW:
        break;
    }
    return raw_open(r->file, &r->raw, &r->info, width, height);
}

int load_open_as(FileFormat format, const char* name, ImageReader* reader, int width, int height,
                 JpegMarkers* markers)
{
    *reader = ImageReader{};
    reader->format = format;
    if (!load_is_regular(name))
        return 0;
    reader->file = file_open_read(name);
    if (!reader->file)
        return 0;
    if (!load_header(reader, name, width, height, markers)) {
        load_close(reader);
        return 0;
    }
    return IMG_OK;
}

int load_open(const char* name, ImageReader* reader, int width, int height, JpegMarkers* markers)
{
    return load_open_as(format_of(name), name, reader, width, height, markers);
}

int load_read_window(ImageReader* r, Image* image, ImageWindow window, int* ends_early)
{
    // PCX and JPEG data end where their decoders find the end of the data;
    // a raw file cut short fails.
    int cut = 0;
    int ok = 0;
    switch (r->format) {
    case FORMAT_BMP:
        ok = bmp_read_window(r->bmp, image, window, &cut);
        break;
    case FORMAT_PCX:
        ok = pcx_read_window(r->pcx, image, window);
        break;
    case FORMAT_TIFF:
        ok = tiff_read_window(r->tiff, image, window, &cut);
        break;
    case FORMAT_TGA:
        ok = tga_read_window(r->tga, image, window, &cut);
        break;
    case FORMAT_JPEG:
        ok = jpg_read_window(r->jpeg, image, window);
        break;
    case FORMAT_RAW:
        ok = raw_read_window(r->raw, image, window);
        break;
    }
    if (ends_early)
        *ends_early = ok ? cut : 0;
    return ok;
}

int load_pass(ImageReader* r)
{
    switch (r->format) {
    case FORMAT_BMP:
        bmp_pass(r->bmp);
        return IMG_OK;
    case FORMAT_PCX:
        return pcx_pass(r->pcx);
    case FORMAT_TIFF:
        tiff_pass(r->tiff);
        return IMG_OK;
    case FORMAT_TGA:
        tga_pass(r->tga);
        return IMG_OK;
    case FORMAT_JPEG:
        return jpg_pass(r->jpeg);
    case FORMAT_RAW:
        break;
    }
    raw_pass(r->raw);
    return IMG_OK;
}

int load_rows_begin(ImageReader* r, ImageWindow window, unsigned char* palette)
{
    switch (r->format) {
    case FORMAT_BMP:
        return bmp_rows_begin(r->bmp, window, palette, &r->bmp_rows);
    case FORMAT_TIFF:
        return tiff_rows_begin(r->tiff, window, &r->tiff_rows);
    case FORMAT_TGA:
        return tga_rows_begin(r->tga, window, &r->tga_rows);
    case FORMAT_RAW:
        return raw_rows_begin(r->raw, window, &r->raw_rows);
    case FORMAT_PCX:
        memcpy(palette, r->pcx.palette, IMG_PALETTE_BYTES);
        return pcx_rows_begin(r->pcx, window, &r->pcx_rows);
    case FORMAT_JPEG:
        return jpg_rows_begin(r->jpeg, window);
    }
    return 0;
}

bool load_rows_any_order(FileFormat format)
{
    return format == FORMAT_BMP || format == FORMAT_TIFF || format == FORMAT_TGA ||
           format == FORMAT_RAW;
}

int load_rows(ImageReader* r, int first, Image band)
{
    switch (r->format) {
    case FORMAT_BMP:
        return bmp_rows(&r->bmp_rows, first, band);
    case FORMAT_TIFF:
        return tiff_rows(&r->tiff_rows, first, band);
    case FORMAT_TGA:
        return tga_rows(&r->tga_rows, first, band);
    case FORMAT_RAW:
        return raw_rows(&r->raw_rows, first, band);
    case FORMAT_PCX:
        return pcx_rows(&r->pcx_rows, band);
    case FORMAT_JPEG:
        return jpg_rows(r->jpeg, band);
    }
    return 0;
}

int load_rows_end(ImageReader* r, int* ends_early)
{
    *ends_early = 0;
    switch (r->format) {
    case FORMAT_BMP:
        bmp_rows_end(&r->bmp_rows, ends_early);
        return IMG_OK;
    case FORMAT_TIFF:
        tiff_rows_end(&r->tiff_rows, ends_early);
        return IMG_OK;
    case FORMAT_TGA:
        tga_rows_end(&r->tga_rows, ends_early);
        return IMG_OK;
    case FORMAT_RAW:
        return raw_rows_end(&r->raw_rows);
    case FORMAT_PCX:
        return pcx_rows_end(&r->pcx_rows);
    case FORMAT_JPEG:
        return jpg_rows_end(r->jpeg);
    }
    return 0;
}

void load_close(ImageReader* reader)
{
    jpg_close(reader->jpeg);
    reader->jpeg = nullptr;
    if (reader->file)
        fclose(reader->file);
    reader->file = nullptr;
}

int load_image_as(FileFormat format, const char* name, Image* image, int width, int height)
{
    ImageReader reader{};
    if (!load_open_as(format, name, &reader, width, height))
        return 0;
    const ImageWindow whole = {0, 0, reader.info.width, reader.info.height};
    const int ok = load_read_window(&reader, image, whole);
    load_close(&reader);
    return ok;
}

int load_image(const char* name, Image* image, int width, int height)
{
    return load_image_as(format_of(name), name, image, width, height);
}

int write_image(FileFormat format, FILE* file, Image image, const JpegMarkers* markers)
{
    switch (format) {
    case FORMAT_BMP:
        return image.kind == IMG_RGB ? bmp_write_rgb24(file, image)
                                     : bmp_write_indexed8(file, image);
    case FORMAT_PCX:
        return pcx_write(file, image);
    case FORMAT_TIFF:
        return tiff_write(file, image);
    case FORMAT_TGA:
        return tga_write(file, image);
    case FORMAT_JPEG:
        return jpg_write(file, image, JPEG_SAVE_QUALITY, markers);
    case FORMAT_RAW:
        break;
    }
    return image.kind == IMG_GRAY ? raw_write_gray(file, image) : raw_write_rgb(file, image);
}

// What the writer refuses by the picture's kind and size alone, asked before
// the output is opened: opening a FIFO waits for its reader, and a device
// or a socket would see a picture begun and then given up.
bool save_accepts(FileFormat format, Image image)
{
    switch (format) {
    case FORMAT_BMP:
        return bmp_write_accepts(image);
    case FORMAT_PCX:
        return pcx_write_accepts(image);
    case FORMAT_TIFF:
        return tiff_write_accepts(image);
    case FORMAT_TGA:
        return tga_write_accepts(image);
    case FORMAT_JPEG:
        return jpg_write_accepts(image);
    case FORMAT_RAW:
        break;
    }
    return raw_write_accepts(image);
}

RowOrder save_rows_order(FileFormat format)
{
    return format == FORMAT_BMP ? ROWS_BOTTOM_UP : format == FORMAT_RAW ? ROWS_ANY : ROWS_TOP_DOWN;
}

bool save_rows_counted(FileFormat format, int kind)
{
    return format == FORMAT_PCX && kind == IMG_RGB;
}

int save_rows_open(FileFormat format, FILE* file, Image shape, const JpegMarkers* markers,
                   const QuantizeCounts* counts, ImageWriter* w)
{
    w->format = format;
    switch (format) {
    case FORMAT_BMP:
        return bmp_sink_open(file, shape, &w->bmp);
    case FORMAT_TIFF:
        return tiff_sink_open(file, shape, &w->tiff);
    case FORMAT_TGA:
        return tga_sink_open(file, shape, &w->tga);
    case FORMAT_RAW:
        return raw_sink_open(file, shape, &w->raw);
    case FORMAT_PCX:
        return pcx_sink_open(file, shape, counts, &w->pcx);
    case FORMAT_JPEG:
        return jpg_sink_open(file, shape, JPEG_SAVE_QUALITY, markers, &w->jpeg);
    }
    return 0;
}

int save_rows(ImageWriter* w, int first, Image band)
{
    switch (w->format) {
    case FORMAT_BMP:
        return bmp_sink_rows(&w->bmp, first, band);
    case FORMAT_TIFF:
        return tiff_sink_rows(&w->tiff, band);
    case FORMAT_TGA:
        return tga_sink_rows(&w->tga, band);
    case FORMAT_RAW:
        return raw_sink_rows(&w->raw, first, band);
    case FORMAT_PCX:
        return pcx_sink_rows(&w->pcx, band);
    case FORMAT_JPEG:
        return jpg_sink_rows(w->jpeg, band);
    }
    return 0;
}

int save_rows_close(ImageWriter* w, int ok)
{
    switch (w->format) {
    case FORMAT_BMP:
        return bmp_sink_close(&w->bmp, ok);
    case FORMAT_TIFF:
        return tiff_sink_close(&w->tiff, ok);
    case FORMAT_TGA:
        return tga_sink_close(&w->tga, ok);
    case FORMAT_RAW:
        return raw_sink_close(&w->raw, ok);
    case FORMAT_PCX:
        return pcx_sink_close(&w->pcx, ok);
    case FORMAT_JPEG:
        return jpg_sink_close(w->jpeg, ok);
    }
    return 0;
}

int save_image_as(FileFormat format, SaveTarget* target, Image image, const JpegMarkers* markers)
{
    if (!image.valid || !save_accepts(format, image))
        return 0;
    SafeSave save;
    FILE* file = safe_save_begin(target, &save);
    if (!file)
        return 0;
    const int written = write_image(format, file, image, markers);
    return safe_save_end(&save, file, written);
}

int save_image(const char* name, Image image, const JpegMarkers* markers)
{
    SaveTarget target;
    if (!save_target_find(name, &target))
        return 0;
    const int saved = save_image_as(format_of(name), &target, image, markers);
    save_target_free(&target);
    return saved;
}

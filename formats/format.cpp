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

// Folders, FIFOs and devices are refused before anything is opened: the
// readers open a file more than once, which would hang on a FIFO.
static bool load_is_regular(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

int load_info(const char* name, ImageInfo* info, int width, int height, JpegMarkers* markers)
{
    if (!load_is_regular(name))
        return 0;
    switch (format_of(name)) {
    case FORMAT_BMP:
        return bmp_read_info(name, info);
    case FORMAT_PCX:
        return pcx_read_info(name, info);
    case FORMAT_TIFF:
        return tiff_read_info(name, info);
    case FORMAT_TGA:
        return tga_read_info(name, info);
    case FORMAT_JPEG:
        return jpg_read_info(name, info, markers);
    case FORMAT_RAW:
        break;
    }
    return raw_read_info(name, info, width, height);
}

int load_window(const char* name, Image* image, ImageWindow window, int width, int height,
                int* ends_early)
{
    if (!load_is_regular(name))
        return 0;
    // PCX and JPEG data end where their decoders find the end of the data.
    if (ends_early)
        *ends_early = 0;
    switch (format_of(name)) {
    case FORMAT_BMP:
        return bmp_read_window(name, image, window, ends_early);
    case FORMAT_PCX:
        return pcx_read_window(name, image, window);
    case FORMAT_TIFF:
        return tiff_read_window(name, image, window, ends_early);
    case FORMAT_TGA:
        return tga_read_window(name, image, window, ends_early);
    case FORMAT_JPEG:
        return jpg_read_window(name, image, window);
    case FORMAT_RAW:
        break;
    }
    return raw_read_window(name, image, window, width, height);
}

int load_image(const char* name, Image* image, int width, int height)
{
    ImageInfo info;
    if (!load_info(name, &info, width, height))
        return 0;
    return load_window(name, image, ImageWindow{0, 0, info.width, info.height}, width, height);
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
static bool save_accepts(FileFormat format, Image image)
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

int save_image(const char* name, Image image, const JpegMarkers* markers)
{
    const FileFormat format = format_of(name);
    if (!image.valid || !save_accepts(format, image))
        return 0;
    SafeSave save;
    FILE* file = safe_save_begin(name, &save);
    if (!file)
        return 0;
    const int written = write_image(format, file, image, markers);
    return safe_save_end(&save, file, written);
}

// Raw planes reader and writers. Sizes are 1 to 65535 each way, the range
// of the trailer; the writers refuse larger images before creating a file.
#include "formats/raw/raw.h"

#include <cstdint>

#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"

int raw_open(FILE* f, RawReader* reader, ImageInfo* info, int width, int height)
{
    const int64_t file_bytes = file_size(f);
    if (file_bytes < 0)
        return 0;
    int64_t data_size = file_bytes;
    int w = width, h = height;
    const bool given = width > 0 && height > 0;
    if (!given) {
        if (file_bytes < RAW_TRAILER_BYTES)
            return reason_fail(REASON_RAW_SHORT, file_bytes);
        if (fseeko(f, -RAW_TRAILER_BYTES, SEEK_END) != 0)
            return reason_fail_errno();
        data_size = (int64_t)ftello(f);
        w = (int)read_u16(f, BYTES_LITTLE);  // width
        h = (int)read_u16(f, BYTES_LITTLE);  // height
        if (w == 0 || h == 0)
            return reason_fail(REASON_RAW_SIZE, reason_pair(w, h));
    }
    // Colour first, and grey only when the file holds too few bytes for
    // three planes.
    int planes = 3;
    if (size_product(planes, w, h) > data_size)
        planes = 1;
    if (size_product(planes, w, h) > data_size)
        return reason_fail(REASON_RAW_PLANES_MISSING, reason_pair(w, h));
    *reader = RawReader{f, file_bytes, w, h, planes, given};
    info->width = w;
    info->height = h;
    info->kind = planes == 3 ? IMG_RGB : IMG_GRAY;
    info->ends_early = 0;
    return IMG_OK;
}

// With the sizes given, the kind is learnt by trying colour first: a grey
// read shows the progress of the colour read that came up short before its
// own.
static void raw_show_colour_try(const RawReader& r)
{
    if (r.sizes_given && r.planes == 1) {
        show_progress(PROGRESS_BUSY);
        show_progress(0);
    }
}

int raw_rows_begin(const RawReader& r, ImageWindow window, RawRows* rows)
{
    raw_show_colour_try(r);
    if (!image_window_inside(window, r.width, r.height))
        return 0;
    *rows = RawRows{r, window, true, false};
    return IMG_OK;
}

// The window's rows of each plane: one read for the band when the window
// spans whole rows, else one a row. The file's length was checked to hold
// the planes and gave their size and number, so a read that comes up short
// (the file cut while it is read) leaves no picture to speak of: the read
// fails.
int raw_rows(RawRows* rows, int first, Image band)
{
    const RawReader& r = rows->reader;
    const ImageWindow& window = rows->window;
    const int64_t plane_size = size_product(r.width, r.height);
    const size_t w = (size_t)window.width;
    unsigned char* dest[3] = {band.plane0, band.plane1, band.plane2};
    bool whole = rows->whole;
    for (int p = 0; whole && p < r.planes; p++) {
        const int64_t at =
            p * plane_size + ((int64_t)window.y + first) * r.width + window.x;
        if (window.width == r.width) {
            const size_t n = w * (size_t)band.height;
            whole = file_read_at(r.file, r.file_bytes, at, dest[p], n) == n;
            continue;
        }
        for (int row = 0; whole && row < band.height; row++)
            whole = file_read_at(r.file, r.file_bytes, at + (int64_t)row * r.width,
                                 dest[p] + (size_t)row * w, w) == w;
    }
    rows->whole = whole;
    return whole ? IMG_OK : reason_fail(REASON_RAW_CUT);
}

void raw_rows_shown(RawRows* rows)
{
    if (!rows->busy)
        show_progress(PROGRESS_BUSY);
    rows->busy = true;
}

int raw_rows_end(RawRows* rows)
{
    raw_rows_shown(rows);
    show_progress(0);
    return rows->whole ? IMG_OK : 0;
}

void raw_pass(const RawReader& r)
{
    raw_show_colour_try(r);
    show_progress(PROGRESS_BUSY);
    show_progress(0);
}

static void raw_write_trailer(FILE* f, int width, int height)
{
    write_u16((unsigned)width, f, BYTES_LITTLE);   // width
    write_u16((unsigned)height, f, BYTES_LITTLE);  // height
}

bool raw_write_accepts(Image image)
{
    if (image.kind != IMG_GRAY && image.kind != IMG_RGB && image.kind != IMG_INDEXED)
        return false;
    if (!image_sides_fit(image, RAW_MAX_SIDE, RAW_MAX_SIDE))
        return reason_fail(REASON_RAW_TOO_LARGE, reason_pair(image.width, image.height));
    return true;
}

int raw_sink_open(FILE* f, Image shape, bool planes_in_turn, RawWriter* writer)
{
    if (!raw_write_accepts(shape))
        return 0;
    const int planes = shape.kind == IMG_GRAY ? 1 : 3;
    // Planes written at their offsets start where the stream stands.
    const int64_t base = ftello(f);
    *writer = RawWriter{f, shape, planes, base > 0 ? base : 0, FileRows{}, 0, false, true, false};
    writer->in_turn = planes_in_turn;
    return IMG_OK;
}

// One plane's part of the band: the plane itself, or for a palette image
// one channel of the colours, made in the buffer.
static const unsigned char* raw_band_plane(RawWriter* w, Image band, int p)
{
    if (band.kind == IMG_RGB)
        return p == 0 ? band.plane0 : p == 1 ? band.plane1 : band.plane2;
    if (band.kind == IMG_GRAY)
        return band.plane0;
    const size_t n = (size_t)band.width * (size_t)band.height;
    if (!file_rows_room(&w->buffer, n))
        return nullptr;
    unsigned char* out = w->buffer.data;
    const unsigned char* pal = band.palette + p;
    const unsigned char* idx = band.plane0;
    for (size_t k = 0; k < n; k++)
        out[k] = pal[3 * idx[k]];
    return out;
}

// The band's rows of the plane being written, which must be the next ones
// of that plane, in turn; the plane's last rows move on to the next plane.
static int raw_sink_plane_rows(RawWriter* w, int first, Image band)
{
    const int64_t height = w->shape.height;
    const int plane = (int)(w->rows / height);
    if (plane >= w->planes || first != w->rows % height || band.height > height - first)
        w->writing = false;
    const unsigned char* data = w->writing ? raw_band_plane(w, band, plane) : nullptr;
    w->writing =
        data && file_write(w->file, data, (size_t)band.width * (size_t)band.height) == IMG_OK;
    if (w->writing)
        w->rows += band.height;
    return w->writing ? IMG_OK : 0;
}

// A band that is the whole picture is written in turn, plane after plane,
// on any stream; any other band is written at its place in each plane.
int raw_sink_rows(RawWriter* w, int first, Image band)
{
    if (w->in_turn)
        return raw_sink_plane_rows(w, first, band);
    const bool whole = first == 0 && band.height == w->shape.height;
    const int64_t plane_size = size_product(w->shape.width, w->shape.height);
    const size_t n = (size_t)band.width * (size_t)band.height;
    for (int p = 0; w->writing && p < w->planes; p++) {
        const unsigned char* data = raw_band_plane(w, band, p);
        if (!data)
            w->writing = false;
        else if (whole)
            w->writing = file_write(w->file, data, n) == IMG_OK;
        else
            w->writing = (w->placed = true) &&
                         file_write_at(w->file, w->base + p * plane_size +
                                                    (int64_t)first * band.width,
                                       data, n) == IMG_OK;
    }
    if (w->writing)
        w->rows += band.height;
    return w->writing ? IMG_OK : 0;
}

// The trailer follows the planes. A palette image shows the progress of
// its three passes, one per channel; the other kinds show none.
int raw_sink_close(RawWriter* w, int ok)
{
    const Image& shape = w->shape;
    const int64_t plane_size = size_product(shape.width, shape.height);
    if (w->writing && w->placed && !file_seek(w->file, w->base + w->planes * plane_size))
        w->writing = reason_fail_errno();
    raw_write_trailer(w->file, shape.width, shape.height);
    if (shape.kind == IMG_INDEXED) {
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < shape.height; r++)
                show_progress(progress_percent(r, shape.height) / 3);
        show_progress(0);
    }
    file_rows_free(&w->buffer);
    const int flushed = file_flush_checked(w->file);
    const int64_t rows = w->in_turn ? w->planes * (int64_t)shape.height : shape.height;
    return ok && w->writing && w->rows == rows ? flushed : 0;
}

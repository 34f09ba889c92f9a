// Windows bitmap reader: uncompressed 24-bit files load as IMG_RGB and
// uncompressed 8-bit files with a colour table as IMG_INDEXED (a grey table
// included). Other depths (1, 4, 16, 32), every compression (run-length and
// bitfields), more than one colour plane, information headers shorter than
// 40 bytes and more than 256 colours are refused. A file that ends early
// still loads; whatever it does not hold reads as 0.
#include <cstdint>
#include <cstring>

#include "formats/bmp/bmp.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

namespace {

// The file header and the first 40 bytes of the information header.
struct BmpHeader {
    unsigned signature;
    uint32_t file_size;
    unsigned reserved1;
    unsigned reserved2;
    uint32_t pixel_offset;
    uint32_t info_size;
    int32_t width;
    int32_t height;
    unsigned planes;
    unsigned depth;
    uint32_t compression;
    uint32_t image_size;
    uint32_t x_pixels_per_metre;
    uint32_t y_pixels_per_metre;
    uint32_t colours_used;
    uint32_t colours_important;
    int64_t cut_at;  // the file's length when it ends inside the headers, else -1
};

}  // namespace

static void bmp_read_header(FILE* f, BmpHeader* h)
{
    h->signature = read_u16(f, BYTES_LITTLE);           // signature
    h->file_size = read_u32(f, BYTES_LITTLE);           // file size
    h->reserved1 = read_u16(f, BYTES_LITTLE);           // reserved
    h->reserved2 = read_u16(f, BYTES_LITTLE);           // reserved
    h->pixel_offset = read_u32(f, BYTES_LITTLE);        // offset of the pixel data
    h->info_size = read_u32(f, BYTES_LITTLE);           // size of the information header
    h->width = (int32_t)read_u32(f, BYTES_LITTLE);      // width, signed
    h->height = (int32_t)read_u32(f, BYTES_LITTLE);     // height, signed: below 0 is top first
    h->planes = read_u16(f, BYTES_LITTLE);              // colour planes
    h->depth = read_u16(f, BYTES_LITTLE);               // bits per pixel
    h->compression = read_u32(f, BYTES_LITTLE);         // compression
    h->image_size = read_u32(f, BYTES_LITTLE);          // size of the pixel data
    h->x_pixels_per_metre = read_u32(f, BYTES_LITTLE);  // horizontal resolution
    h->y_pixels_per_metre = read_u32(f, BYTES_LITTLE);  // vertical resolution
    h->colours_used = read_u32(f, BYTES_LITTLE);        // colours used, 0 meaning all
    h->colours_important = read_u32(f, BYTES_LITTLE);   // important colours
    h->cut_at = feof(f) ? file_size(f) : -1;
}

// A refusal, said as a file too short for its headers when it is one: the
// fields it lacks read as all ones. A file whose signature is wrong is one
// too short when not even the signature is there.
static bool bmp_refuse(const BmpHeader& h, ReasonCode code, int64_t value)
{
    const bool cut = h.cut_at >= 0 && (code != REASON_BMP_SIGNATURE || h.cut_at < 2);
    return cut ? reason_fail(REASON_BMP_HEADER_SHORT, h.cut_at) : reason_fail(code, value);
}

// The checks of the header step, before anything is allocated, each
// refusal with its reason.
static bool bmp_header_ok(const BmpHeader& h)
{
    if (h.signature != BMP_SIGNATURE)
        return bmp_refuse(h, REASON_BMP_SIGNATURE, h.signature);
    if (h.info_size < (uint32_t)BMP_INFO_HEADER_BYTES)
        return bmp_refuse(h, REASON_BMP_INFO_HEADER, h.info_size);
    if (h.planes != BMP_PLANES)
        return bmp_refuse(h, REASON_BMP_PLANES, h.planes);
    if (h.depth != BMP_DEPTH_RGB24 && h.depth != BMP_DEPTH_INDEXED8)
        return bmp_refuse(h, REASON_BMP_DEPTH, h.depth);
    if (h.compression != BMP_COMPRESSION_NONE)
        return bmp_refuse(h, REASON_BMP_COMPRESSION, h.compression);
    if (h.depth == BMP_DEPTH_INDEXED8 && h.colours_used > (uint32_t)BMP_MAX_COLOURS)
        return bmp_refuse(h, REASON_BMP_COLOURS, h.colours_used);
    // The one height whose size cannot be made positive.
    if (h.height == INT32_MIN)
        return bmp_refuse(h, REASON_BMP_SIZE, reason_pair((uint32_t)h.width, (uint32_t)h.height));
    return true;
}

// The colour table follows the information header, whatever its size. The
// rows start at the offset field when it points past the headers and the
// table and into the file, and right after the table otherwise.
static BmpReader bmp_layout(FILE* file, const BmpHeader& h, int64_t file_bytes)
{
    BmpReader l;
    l.file = file;
    l.file_bytes = file_bytes;
    l.table_start = (int64_t)BMP_FILE_HEADER_BYTES + h.info_size;
    l.colours = 0;
    if (h.depth == BMP_DEPTH_INDEXED8)
        l.colours = h.colours_used ? (int)h.colours_used : BMP_MAX_COLOURS;
    const int64_t data_end = l.table_start + (int64_t)BMP_TABLE_ENTRY_BYTES * l.colours;
    const bool offset_usable = h.pixel_offset >= data_end && h.pixel_offset < file_bytes;
    l.pixel_start = offset_usable ? (int64_t)h.pixel_offset : data_end;
    l.pixel_bytes = h.depth == BMP_DEPTH_RGB24 ? 3 : 1;
    l.width = h.width;
    l.top_first = h.height < 0;
    l.height = l.top_first ? -h.height : h.height;
    l.stride = size_round_up(size_product(l.pixel_bytes, l.width), BMP_ROW_ALIGN);
    return l;
}

static bool bmp_table_short(const BmpReader& l)
{
    return l.table_start + (int64_t)BMP_TABLE_ENTRY_BYTES * l.colours > l.file_bytes;
}

// A whole read visits stored rows in file order until one comes up short:
// the rows it shows progress for. A colour table cut short ends it before
// the first row.
static int64_t bmp_rows_visited(const BmpReader& l)
{
    if (l.pixel_bytes == 1 && bmp_table_short(l))
        return 0;
    const int64_t there = l.file_bytes > l.pixel_start ? l.file_bytes - l.pixel_start : 0;
    const int64_t whole_rows = there / l.stride;
    return whole_rows < l.height ? whole_rows + 1 : l.height;
}

// Entries are blue, green, red, reserved; those the file does not list
// (or does not hold) are black. `ends_early` is set when the file holds only
// part of the table.
static int bmp_read_table(FILE* f, const BmpReader& l, unsigned char* palette, bool* ends_early)
{
    BufferPtr table(buffer_alloc(BMP_TABLE_BYTES));
    if (!table)
        return 0;
    unsigned char* t = table.get();
    const size_t n = (size_t)BMP_TABLE_ENTRY_BYTES * (size_t)l.colours;
    if (file_read_at(f, l.file_bytes, l.table_start, t, n) < n)
        *ends_early = true;
    memset(palette, 0, IMG_PALETTE_BYTES);
    for (int k = 0; k < l.colours; k++) {
        palette[3 * k] = t[4 * k + 2];
        palette[3 * k + 1] = t[4 * k + 1];
        palette[3 * k + 2] = t[4 * k];
    }
    return IMG_OK;
}

int bmp_rows_begin(const BmpReader& l, ImageWindow window, unsigned char* palette, BmpRows* rows)
{
    if (!image_window_inside(window, l.width, l.height))
        return 0;
    *rows = BmpRows{l, window, FileRows{}, false, 0};
    if (l.pixel_bytes == 1 && !bmp_read_table(l.file, l, palette, &rows->ends_early))
        return 0;
    return IMG_OK;
}

// The band's stored rows lie next to one another: one run read, or a read
// a row, of only the window's columns.
int bmp_rows(BmpRows* rows, int first, Image band)
{
    const BmpReader& l = rows->reader;
    const ImageWindow& window = rows->window;
    const int n = band.height;
    const int w = window.width;
    const int64_t top = (int64_t)window.y + first;  // picture row of the band's first row
    // The lowest stored row of the band: its top row, or its bottom one.
    const int64_t low = l.top_first ? top : (int64_t)l.height - top - n;
    const int64_t at =
        file_rows_end(l.pixel_start, low + 1, l.stride, (int64_t)l.pixel_bytes * window.x);
    const size_t span = (size_t)l.pixel_bytes * (size_t)w;
    size_t pitch;
    const unsigned char* stored = file_read_rows(l.file, l.file_bytes, &rows->buffer, at, l.stride,
                                                 span, n, &pitch, &rows->ends_early);
    if (!stored)
        return 0;
    for (int j = 0; j < n; j++) {
        const unsigned char* src = stored + pitch * (size_t)(l.top_first ? j : n - 1 - j);
        const size_t plane_at = (size_t)j * (size_t)w;
        if (l.pixel_bytes == 1)
            memcpy(band.plane0 + plane_at, src, span);
        else  // pixels are stored blue, green, red
            row_split3(src, w, PIXEL_BGR, band.plane0 + plane_at, band.plane1 + plane_at,
                       band.plane2 + plane_at);
    }
    return IMG_OK;
}

// The rows a whole read visits: the texts are those of a read in file
// order, whichever rows the window takes and in whatever order, shown as
// the window's bands come, the last band bringing them to the end.
void bmp_rows_shown(BmpRows* rows, int64_t done, int64_t total)
{
    const BmpReader& l = rows->reader;
    show_progress_share(&rows->shown, bmp_rows_visited(l), l.height, done, total);
}

void bmp_rows_end(BmpRows* rows, int* ends_early)
{
    const BmpReader& l = rows->reader;
    show_progress_rows(rows->shown, bmp_rows_visited(l), l.height);
    show_progress(0);
    *ends_early = rows->ends_early;
    file_rows_free(&rows->buffer);
}

int bmp_open(FILE* file, BmpReader* reader, ImageInfo* info)
{
    BmpHeader h;
    bmp_read_header(file, &h);
    if (!bmp_header_ok(h))
        return 0;
    const int64_t file_bytes = file_size(file);
    if (file_bytes < 0)
        return 0;
    const BmpReader l = bmp_layout(file, h, file_bytes);
    if (l.width <= 0 || l.height <= 0)
        return bmp_refuse(h, REASON_BMP_SIZE, reason_pair((uint32_t)h.width, (uint32_t)h.height));
    *reader = l;
    info->width = l.width;
    info->height = l.height;
    info->kind = l.pixel_bytes == 3 ? IMG_RGB : IMG_INDEXED;
    const int64_t pixels_end =
        file_rows_end(l.pixel_start, l.height, l.stride, size_product(l.pixel_bytes, l.width));
    info->ends_early = pixels_end > l.file_bytes || (l.pixel_bytes == 1 && bmp_table_short(l));
    return IMG_OK;
}

void bmp_pass(const BmpReader& reader)
{
    show_progress_rows(0, bmp_rows_visited(reader), reader.height);
    show_progress(0);
}

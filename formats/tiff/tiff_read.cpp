// TIFF reader: uncompressed RGB, 8 bits per sample, the samples of a pixel
// stored together, in one or more strips, "II" or "MM" byte order. Only the
// first image of a file is read. Compressed, tiled, grey, palette,
// planar-separate, 16-bit and alpha files are refused.
#include "formats/tiff/tiff.h"

#include <cstdint>
#include <cstring>

#include "driver/progress.h"
#include "formats/fileio.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/rows.h"

namespace {

// One directory entry as stored; `field` is the four-byte value field read
// as one 32-bit number in the file's byte order.
struct TiffEntry {
    unsigned tag;
    unsigned type;
    uint32_t count;
    uint32_t field;
    bool present;
};

// What the reader keeps from the directory, a later entry of a tag
// replacing an earlier one. Tags whose values are only checked are judged
// entry by entry as they are read (tiff_read_directory); left out, they take
// defaults that pass, except BitsPerSample, which has none.
struct TiffDirectory {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rows_per_strip = 0;  // 0: all rows in one strip
    bool bits = false;            // a BitsPerSample entry of 8, 8, 8 has been met
    TiffEntry strips{};
};

}  // namespace

// A single value: a LONG entry holds it in the whole field, any other type
// in the first two bytes, which are the high half of a big-endian field.
static uint32_t tiff_entry_value(const TiffEntry& e, int little)
{
    if (e.type == TIFF_LONG)
        return e.field;
    return little ? e.field & 0xFFFFu : e.field >> 16;
}

// Reads the first n values of a SHORT or LONG entry: from the value field
// when all of the entry's values fit in its four bytes, otherwise from the
// file offset it holds. Values past the end of the file read as all ones.
static int tiff_entry_values(FILE* f, int little, const TiffEntry& e, uint32_t* out, uint64_t n)
{
    const unsigned size = e.type == TIFF_SHORT ? 2 : e.type == TIFF_LONG ? 4 : 0;
    if (size == 0 || n > e.count)
        return 0;
    if ((uint64_t)e.count * size <= 4) {
        const uint32_t second = little ? e.field >> 16 : e.field & 0xFFFFu;
        for (uint64_t i = 0; i < n; i++)
            out[i] = i == 0 ? tiff_entry_value(e, little) : second;
        return IMG_OK;
    }
    if (!file_seek(f, e.field))
        return 0;
    for (uint64_t i = 0; i < n; i++)
        out[i] = size == 2 ? read_u16(f, little) : read_u32(f, little);
    return IMG_OK;
}

// Whether a BitsPerSample entry gives three samples of 8 bits. The values
// lie elsewhere in the file; the position in the directory is kept.
static bool tiff_bits_accepted(FILE* f, int little, const TiffEntry& e)
{
    if (e.count != TIFF_SAMPLES_RGB)
        return false;
    const int64_t here = ftello(f);
    uint32_t bits[TIFF_SAMPLES_RGB];
    if (here < 0 || !tiff_entry_values(f, little, e, bits, TIFF_SAMPLES_RGB) || !file_seek(f, here))
        return false;
    return bits[0] == TIFF_BITS_PER_SAMPLE && bits[1] == TIFF_BITS_PER_SAMPLE &&
           bits[2] == TIFF_BITS_PER_SAMPLE;
}

// Walks the first image directory in order and answers 0 at the first entry
// whose value the reader refuses, whatever a later entry of the same tag
// holds. A directory cut off by the end of the file ends at the last whole
// entry.
static int tiff_read_directory(FILE* f, int little, TiffDirectory* dir)
{
    const unsigned entries = read_u16(f, little);  // number of directory entries
    for (unsigned i = 0; i < entries; i++) {
        TiffEntry e;
        e.tag = read_u16(f, little);    // tag
        e.type = read_u16(f, little);   // field type
        e.count = read_u32(f, little);  // count of values
        e.field = read_u32(f, little);  // value, or offset of the values
        e.present = true;
        if (feof(f))
            break;
        const uint32_t v = tiff_entry_value(e, little);
        bool accepted = true;
        switch (e.tag) {
        case TIFF_TAG_SUBFILE_TYPE: accepted = v == TIFF_SUBFILE_FULL; break;
        case TIFF_TAG_IMAGE_WIDTH: dir->width = v; break;
        case TIFF_TAG_IMAGE_LENGTH: dir->height = v; break;
        case TIFF_TAG_BITS_PER_SAMPLE:
            accepted = dir->bits = tiff_bits_accepted(f, little, e);
            break;
        case TIFF_TAG_COMPRESSION: accepted = v == TIFF_COMPRESSION_NONE; break;
        case TIFF_TAG_PHOTOMETRIC:
            accepted = v == TIFF_PHOTOMETRIC_MIN_IS_BLACK || v == TIFF_PHOTOMETRIC_RGB ||
                       v == TIFF_PHOTOMETRIC_PALETTE;
            break;
        case TIFF_TAG_STRIP_OFFSETS: dir->strips = e; break;
        case TIFF_TAG_SAMPLES_PER_PIXEL: accepted = v == TIFF_SAMPLES_RGB; break;
        case TIFF_TAG_ROWS_PER_STRIP: dir->rows_per_strip = v; break;
        case TIFF_TAG_PLANAR_CONFIG: accepted = v == TIFF_PLANAR_CONTIG; break;
        default: break;
        }
        if (!accepted)
            return 0;
    }
    return IMG_OK;
}

namespace {

// The strips of a checked file: where each starts, how many rows it holds.
struct TiffStrips {
    int width;
    int height;
    int64_t file_bytes;
    uint64_t rows_per_strip;
    uint64_t strips;        // strips the picture needs
    uint64_t offset_count;  // offsets the file lists (and the reader keeps)
    BufferPtr offsets;      // offset_count 32-bit offsets
};

}  // namespace

// Opens `name`, reads its first directory and its strip offsets, and makes
// every check of the reader.
static FILE* tiff_open_checked(const char* name, TiffStrips* st)
{
    FilePtr file(file_open_read(name));
    if (!file)
        return nullptr;
    FILE* f = file.get();

    const unsigned order = read_u16(f, IMG_OK);  // byte-order mark
    if (order != TIFF_ORDER_LITTLE && order != TIFF_ORDER_BIG)
        return nullptr;
    const int little = order == TIFF_ORDER_LITTLE ? IMG_OK : 0;
    const unsigned version = read_u16(f, little);     // version number
    const uint32_t dir_offset = read_u32(f, little);  // offset of the first directory
    if (version != TIFF_VERSION || !file_seek(f, dir_offset))
        return nullptr;

    TiffDirectory dir;
    if (!tiff_read_directory(f, little, &dir))
        return nullptr;
    // Sample sizes have no default: a file must give them.
    if (!dir.bits)
        return nullptr;
    // Without strip offsets (a tiled file, say) there is no pixel data to read.
    if (!dir.strips.present || dir.strips.count == 0)
        return nullptr;
    if (dir.width == 0 || dir.height == 0 || dir.width > INT32_MAX || dir.height > INT32_MAX)
        return nullptr;

    st->width = (int)dir.width;
    st->height = (int)dir.height;
    const uint64_t height = dir.height;
    st->rows_per_strip =
        dir.rows_per_strip == 0 || dir.rows_per_strip > height ? height : dir.rows_per_strip;
    st->strips = (height + st->rows_per_strip - 1) / st->rows_per_strip;
    st->file_bytes = file_size(f);
    if (st->file_bytes < 0)
        return nullptr;
    // Offsets beyond the strips the image needs are never read, nor more
    // than the file could hold (two bytes each at the least); strips the
    // list leaves out have no pixels in the file.
    uint64_t count = st->strips < dir.strips.count ? st->strips : dir.strips.count;
    if (count > (uint64_t)st->file_bytes / 2 + 1)
        count = (uint64_t)st->file_bytes / 2 + 1;
    st->offset_count = count;
    st->offsets.reset(buffer_alloc(count * sizeof(uint32_t)));
    uint32_t* offsets = reinterpret_cast<uint32_t*>(st->offsets.get());
    if (!offsets || !tiff_entry_values(f, little, dir.strips, offsets, count))
        return nullptr;
    return file.release();
}

// Reads `window`: the rows it covers are read from the strips that hold
// them, only the window's columns of each; rows of a strip the file lacks,
// or past its end, are 0.
static int tiff_read_open(FILE* f, const TiffStrips& st, Image* image, ImageWindow window)
{
    const int64_t height = st.height;
    if (image_window_is_pass(window)) {
        show_progress_rows(0, height, height);
        show_progress(0);
        return IMG_OK;
    }
    if (!image_window_inside(window, st.width, st.height))
        return 0;
    if (!image_alloc(image, window.width, window.height, IMG_RGB))
        return 0;
    const int w = window.width;
    const size_t span = 3 * (size_t)w;
    BufferPtr row_buffer(buffer_alloc(span));
    if (!row_buffer) {
        image_free(image);
        return 0;
    }
    unsigned char* row = row_buffer.get();
    const uint32_t* offsets = reinterpret_cast<const uint32_t*>(st.offsets.get());
    const int64_t row_bytes = size_product(TIFF_SAMPLES_RGB, st.width);

    show_progress_rows(0, window.y, height);
    for (int64_t r = window.y; r < (int64_t)window.y + window.height; r++) {
        show_progress(progress_percent(r, height));
        const uint64_t s = (uint64_t)r / st.rows_per_strip;
        const int64_t in_strip = r - (int64_t)(s * st.rows_per_strip);
        // A strip the list leaves out reads as lying past the end.
        const int64_t at = s < st.offset_count
                               ? (int64_t)offsets[s] + in_strip * row_bytes + 3 * (int64_t)window.x
                               : st.file_bytes;
        file_read_at(f, st.file_bytes, at, row, span);
        const size_t start = (size_t)(r - window.y) * (size_t)w;
        row_split3(row, w, PIXEL_RGB, image->plane0 + start, image->plane1 + start,
                   image->plane2 + start);
    }
    show_progress_rows((int64_t)window.y + window.height, height, height);
    image->valid = IMG_OK;
    show_progress(0);
    return IMG_OK;
}

int tiff_read_info(const char* name, ImageInfo* info)
{
    TiffStrips st;
    FilePtr f(tiff_open_checked(name, &st));
    if (!f)
        return 0;
    info->width = st.width;
    info->height = st.height;
    info->kind = IMG_RGB;
    // Every strip the picture needs must be listed and lie wholly in the file.
    const uint32_t* offsets = reinterpret_cast<const uint32_t*>(st.offsets.get());
    const int64_t row_bytes = size_product(TIFF_SAMPLES_RGB, st.width);
    int ends_early = st.offset_count < st.strips;
    for (uint64_t s = 0; !ends_early && s < st.strips; s++) {
        const uint64_t first = s * st.rows_per_strip;
        const uint64_t rows = st.rows_per_strip < (uint64_t)st.height - first
                                  ? st.rows_per_strip
                                  : (uint64_t)st.height - first;
        ends_early = file_rows_end(offsets[s], (int64_t)rows, row_bytes, row_bytes) > st.file_bytes;
    }
    info->ends_early = ends_early;
    return IMG_OK;
}

// Reads `window`, or the whole picture when it is null.
static int tiff_read_named(const char* name, Image* image, const ImageWindow* window)
{
    TiffStrips st;
    FilePtr f(tiff_open_checked(name, &st));
    if (!f)
        return 0;
    const ImageWindow whole = {0, 0, st.width, st.height};
    return tiff_read_open(f.get(), st, image, window ? *window : whole);
}

int tiff_read_window(const char* name, Image* image, ImageWindow window)
{
    return tiff_read_named(name, image, &window);
}

int tiff_read(const char* name, Image* image)
{
    return tiff_read_named(name, image, nullptr);
}

// TIFF reader: uncompressed RGB, 8 bits per sample, the samples of a pixel
// stored together, in one or more strips, "II" or "MM" byte order. Only the
// first image of a file is read. Compressed, tiled, grey, palette,
// planar-separate, 16-bit and alpha files are refused.
#include "formats/tiff/tiff.h"

#include <cstdint>
#include <cstring>

#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

namespace {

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
// lie elsewhere in the file; the position in the directory is kept. A
// refusal quotes the first value that is not 8 (for a count other than 3,
// the first value).
static bool tiff_bits_accepted(FILE* f, int little, const TiffEntry& e)
{
    if (e.count != TIFF_SAMPLES_RGB)
        return reason_fail(REASON_TIFF_BITS, tiff_entry_value(e, little));
    const int64_t here = ftello(f);
    uint32_t bits[TIFF_SAMPLES_RGB];
    if (here < 0 || !tiff_entry_values(f, little, e, bits, TIFF_SAMPLES_RGB) || !file_seek(f, here))
        return reason_fail(REASON_TIFF_BITS, tiff_entry_value(e, little));
    for (uint32_t b : bits)
        if (b != TIFF_BITS_PER_SAMPLE)
            return reason_fail(REASON_TIFF_BITS, b);
    return true;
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
        case TIFF_TAG_SUBFILE_TYPE:
            accepted = v == TIFF_SUBFILE_FULL || reason_fail(REASON_TIFF_SUBFILE, v);
            break;
        case TIFF_TAG_IMAGE_WIDTH: dir->width = v; break;
        case TIFF_TAG_IMAGE_LENGTH: dir->height = v; break;
        case TIFF_TAG_BITS_PER_SAMPLE:
            accepted = dir->bits = tiff_bits_accepted(f, little, e);
            break;
        case TIFF_TAG_COMPRESSION:
            accepted = v == TIFF_COMPRESSION_NONE || reason_fail(REASON_TIFF_COMPRESSION, v);
            break;
        case TIFF_TAG_PHOTOMETRIC:
            accepted = v == TIFF_PHOTOMETRIC_MIN_IS_BLACK || v == TIFF_PHOTOMETRIC_RGB ||
                       v == TIFF_PHOTOMETRIC_PALETTE || reason_fail(REASON_TIFF_PHOTOMETRIC, v);
            break;
        case TIFF_TAG_STRIP_OFFSETS: dir->strips = e; break;
        case TIFF_TAG_SAMPLES_PER_PIXEL:
            accepted = v == TIFF_SAMPLES_RGB || reason_fail(REASON_TIFF_SAMPLES, v);
            break;
        case TIFF_TAG_ROWS_PER_STRIP: dir->rows_per_strip = v; break;
        case TIFF_TAG_PLANAR_CONFIG:
            accepted = v == TIFF_PLANAR_CONTIG || reason_fail(REASON_TIFF_PLANAR, v);
            break;
        default: break;
        }
        if (!accepted)
            return 0;
    }
    return IMG_OK;
}

// Offsets of the strip list read at a time.
constexpr uint64_t TIFF_LIST_PIECE = 8192;

static unsigned tiff_list_value_bytes(const TiffEntry& e)
{
    return e.type == TIFF_SHORT ? 2 : 4;
}

static bool tiff_piece_init(TiffListPiece* piece)
{
    piece->bytes.reset(buffer_alloc(TIFF_LIST_PIECE * sizeof(uint32_t)));
    piece->first = 0;
    piece->held = 0;
    piece->ends_early = false;
    return piece->bytes != nullptr;
}

// Makes `piece` hold the offsets of strip s (below st.listed) and of those
// after it. A list that fits in the entry's value field is those four
// bytes, in file order; list bytes past the end of the file read as all
// ones, as the directory's do.
static void tiff_piece_read(FILE* f, const TiffReader& st, TiffListPiece* piece, uint64_t s)
{
    const TiffEntry& e = st.list;
    const unsigned size = tiff_list_value_bytes(e);
    unsigned char* b = piece->bytes.get();
    if ((uint64_t)e.count * size <= 4) {
        for (int i = 0; i < 4; i++)
            b[i] = (unsigned char)(e.field >> (st.little ? 8 * i : 8 * (3 - i)));
        piece->first = 0;
        piece->held = st.listed;
        return;
    }
    piece->first = s;
    piece->held = st.listed - s < TIFF_LIST_PIECE ? st.listed - s : TIFF_LIST_PIECE;
    const size_t n = (size_t)piece->held * size;
    const int64_t at = (int64_t)e.field + (int64_t)(s * size);
    const size_t got = file_read_at(f, st.file_bytes, at, b, n);
    if ((int64_t)got < st.file_bytes - at && got < n)
        piece->ends_early = true;
    memset(b + got, 0xFF, n - got);
}

// The offset of strip s, which `piece` holds.
static uint32_t tiff_piece_value(const TiffReader& st, const TiffListPiece& piece, uint64_t s)
{
    const unsigned size = tiff_list_value_bytes(st.list);
    const unsigned char* b = piece.bytes.get() + (size_t)(s - piece.first) * size;
    if (size == 2)
        return st.little ? b[0] | (uint32_t)b[1] << 8 : (uint32_t)b[0] << 8 | b[1];
    if (st.little)
        return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

// The offset of strip s, read with the piece of the list that holds it
// when the piece held is another.
static uint32_t tiff_strip_offset(FILE* f, const TiffReader& st, TiffListPiece* piece, uint64_t s)
{
    if (s < piece->first || s >= piece->first + piece->held)
        tiff_piece_read(f, st, piece, s);
    return tiff_piece_value(st, *piece, s);
}

// Reads the first directory and makes every check of the reader. The
// strip offsets are left in the file.
static int tiff_read_checked(FILE* f, TiffReader* st)
{
    const unsigned order = read_u16(f, BYTES_LITTLE);  // byte-order mark
    const bool ordered = order == TIFF_ORDER_LITTLE || order == TIFF_ORDER_BIG;
    const int little = order == TIFF_ORDER_LITTLE ? BYTES_LITTLE : BYTES_BIG;
    const unsigned version = read_u16(f, little);     // version number
    const uint32_t dir_offset = read_u32(f, little);  // offset of the first directory
    // A file too short for the header: said as such when it begins as a
    // TIFF file does (an empty one included).
    if (feof(f) && (ordered || file_size(f) < 2))
        return reason_fail(REASON_TIFF_HEADER_SHORT, file_size(f));
    if (!ordered)
        return reason_fail(REASON_TIFF_ORDER, order);
    if (version != TIFF_VERSION)
        return reason_fail(REASON_TIFF_VERSION, version);
    if (!file_seek(f, dir_offset))
        return reason_fail_errno();

    TiffDirectory dir;
    if (!tiff_read_directory(f, little, &dir))
        return 0;
    // Sample sizes have no default: a file must give them.
    if (!dir.bits)
        return reason_fail(REASON_TIFF_NO_BITS);
    // Without strip offsets (a tiled file, say) there is no pixel data to read.
    if (!dir.strips.present || dir.strips.count == 0)
        return reason_fail(REASON_TIFF_NO_STRIPS);
    if (dir.strips.type != TIFF_SHORT && dir.strips.type != TIFF_LONG)
        return reason_fail(REASON_TIFF_STRIP_TYPE, dir.strips.type);
    if (dir.width == 0 || dir.height == 0 || dir.width > INT32_MAX || dir.height > INT32_MAX)
        return reason_fail(REASON_TIFF_SIZE, reason_pair(dir.width, dir.height));

    st->file = f;
    st->directory = dir_offset;
    st->width = (int)dir.width;
    st->height = (int)dir.height;
    st->little = little;
    st->list = dir.strips;
    const uint64_t height = dir.height;
    st->rows_per_strip =
        dir.rows_per_strip == 0 || dir.rows_per_strip > height ? height : dir.rows_per_strip;
    st->strips = (height + st->rows_per_strip - 1) / st->rows_per_strip;
    st->file_bytes = file_size(f);
    if (st->file_bytes < 0)
        return 0;
    // Offsets beyond the strips the image needs are never read, nor more
    // than the file could hold (two bytes each at the least); strips the
    // list leaves out have no pixels in the file.
    uint64_t count = st->strips < dir.strips.count ? st->strips : dir.strips.count;
    if (count > (uint64_t)st->file_bytes / 2 + 1)
        count = (uint64_t)st->file_bytes / 2 + 1;
    st->listed = count;
    return IMG_OK;
}

int tiff_rows_begin(const TiffReader& st, ImageWindow window, TiffRows* rows)
{
    if (!image_window_inside(window, st.width, st.height))
        return 0;
    rows->reader = st;
    rows->window = window;
    rows->buffer = FileRows{};
    rows->ends_early = false;
    rows->shown = 0;
    return tiff_piece_init(&rows->piece) ? IMG_OK : 0;
}

// The band's rows are read a strip at a time: the rows of one strip lie
// next to one another, one run read or a read a row of only the window's
// columns. Rows of a strip the list leaves out, or past the end of the
// file, are 0.
int tiff_rows(TiffRows* rows, int first, Image band)
{
    const TiffReader& st = rows->reader;
    FILE* const f = st.file;
    const int w = rows->window.width;
    const size_t span = 3 * (size_t)w;
    const int64_t row_bytes = size_product(TIFF_SAMPLES_RGB, st.width);
    int j = 0;
    while (j < band.height) {
        const int64_t r = (int64_t)rows->window.y + first + j;
        const uint64_t s = (uint64_t)r / st.rows_per_strip;
        const int64_t in_strip = r - (int64_t)(s * st.rows_per_strip);
        int64_t n = (int64_t)st.rows_per_strip - in_strip;
        if (n > band.height - j)
            n = band.height - j;
        // A strip the list leaves out reads as lying past the end.
        const int64_t at = s < st.listed ? (int64_t)tiff_strip_offset(f, st, &rows->piece, s) +
                                               in_strip * row_bytes + 3 * (int64_t)rows->window.x
                                         : st.file_bytes;
        size_t pitch;
        const unsigned char* stored = file_read_rows(f, st.file_bytes, &rows->buffer, at,
                                                     row_bytes, span, (int)n, &pitch, &rows->ends_early);
        if (!stored)
            return 0;
        for (int k = 0; k < n; k++, j++) {
            const size_t start = (size_t)j * (size_t)w;
            row_split3(stored + pitch * (size_t)k, w, PIXEL_RGB, band.plane0 + start,
                       band.plane1 + start, band.plane2 + start);
        }
    }
    return IMG_OK;
}

// The texts are those of a whole read in file order, whichever rows the
// window takes: shown as the window's bands come, the last band bringing
// them to the end.
void tiff_rows_shown(TiffRows* rows, int64_t done, int64_t total)
{
    const int64_t height = rows->reader.height;
    show_progress_share(&rows->shown, height, height, done, total);
}

void tiff_rows_end(TiffRows* rows, int* ends_early)
{
    show_progress_rows(rows->shown, rows->reader.height, rows->reader.height);
    show_progress(0);
    *ends_early = rows->ends_early || rows->piece.ends_early;
    file_rows_free(&rows->buffer);
    rows->piece.bytes.reset();
}

// Pages counted after the first before the count gives up: no file of
// real pages comes near it, and a forged chain of empty directories costs
// no more than this many small reads.
constexpr int TIFF_MAX_PAGES = 65535;

// The offset of the directory after the one at `at`, or 0 where the chain
// ends or leaves the file.
static uint32_t tiff_next_directory(FILE* f, const TiffReader& st, uint32_t at)
{
    if (!file_seek(f, at))
        return 0;
    const unsigned entries = read_u16(f, st.little);  // number of directory entries
    if (feof(f) || !file_seek(f, (int64_t)at + 2 + 12 * (int64_t)entries))
        return 0;
    const uint32_t next = read_u32(f, st.little);  // offset of the next directory, or 0
    return feof(f) || next >= (uint64_t)st.file_bytes ? 0 : next;
}

// The pages after the first: the directories the chain of next-directory
// offsets leads to. A damaged chain can come back on itself: Brent's cycle
// search walks it in steps of no memory, and a loop found counts its
// directories and those before it once.
static int tiff_pages_after(FILE* f, const TiffReader& st)
{
    uint32_t mark = st.directory, at = tiff_next_directory(f, st, st.directory);
    int pages = 0, power = 1, loop = 1;
    while (at != 0 && at != mark) {
        if (++pages == TIFF_MAX_PAGES)
            return pages;
        if (power == loop) {
            mark = at;
            power *= 2;
            loop = 0;
        }
        at = tiff_next_directory(f, st, at);
        loop++;
    }
    if (at == 0)
        return pages;
    // A loop of `loop` directories, reached after `before` others.
    uint32_t slow = st.directory, fast = st.directory;
    for (int i = 0; i < loop; i++)
        fast = tiff_next_directory(f, st, fast);
    int before = 0;
    for (; slow != fast; before++) {
        slow = tiff_next_directory(f, st, slow);
        fast = tiff_next_directory(f, st, fast);
    }
    return before + loop - 1;
}

int tiff_open(FILE* f, TiffReader* reader, ImageInfo* info)
{
    TiffReader st;
    TiffListPiece piece;
    if (!tiff_read_checked(f, &st) || !tiff_piece_init(&piece))
        return 0;
    info->width = st.width;
    info->height = st.height;
    info->kind = IMG_RGB;
    // Every strip the picture needs must be listed and lie wholly in the
    // file: the list is walked a piece at a time to its first strip that
    // does not. A strip lies in the file when its offset is at most the
    // room its rows leave, the last strip's rows being fewer or as many.
    const int64_t row_bytes = size_product(TIFF_SAMPLES_RGB, st.width);
    const uint64_t last_rows = (uint64_t)st.height - (st.strips - 1) * st.rows_per_strip;
    const int64_t room =
        st.file_bytes - file_rows_end(0, (int64_t)st.rows_per_strip, row_bytes, row_bytes);
    const int64_t last_room =
        st.file_bytes - file_rows_end(0, (int64_t)last_rows, row_bytes, row_bytes);
    int ends_early = st.listed < st.strips;
    for (uint64_t s = 0; !ends_early && s < st.listed; s += piece.held) {
        tiff_piece_read(f, st, &piece, s);
        for (uint64_t k = s; !ends_early && k < s + piece.held; k++)
            ends_early =
                (int64_t)tiff_piece_value(st, piece, k) > (k + 1 == st.strips ? last_room : room);
    }
    info->ends_early = ends_early;
    info->more_pages = tiff_pages_after(f, st);
    *reader = st;
    return IMG_OK;
}

void tiff_pass(const TiffReader& reader)
{
    show_progress_rows(0, reader.height, reader.height);
    show_progress(0);
}

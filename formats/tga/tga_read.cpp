// TGA reader: true colour of 15, 16, 24 and 32 bits (image types 2 and
// 10), 8-bit grey (3 and 11) and 8-bit indices into a colour map of 15-,
// 16-, 24- or 32-bit entries (1 and 9), plain or in run-length packets.
// Refused: 16-bit indices, grey with alpha, the other image types, and
// alpha that is not opaque everywhere in the window. The image ID field is
// skipped; row and column order follow the image descriptor.
#include <cstdint>
#include <cstring>

#include "formats/tga/tga.h"
#include "image/buffer.h"
#include "image/byteorder.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

namespace {

struct TgaHeader {
    int id_length;
    int cmap_type;
    int image_type;
    unsigned cmap_first;
    unsigned cmap_length;
    int cmap_entry_bits;
    unsigned x_origin;
    unsigned y_origin;
    unsigned width;
    unsigned height;
    int depth;
    int descriptor;
};

}  // namespace

static void tga_read_header(FILE* f, TgaHeader* h)
{
    h->id_length = getc(f);               // ID length
    h->cmap_type = getc(f);               // colour-map type
    h->image_type = getc(f);              // image type
    h->cmap_first = read_u16(f, BYTES_LITTLE);   // colour-map first entry index
    h->cmap_length = read_u16(f, BYTES_LITTLE);  // colour-map length
    h->cmap_entry_bits = getc(f);         // colour-map entry size in bits
    h->x_origin = read_u16(f, BYTES_LITTLE);  // X origin
    h->y_origin = read_u16(f, BYTES_LITTLE);  // Y origin
    h->width = read_u16(f, BYTES_LITTLE);     // width in pixels
    h->height = read_u16(f, BYTES_LITTLE);    // height in pixels
    h->depth = getc(f);                   // pixel depth in bits
    h->descriptor = getc(f);              // image descriptor
}

// Offset of the first pixel: the ID field and any colour-map data come
// between the header and the pixels. Colour-map entries occupy whole bytes
// each (a 15-bit entry takes two).
static int64_t tga_pixel_offset(const TgaHeader& h)
{
    int64_t offset = TGA_HEADER_BYTES + (h.id_length > 0 ? h.id_length : 0);
    if (h.cmap_type == TGA_CMAP_PRESENT && h.cmap_entry_bits > 0)
        offset += (int64_t)h.cmap_length * ((h.cmap_entry_bits + 7) / 8);
    return offset;
}

// Splits one stored row of blue, green, red pixels, stored right to left,
// into the plane rows.
static void tga_split_reversed(const unsigned char* src, int width, unsigned char* red,
                               unsigned char* green, unsigned char* blue)
{
    for (int x = 0, k = TGA_BYTES_PER_PIXEL * (width - 1); x < width;
         x++, k -= TGA_BYTES_PER_PIXEL) {
        blue[x] = src[k];
        green[x] = src[k + 1];
        red[x] = src[k + 2];
    }
}

// Bytes a colour-map entry takes, or 0 for a size that is not read.
static int tga_entry_bytes(int bits)
{
    switch (bits) {
    case TGA_DEPTH_15:
    case TGA_DEPTH_16:
        return 2;
    case TGA_DEPTH_24:
        return 3;
    case TGA_DEPTH_32:
        return 4;
    default:
        return 0;
    }
}

// Why the header is refused, or REASON_NONE; the pixel layout it gives
// goes into `reader`.
static ReasonCode tga_check(const TgaHeader& h, TgaReader* reader)
{
    const int plain = h.image_type & ~TGA_TYPE_RLE;
    if (h.image_type < 0 ||
        (plain != TGA_TYPE_TRUECOLOR && plain != TGA_TYPE_GREY && plain != TGA_TYPE_COLORMAPPED))
        return REASON_TGA_TYPE;
    reader->rle = (h.image_type & TGA_TYPE_RLE) != 0;
    if (plain == TGA_TYPE_TRUECOLOR) {
        if (h.depth == TGA_DEPTH_24)
            reader->pixels = TGA_PIXELS_BGR;
        else if (h.depth == TGA_DEPTH_32)
            reader->pixels = TGA_PIXELS_BGRA;
        else if (h.depth == TGA_DEPTH_15 || h.depth == TGA_DEPTH_16)
            reader->pixels = TGA_PIXELS_555;
        else
            return REASON_TGA_DEPTH;
    } else if (plain == TGA_TYPE_GREY) {
        if (h.depth != TGA_DEPTH_8)
            return REASON_TGA_GREY_DEPTH;
        reader->pixels = TGA_PIXELS_GREY;
    } else {
        if (h.cmap_type != TGA_CMAP_PRESENT)
            return REASON_TGA_NO_MAP;
        if (h.depth != TGA_DEPTH_8)
            return REASON_TGA_INDEX_DEPTH;
        if (!tga_entry_bytes(h.cmap_entry_bits))
            return REASON_TGA_MAP_ENTRY;
        reader->pixels = TGA_PIXELS_INDEX;
    }
    if (h.width == 0 || h.height == 0)
        return REASON_TGA_SIZE;
    reader->pixel_bytes = (h.depth + 7) / 8;
    return REASON_NONE;
}

static int64_t tga_reason_value(ReasonCode code, const TgaHeader& h)
{
    switch (code) {
    case REASON_TGA_TYPE:
        return h.image_type;
    case REASON_TGA_NO_MAP:
        return h.cmap_type;
    case REASON_TGA_MAP_ENTRY:
        return h.cmap_entry_bits;
    case REASON_TGA_SIZE:
        return reason_pair(h.width, h.height);
    default:
        return h.depth;
    }
}

// Whether the file's footer names an extension area whose attributes type
// says the alpha bits hold no alpha (0: none, 1 and 2: undefined data).
// Without an extension area the descriptor's alpha bits are believed.
static bool tga_alpha_disowned(FILE* f, int64_t file_bytes)
{
    if (file_bytes < TGA_HEADER_BYTES + TGA_FOOTER_BYTES)
        return false;
    unsigned char footer[TGA_FOOTER_BYTES];
    if (file_read_at(f, file_bytes, file_bytes - TGA_FOOTER_BYTES, footer, sizeof footer) !=
        sizeof footer)
        return false;
    if (memcmp(footer + 8, TGA_SIGNATURE, TGA_SIGNATURE_BYTES) != 0)
        return false;
    const int64_t extension = (int64_t)footer[0] | (int64_t)footer[1] << 8 |
                              (int64_t)footer[2] << 16 | (int64_t)footer[3] << 24;  // offset
    if (extension < TGA_HEADER_BYTES ||
        extension + TGA_EXTENSION_BYTES > file_bytes - TGA_FOOTER_BYTES)
        return false;
    unsigned char attributes = 0;
    if (file_read_at(f, file_bytes, extension + TGA_EXTENSION_ATTRIBUTES_AT, &attributes, 1) != 1)
        return false;
    return attributes < TGA_ATTRIBUTES_ALPHA;
}

// The 5-bit channels of a 15- or 16-bit value, widened by bit replication.
static void tga_widen_555(unsigned v, unsigned char* red, unsigned char* green,
                          unsigned char* blue)
{
    const unsigned r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
    *red = (unsigned char)((r << 3) | (r >> 2));
    *green = (unsigned char)((g << 3) | (g >> 2));
    *blue = (unsigned char)((b << 3) | (b >> 2));
}

// Reads the colour map, at the file's position, into the palette: entry k
// of the map is index first + k; indices past 255 are out of reach of
// 8-bit pixels. Entries the file lacks, and indices the map does not give,
// are black.
static void tga_read_map(FILE* f, const TgaHeader& h, TgaReader* reader)
{
    const int bytes = tga_entry_bytes(h.cmap_entry_bits);
    for (unsigned k = 0; k < h.cmap_length && h.cmap_first + k < TGA_MAP_ENTRIES; k++) {
        unsigned char e[4];
        file_read_zero(f, e, (size_t)bytes);
        unsigned char* p = reader->palette + 3 * (h.cmap_first + k);
        if (bytes == 2)
            tga_widen_555((unsigned)e[0] | (unsigned)e[1] << 8, p, p + 1, p + 2);
        else {
            p[0] = e[2];
            p[1] = e[1];
            p[2] = e[0];
        }
        reader->clear[h.cmap_first + k] = bytes == 4 && e[3] != 0xFF;
    }
}

// Run-length packets are followed through this many bytes at a time.
constexpr size_t TGA_INPUT_BYTES = 64 * 1024;

// Whether the run-length packets end before the picture's last pixel: the
// packet headers followed through without a pixel kept, so that a file
// cut short says so at the header step, as an uncompressed file does. A
// packet's pixels are passed over, read only when they share a chunk with
// the headers around them. The last packet counts only up to the picture's
// end, as the decoder takes it.
static int tga_packets_cut(const TgaReader& r, bool* cut)
{
    BufferPtr chunk(buffer_alloc(TGA_INPUT_BYTES));
    if (!chunk)
        return reason_fail(REASON_NO_MEMORY, (int64_t)TGA_INPUT_BYTES);
    const int64_t total = size_product(r.width, r.height);
    int64_t at = r.pixel_start;  // the next packet's count byte
    int64_t start = 0;           // the file offset of chunk[0]
    size_t held = 0;
    int64_t done = 0;
    while (done < total && at < r.file_bytes) {
        if (at < start || at >= start + (int64_t)held) {
            start = at;
            held = file_read_at(r.file, r.file_bytes, at, chunk.get(), TGA_INPUT_BYTES);
            if (held == 0)
                break;
        }
        const int count = chunk.get()[at - start];
        const int64_t pixels = (count & TGA_PACKET_COUNT) + 1;
        const int64_t n = pixels < total - done ? pixels : total - done;
        const int64_t bytes = (count & TGA_PACKET_REPEAT) ? r.pixel_bytes : n * r.pixel_bytes;
        if (bytes > r.file_bytes - at - 1)
            break;
        at += 1 + bytes;
        done += n;
    }
    *cut = done < total;
    return IMG_OK;
}

int tga_open(FILE* f, TgaReader* reader, ImageInfo* info)
{
    TgaHeader h;
    tga_read_header(f, &h);
    // A refusal of a file too short for its header is said as such: the
    // fields it lacks read as all ones.
    const bool cut = feof(f);
    const ReasonCode refused = tga_check(h, reader);
    if (cut && refused != REASON_NONE)
        return reason_fail(REASON_TGA_HEADER_SHORT, file_size(f));
    if (refused != REASON_NONE)
        return reason_fail(refused, tga_reason_value(refused, h));
    const int64_t file_bytes = file_size(f);
    if (file_bytes < 0)
        return 0;
    reader->file = f;
    reader->file_bytes = file_bytes;
    reader->pixel_start = tga_pixel_offset(h);
    reader->width = (int)h.width;
    reader->height = (int)h.height;
    reader->top_first = (h.descriptor & TGA_DESC_TOP_FIRST) != 0;
    reader->right_first = (h.descriptor & TGA_DESC_RIGHT_FIRST) != 0;
    info->width = reader->width;
    info->height = reader->height;
    info->kind = IMG_RGB;
    // The 16-bit attribute bit is never taken for alpha; a 32-bit pixel's or
    // map entry's fourth byte is alpha when the descriptor gives alpha bits
    // and no extension area disowns them.
    const bool alpha_bits = (h.descriptor & TGA_DESC_ALPHA_BITS) != 0;
    if (reader->pixels == TGA_PIXELS_GREY)
        info->kind = IMG_GRAY;
    if (reader->pixels == TGA_PIXELS_INDEX) {
        info->kind = IMG_INDEXED;
        if (!file_seek(f, TGA_HEADER_BYTES + h.id_length))
            return 0;
        tga_read_map(f, h, reader);
        reader->alpha = h.cmap_entry_bits == TGA_DEPTH_32 && alpha_bits;
    }
    if (reader->pixels == TGA_PIXELS_BGRA)
        reader->alpha = alpha_bits;
    if (reader->alpha)
        reader->alpha = !tga_alpha_disowned(f, file_bytes);
    const int64_t pixel_bytes = size_product(reader->pixel_bytes, h.width, h.height);
    bool packets_cut = false;
    if (reader->rle && !tga_packets_cut(*reader, &packets_cut))
        return 0;
    info->ends_early = reader->rle ? packets_cut : reader->pixel_start + pixel_bytes > file_bytes;
    return IMG_OK;
}

// Run-length decoding. The input buffer holds the file's bytes from
// input_offset on; a decoder position outside it is read afresh.

static void tga_input_seek(TgaRows* rows, int64_t offset)
{
    if (offset >= rows->input_offset &&
        offset <= rows->input_offset + (int64_t)rows->input_length) {
        rows->input_at = (size_t)(offset - rows->input_offset);
        return;
    }
    rows->input_offset = offset;
    rows->input_length = 0;
    rows->input_at = 0;
}

// Bytes ready in the input buffer, refilled when it is used up; 0 at the
// file's end.
static size_t tga_input_ready(TgaRows* rows)
{
    if (rows->input_at < rows->input_length)
        return rows->input_length - rows->input_at;
    const TgaReader& r = rows->reader;
    rows->input_offset += (int64_t)rows->input_length;
    rows->input_at = 0;
    rows->input_length = 0;
    if (rows->input_offset >= r.file_bytes)
        return 0;
    rows->input_length =
        file_read_at(r.file, r.file_bytes, rows->input_offset, rows->input, TGA_INPUT_BYTES);
    if (rows->input_offset + (int64_t)rows->input_length > r.file_bytes)
        rows->input_length = (size_t)(r.file_bytes - rows->input_offset);
    return rows->input_length;
}

// Copies n bytes of input into `out` (or passes over them when `out` is
// null); answers how many the file held.
static size_t tga_input_take(TgaRows* rows, unsigned char* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        if (!out && rows->input_at >= rows->input_length) {
            // Passing over bytes not yet read costs no read.
            const int64_t at = rows->input_offset + (int64_t)rows->input_length;
            const int64_t room = rows->reader.file_bytes - at;
            const size_t step = room <= 0 ? 0 : (int64_t)(n - got) < room ? n - got : (size_t)room;
            rows->input_offset = at + (int64_t)step;
            rows->input_length = 0;
            rows->input_at = 0;
            got += step;
            break;
        }
        const size_t ready = tga_input_ready(rows);
        if (!ready)
            break;
        const size_t k = ready < n - got ? ready : n - got;
        if (out)
            memcpy(out + got, rows->input + rows->input_at, k);
        rows->input_at += k;
        got += k;
    }
    return got;
}

// Decodes n pixels into `out` (pixel_bytes each), or passes over them when
// `out` is null; packets run on across rows. Answers the pixels the file
// held; at its end the read is marked ended.
static int64_t tga_decode(TgaRows* rows, unsigned char* out, int64_t n)
{
    TgaPacketState& run = rows->run;
    const int bpp = rows->reader.pixel_bytes;
    int64_t done = 0;
    while (done < n && !rows->ended) {
        if (run.left == 0) {
            unsigned char count;
            if (tga_input_take(rows, &count, 1) != 1) {
                rows->ended = true;
                break;
            }
            run.left = (count & TGA_PACKET_COUNT) + 1;
            run.repeat = (count & TGA_PACKET_REPEAT) != 0;
            if (run.repeat && tga_input_take(rows, run.pixel, (size_t)bpp) != (size_t)bpp) {
                run.left = 0;
                rows->ended = true;
                break;
            }
        }
        const int k = n - done < run.left ? (int)(n - done) : run.left;
        if (run.repeat) {
            if (out) {
                unsigned char* p = out + done * bpp;
                for (int i = 0; i < k * bpp; i++)
                    p[i] = run.pixel[i % bpp];
            }
        } else {
            const size_t want = (size_t)k * (size_t)bpp;
            const size_t got = tga_input_take(rows, out ? out + done * bpp : nullptr, want);
            if (got < want) {
                done += (int64_t)(got / (size_t)bpp);
                run.left = 0;
                rows->ended = true;
                break;
            }
        }
        run.left -= k;
        done += k;
    }
    run.offset = rows->input_offset + (int64_t)rows->input_at;
    return done;
}

// The stored rows of the window, first to last in the file.
static int64_t tga_stored_first(const TgaRows& rows)
{
    const TgaReader& r = rows.reader;
    return r.top_first ? rows.window.y : (int64_t)r.height - rows.window.y - rows.window.height;
}

// Brings the decoder to the start of stored row `s`, which lies in the
// window: from where it stands when that is above, else from the mark the
// decoder left there on its way down.
static void tga_decode_to(TgaRows* rows, int64_t s)
{
    const int64_t first = tga_stored_first(*rows);
    if (rows->row > s) {
        rows->run = rows->marks[s - first];
        rows->row = s;
        rows->ended = false;
        tga_input_seek(rows, rows->run.offset);
        return;
    }
    const int64_t width = rows->reader.width;
    if (rows->row < first) {
        tga_decode(rows, nullptr, (first - rows->row) * width);
        rows->row = first;
    }
    while (true) {
        if (!rows->marked[rows->row - first]) {
            rows->run.offset = rows->input_offset + (int64_t)rows->input_at;
            rows->marks[rows->row - first] = rows->run;
            rows->marked[rows->row - first] = true;
        }
        if (rows->row == s)
            break;
        tga_decode(rows, nullptr, width);
        rows->row++;
    }
}

// Stored row `s` of the window: its window columns in stored order, and
// how many of them the file held.
static const unsigned char* tga_stored_row(TgaRows* rows, int64_t s, int* present)
{
    const TgaReader& r = rows->reader;
    const int w = rows->window.width;
    const int stored_x = r.right_first ? r.width - rows->window.x - w : rows->window.x;
    const int bpp = r.pixel_bytes;
    if (!r.rle) {
        const int64_t at = r.pixel_start + s * size_product(bpp, r.width) + (int64_t)bpp * stored_x;
        const size_t got = file_read_at(r.file, r.file_bytes, at, rows->decoded, (size_t)bpp * w);
        *present = (int)(got / (size_t)bpp);
        return rows->decoded;
    }
    tga_decode_to(rows, s);
    const int64_t got = tga_decode(rows, rows->decoded, r.width);
    rows->row++;
    memset(rows->decoded + got * bpp, 0, (size_t)((r.width - got) * bpp));
    const int64_t after = got - stored_x;
    *present = after <= 0 ? 0 : after > w ? w : (int)after;
    return rows->decoded + (size_t)bpp * (size_t)stored_x;
}

// Whether the first `present` stored pixels of a window row are opaque.
static bool tga_row_opaque(const TgaReader& r, const unsigned char* src, int present)
{
    unsigned char clear = 0;
    if (r.pixels == TGA_PIXELS_BGRA)
        for (int x = 0; x < present; x++)
            clear |= (unsigned char)~src[4 * x + 3];
    else
        for (int x = 0; x < present; x++)
            clear |= r.clear[src[x]];
    return clear == 0;
}

// Splits `w` stored pixels into the band's rows at `start`; a row stored
// right to left holds picture column c at position w - 1 - c.
static void tga_convert(const TgaReader& r, const unsigned char* src, int w, Image band,
                        size_t start)
{
    unsigned char* red = band.plane0 + start;
    const int bpp = r.pixel_bytes;
    const int first = r.right_first ? (w - 1) * bpp : 0;
    const int step = r.right_first ? -bpp : bpp;
    switch (r.pixels) {
    case TGA_PIXELS_BGR:
        if (r.right_first)
            tga_split_reversed(src, w, red, band.plane1 + start, band.plane2 + start);
        else
            row_split3(src, w, PIXEL_BGR, red, band.plane1 + start, band.plane2 + start);
        break;
    case TGA_PIXELS_BGRA: {
        unsigned char* green = band.plane1 + start;
        unsigned char* blue = band.plane2 + start;
        for (int x = 0, k = first; x < w; x++, k += step) {
            blue[x] = src[k];
            green[x] = src[k + 1];
            red[x] = src[k + 2];
        }
        break;
    }
    case TGA_PIXELS_555: {
        unsigned char* green = band.plane1 + start;
        unsigned char* blue = band.plane2 + start;
        for (int x = 0, k = first; x < w; x++, k += step) {
            const unsigned v = (unsigned)src[k] | (unsigned)src[k + 1] << 8;
            const unsigned rv = (v >> 10) & 0x1F, gv = (v >> 5) & 0x1F, bv = v & 0x1F;
            red[x] = (unsigned char)((rv << 3) | (rv >> 2));
            green[x] = (unsigned char)((gv << 3) | (gv >> 2));
            blue[x] = (unsigned char)((bv << 3) | (bv >> 2));
        }
        break;
    }
    case TGA_PIXELS_GREY:
    case TGA_PIXELS_INDEX:
        for (int x = 0, k = first; x < w; x++, k += step)
            red[x] = src[k];
        break;
    }
}

void tga_rows_free(TgaRows* rows)
{
    file_rows_free(&rows->buffer);
    free(rows->work);
    rows->work = nullptr;
}

int tga_rows_begin(const TgaReader& reader, ImageWindow window, unsigned char* palette,
                   TgaRows* rows)
{
    if (!image_window_inside(window, reader.width, reader.height))
        return 0;
    *rows = TgaRows{};
    rows->reader = reader;
    rows->window = window;
    if (palette && reader.pixels == TGA_PIXELS_INDEX)
        memcpy(palette, reader.palette, IMG_PALETTE_BYTES);
    if (!reader.rle && !reader.alpha)
        return IMG_OK;
    // One stored row, the input, and a mark for each stored row of the window.
    const int64_t h = window.height;
    const size_t row_bytes = (size_t)size_product(reader.pixel_bytes, reader.width);
    const size_t input_bytes = reader.rle ? TGA_INPUT_BYTES : 0;
    const size_t mark_bytes = reader.rle ? (size_t)h * (sizeof(TgaPacketState) + 1) : 0;
    const size_t mark_at = (row_bytes + input_bytes + alignof(TgaPacketState) - 1) / alignof(TgaPacketState) *
                           alignof(TgaPacketState);
    rows->work = buffer_alloc(mark_at + mark_bytes, true);
    if (!rows->work)
        return reason_fail(REASON_NO_MEMORY, (int64_t)(mark_at + mark_bytes));
    rows->decoded = rows->work;
    rows->input = rows->work + row_bytes;
    rows->marks = reinterpret_cast<TgaPacketState*>(rows->work + mark_at);
    rows->marked = reinterpret_cast<bool*>(rows->work + mark_at + (size_t)h * sizeof(TgaPacketState));
    rows->run.offset = reader.pixel_start;
    rows->input_offset = reader.pixel_start;
    if (!reader.alpha)
        return IMG_OK;
    // A silent read of the window's alpha, so that a refusal comes before
    // the first row is given; pixels the file lacks are black, not clear.
    const int64_t first = tga_stored_first(*rows);
    for (int64_t s = first; s < first + h; s++) {
        int present = 0;
        const unsigned char* src = tga_stored_row(rows, s, &present);
        if (!tga_row_opaque(reader, src, present)) {
            tga_rows_free(rows);
            return reason_fail(REASON_TGA_ALPHA);
        }
        if (present < window.width)
            break;
    }
    return IMG_OK;
}

// Uncompressed rows lie next to one another: one run read, or a read a
// row, of only the window's columns. Run-length rows are decoded in stored
// order, a row at a time.
int tga_rows(TgaRows* rows, int first, Image band)
{
    const TgaReader& reader = rows->reader;
    const ImageWindow& window = rows->window;
    const int n = band.height;
    const int w = window.width;
    const int64_t top = (int64_t)window.y + first;
    const int64_t low = reader.top_first ? top : (int64_t)reader.height - top - n;
    if (reader.rle) {
        for (int j = 0; j < n; j++) {
            int present = 0;
            // Run-length data that ends early leaves the rest black.
            const unsigned char* src = tga_stored_row(rows, low + j, &present);
            if (present < w)
                rows->ends_early = true;
            const int t = reader.top_first ? j : n - 1 - j;
            tga_convert(reader, src, w, band, (size_t)t * (size_t)w);
        }
        return IMG_OK;
    }
    const int bpp = reader.pixel_bytes;
    const int64_t row_bytes = size_product(bpp, reader.width);
    const int stored_x = reader.right_first ? reader.width - window.x - w : window.x;
    const int64_t at = reader.pixel_start + low * row_bytes + (int64_t)bpp * stored_x;
    const size_t span = (size_t)bpp * (size_t)w;
    size_t pitch;
    const unsigned char* stored = file_read_rows(reader.file, reader.file_bytes, &rows->buffer, at,
                                                 row_bytes, span, n, &pitch, &rows->ends_early);
    if (!stored)
        return 0;
    for (int j = 0; j < n; j++) {
        const unsigned char* src = stored + pitch * (size_t)(reader.top_first ? j : n - 1 - j);
        tga_convert(reader, src, w, band, (size_t)j * (size_t)w);
    }
    return IMG_OK;
}

// The texts are those of a whole read in file order, whichever rows the
// window takes: shown as the window's bands come, the last band bringing
// them to the end.
void tga_rows_shown(TgaRows* rows, int64_t done, int64_t total)
{
    const int64_t height = rows->reader.height;
    show_progress_share(&rows->shown, height, height, done, total);
}

void tga_rows_end(TgaRows* rows, int* ends_early)
{
    show_progress_rows(rows->shown, rows->reader.height, rows->reader.height);
    show_progress(0);
    *ends_early = rows->ends_early;
    tga_rows_free(rows);
}

void tga_pass(const TgaReader& reader)
{
    show_progress_rows(0, reader.height, reader.height);
    show_progress(0);
}

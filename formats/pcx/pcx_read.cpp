// PCX reader: 8 bits per pixel in one plane, run-length coded, with the
// 256-colour palette block at the end of the file; loads as IMG_INDEXED,
// grey palettes included. Other depths, multi-plane (24-bit) files and files
// without the palette block are refused. Pixels the data never supplies
// (a file that ends early) are 0.
#include <cstdint>
#include <cstring>

#include "driver/progress.h"
#include "formats/fileio.h"
#include "formats/pcx/pcx.h"
#include "image/byteorder.h"

namespace {

constexpr size_t PCX_READ_CHUNK = 1 << 16;

struct PcxHeader {
    int manufacturer;
    int version;
    int encoding;
    int bits_per_pixel;
    int x_min, y_min, x_max, y_max;
    int h_resolution, v_resolution;
    int reserved;
    int colour_planes;
    int bytes_per_line;
    int palette_type;
};

// Encoded bytes are taken from the file a block at a time.
struct PcxInput {
    FILE* file;
    unsigned char* buffer;
    size_t pos;
    size_t len;
};

}  // namespace

static void skip_bytes(FILE* f, int n)
{
    for (int i = 0; i < n; i++)
        getc(f);
}

static void read_header(FILE* f, PcxHeader* h)
{
    h->manufacturer = getc(f);                   // manufacturer
    h->version = getc(f);                        // version
    h->encoding = getc(f);                       // encoding
    h->bits_per_pixel = getc(f);                 // bits per pixel
    h->x_min = (int)read_u16(f, IMG_OK);         // window x-min
    h->y_min = (int)read_u16(f, IMG_OK);         // window y-min
    h->x_max = (int)read_u16(f, IMG_OK);         // window x-max
    h->y_max = (int)read_u16(f, IMG_OK);         // window y-max
    h->h_resolution = (int)read_u16(f, IMG_OK);  // horizontal resolution
    h->v_resolution = (int)read_u16(f, IMG_OK);  // vertical resolution
    skip_bytes(f, PCX_EGA_PALETTE_BYTES);        // 16-colour palette
    h->reserved = getc(f);                       // reserved
    h->colour_planes = getc(f);                  // colour planes
    h->bytes_per_line = (int)read_u16(f, IMG_OK);// bytes per line
    h->palette_type = (int)read_u16(f, IMG_OK);  // palette type
    skip_bytes(f, PCX_FILLER_BYTES);             // filler
}

// Next encoded byte, or -1 at the end of the file.
static int next_byte(PcxInput* in)
{
    if (in->pos == in->len) {
        in->len = fread(in->buffer, 1, PCX_READ_CHUNK, in->file);
        in->pos = 0;
        if (in->len == 0)
            return -1;
    }
    return in->buffer[in->pos++];
}

// Decodes the rows into `plane`, answering the number of pixels stored.
// Every row decodes to bytes_per_line bytes, of which the first `width` are
// pixels; a run never carries over into the next row. The write position
// runs on through the plane and is not realigned per row.
static size_t decode_rows(PcxInput* in, unsigned char* plane, int width, int height,
                          int bytes_per_line)
{
    size_t stored = 0;
    for (int r = 0; r < height; r++) {
        show_progress(progress_percent(r, height));
        int c = 0;
        while (c < bytes_per_line) {
            int value = next_byte(in);
            if (value < 0)
                return stored;
            int n = 1;
            if (value > PCX_RUN_FLAG) {
                n = value - PCX_RUN_FLAG;
                value = next_byte(in);
                if (value < 0)
                    return stored;
            }
            // The part of the run inside the pixels is stored; the rest
            // covers pad bytes, or runs past the row end, and is dropped.
            if (c < width) {
                const int keep = n < width - c ? n : width - c;
                memset(plane + stored, value, (size_t)keep);
                stored += (size_t)keep;
            }
            c += n;
        }
    }
    return stored;
}

int pcx_read(const char* name, Image* image)
{
    FilePtr f(file_open_read(name));
    if (!f)
        return 0;

    PcxHeader h;
    read_header(f.get(), &h);

    if (h.manufacturer != PCX_MANUFACTURER || h.bits_per_pixel != PCX_BITS_PER_PIXEL ||
        h.colour_planes != PCX_COLOUR_PLANES)
        return 0;
    const int64_t size = file_size(f.get());
    if (size < PCX_PALETTE_BLOCK_BYTES || !file_seek(f.get(), size - PCX_PALETTE_BLOCK_BYTES))
        return 0;
    unsigned char block[PCX_PALETTE_BLOCK_BYTES];
    if (fread(block, 1, sizeof block, f.get()) != sizeof block || block[0] != PCX_PALETTE_MARKER)
        return 0;
    // image_alloc refuses a window whose maximum lies below its minimum.
    const int width = h.x_max - h.x_min + 1;
    const int height = h.y_max - h.y_min + 1;

    BufferPtr chunk(buffer_alloc(PCX_READ_CHUNK));
    if (!chunk)
        return 0;
    if (!image_alloc(image, width, height, IMG_INDEXED))
        return 0;
    show_progress(999);
    memcpy(image->palette, block + 1, IMG_PALETTE_BYTES);

    size_t stored = 0;
    if (file_seek(f.get(), PCX_HEADER_BYTES)) {
        PcxInput in = {f.get(), chunk.get(), 0, 0};
        stored = decode_rows(&in, image->plane0, width, height, h.bytes_per_line);
    }
    const size_t pixels = (size_t)width * (size_t)height;
    memset(image->plane0 + stored, 0, pixels - stored);

    image->valid = IMG_OK;
    show_progress(0);
    return IMG_OK;
}

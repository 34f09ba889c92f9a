/* The least a clip of an uncompressed picture can cost when it passes
 * through a small buffer on its way from the input to the output: no buffer
 * of the clip's size, no plane split, no pixel conversion.
 *
 *     pass_floor FORMAT IN OUT X Y W H
 *
 * FORMAT is bmp, tga, tif or raw; the layout is read as region_floor reads
 * it. The window's rows are read a band at a time (at most 1 MiB or 64 rows,
 * whichever is fewer, at least one row) into one reused buffer, with one
 * pread per row (one for a run of rows when they lie next to each other in
 * the file with the band's own row pitch), and each band goes out with one
 * write call. The output is the clip in the input's format: the header
 * first, then the rows in the order the output stores them (BMP bottom row
 * first, TGA top row first, TIFF one strip, raw one plane after another,
 * each plane band by band), then the TIFF directory or the raw size trailer.
 * The BMP and TGA headers are the input's with the clip's size put in, so a
 * palette or an image ID passes through. Nothing is checked; a TIFF clip of
 * 4 GiB or more gets a directory offset that does not fit its field.
 */
#include "floor_layout.h"

#define BAND_BYTES (1 << 20)
#define BAND_ROWS 64

static void write_all(int fd, const void *buf, size_t n)
{
    /* One call; the loop only takes up a short write. */
    size_t done = 0;
    while (done < n) {
        ssize_t r = write(fd, (const char *)buf + done, n - done);
        if (r <= 0)
            fail("write");
        done += (size_t)r;
    }
}

static void put16(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void put32(unsigned char *p, uint32_t v)
{
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

/* The input's header up to its pixels, with the clip's size put in. */
static unsigned char *copied_header(int fd, const Layout *l, int bmp, int64_t w, int64_t h,
                                    int64_t out_row)
{
    unsigned char *head = malloc((size_t)l->offset);
    if (!head)
        fail("malloc");
    read_at(fd, head, (size_t)l->offset, 0);
    if (bmp) {
        put32(head + 2, (uint32_t)(l->offset + out_row * h));
        put32(head + 18, (uint32_t)w);
        put32(head + 22, (uint32_t)h); /* positive: bottom row first */
        put32(head + 34, (uint32_t)(out_row * h));
    } else {
        put16(head + 12, (uint32_t)w);
        put16(head + 14, (uint32_t)h);
        head[17] |= 0x20; /* top row first */
    }
    return head;
}

/* A little-endian TIFF directory for one strip of h rows at offset 8. */
static size_t tif_directory(unsigned char *d, int64_t w, int64_t h, int64_t samples,
                            int64_t strip_bytes, int64_t at)
{
    static const int tags[] = {256, 257, 258, 259, 262, 273, 277, 278, 279, 284};
    const int n = (int)(sizeof tags / sizeof tags[0]);
    const int64_t bits_at = at + 2 + 12 * n + 4;
    put16(d, (uint32_t)n);
    for (int i = 0; i < n; i++) {
        unsigned char *e = d + 2 + 12 * i;
        uint32_t type = 4, count = 1, value = 0;
        switch (tags[i]) {
        case 256: value = (uint32_t)w; break;
        case 257: value = (uint32_t)h; break;
        case 258: type = 3; count = (uint32_t)samples; value = 8; break;
        case 259: type = 3; value = 1; break;
        case 262: type = 3; value = samples >= 3 ? 2 : 1; break;
        case 273: value = 8; break;
        case 277: type = 3; value = (uint32_t)samples; break;
        case 278: value = (uint32_t)h; break;
        case 279: value = (uint32_t)strip_bytes; break;
        case 284: type = 3; value = 1; break;
        }
        memset(e, 0, 12);
        put16(e, (uint32_t)tags[i]);
        put16(e + 2, type);
        put32(e + 4, count);
        if (tags[i] == 258 && samples > 2)
            put32(e + 8, (uint32_t)bits_at);
        else if (tags[i] == 258)
            for (int s = 0; s < samples; s++)
                put16(e + 8 + 2 * s, 8);
        else if (type == 3)
            put16(e + 8, value);
        else
            put32(e + 8, value);
    }
    size_t size = 2 + 12 * (size_t)n;
    memset(d + size, 0, 4); /* no next directory */
    size += 4;
    if (samples > 2)
        for (int s = 0; s < samples; s++, size += 2)
            put16(d + size, 8);
    return size;
}

int main(int argc, char **argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: pass_floor bmp|tga|tif|raw IN OUT X Y W H\n");
        return 2;
    }
    const char *format = argv[1];
    int64_t x = atoll(argv[4]), y = atoll(argv[5]), w = atoll(argv[6]), h = atoll(argv[7]);
    int in = open(argv[2], O_RDONLY);
    if (in < 0)
        fail(argv[2]);
    Layout l;
    memset(&l, 0, sizeof l);
    l.planes = 1;
    const int bmp = !strcmp(format, "bmp"), tga = !strcmp(format, "tga");
    const int tif = !strcmp(format, "tif"), raw = !strcmp(format, "raw");
    if (bmp) layout_bmp(in, &l);
    else if (tga) layout_tga(in, &l);
    else if (tif) layout_tif(in, &l);
    else if (raw) layout_raw(in, &l);
    else {
        fprintf(stderr, "unknown format %s\n", format);
        return 2;
    }

    const int64_t bpp = l.bytes_per_pixel;
    const int64_t row = w * bpp;
    const int64_t out_row = bmp ? (row + 3) / 4 * 4 : row;
    const int64_t column = (l.right_to_left ? l.width - x - w : x) * bpp;
    int64_t band = BAND_BYTES / (out_row ? out_row : 1);
    if (band > BAND_ROWS)
        band = BAND_ROWS;
    if (band > h)
        band = h;
    if (band < 1)
        band = 1;
    /* calloc: the BMP row padding stays zero, no row read reaches it. */
    unsigned char *buf = calloc((size_t)band, (size_t)out_row);
    if (!buf)
        fail("calloc");
    /* A run of rows is read with one pread only where the file's row pitch
     * is the band's. */
    const int runs = column == 0 && out_row == l.stride;

    int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        fail(argv[3]);
    if (bmp || tga) {
        unsigned char *head = copied_header(in, &l, bmp, w, h, out_row);
        write_all(out, head, (size_t)l.offset);
        free(head);
    } else if (tif) {
        unsigned char head[8] = {'I', 'I', 42, 0};
        put32(head + 4, (uint32_t)(8 + (row * h + 1) / 2 * 2));
        write_all(out, head, sizeof head);
    }

    for (int p = 0; p < l.planes; p++) {
        for (int64_t i0 = 0; i0 < h; i0 += band) {
            const int64_t n = h - i0 < band ? h - i0 : band;
            for (int64_t k = 0; k < n;) {
                /* Output row i holds picture row y + h - 1 - i in a BMP,
                 * y + i in the others. */
                int64_t yy = bmp ? y + h - 1 - (i0 + k) : y + i0 + k;
                int64_t at = row_at(&l, yy) + p * l.plane_bytes + column;
                int64_t run = 1;
                if (runs)
                    while (k + run < n &&
                           row_at(&l, bmp ? yy - run : yy + run) == row_at(&l, yy) + run * l.stride)
                        run++;
                read_at(in, buf + k * out_row, (size_t)(runs ? run * out_row : row), at);
                k += run;
            }
            write_all(out, buf, (size_t)(n * out_row));
        }
    }
    close(in);

    if (tif) {
        unsigned char d[2 + 12 * 10 + 4 + 2 * 16 + 1] = {0};
        int64_t pixels = row * h;
        size_t pad = (size_t)(pixels & 1);
        size_t size = tif_directory(d + pad, w, h, bpp > 16 ? 16 : bpp, pixels, 8 + pixels + (int64_t)pad);
        write_all(out, d, size + pad);
    } else if (raw) {
        unsigned char t[4];
        put16(t, (uint32_t)w);
        put16(t + 2, (uint32_t)h);
        write_all(out, t, sizeof t);
    }
    if (close(out) != 0)
        fail("close");
    free(buf);
    free(l.strips);
    return 0;
}

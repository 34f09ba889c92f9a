/* The layout of an uncompressed picture, read the way the floor programs
 * need it: pixel offset, row stride, row order, bytes per pixel, the TIFF
 * strip offsets, the raw planes. Nothing is checked.
 */
#define _FILE_OFFSET_BITS 64
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef struct {
    int64_t width, height;
    int64_t bytes_per_pixel;
    int planes;             /* 3 for raw RGB planes, else 1 */
    int64_t plane_bytes;    /* distance between raw planes */
    int64_t offset;         /* first stored row, or the first plane */
    int64_t stride;         /* bytes from one stored row to the next */
    int bottom_up;          /* the first stored row is the picture's last */
    int right_to_left;      /* TGA: columns stored from the right */
    uint64_t *strips;       /* TIFF: offset of every strip, or NULL */
    int64_t rows_per_strip;
    int64_t out_header;     /* bytes before the pixels in the clip's file */
    int64_t out_trailer;    /* bytes after them */
    int out_row_align;      /* BMP rows are padded to 4 bytes */
} Layout;

static void fail(const char *what)
{
    perror(what);
    exit(2);
}

static void read_at(int fd, void *buf, size_t n, int64_t at)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, (char *)buf + got, n - got, (off_t)(at + (int64_t)got));
        if (r < 0)
            fail("pread");
        if (r == 0) { /* past the end: zeros, as a reader gives */
            memset((char *)buf + got, 0, n - got);
            return;
        }
        got += (size_t)r;
    }
}

static uint32_t le16(const unsigned char *p) { return p[0] | (uint32_t)p[1] << 8; }
static uint32_t le32(const unsigned char *p) { return le16(p) | (uint32_t)le16(p + 2) << 16; }
static uint32_t be16(const unsigned char *p) { return (uint32_t)p[0] << 8 | p[1]; }
static uint32_t be32(const unsigned char *p) { return be16(p) << 16 | be16(p + 2); }

static void layout_bmp(int fd, Layout *l)
{
    unsigned char h[54];
    read_at(fd, h, sizeof h, 0);
    int32_t height = (int32_t)le32(h + 22);
    int bits = (int)le16(h + 28);
    l->width = (int32_t)le32(h + 18);
    l->height = height < 0 ? -(int64_t)height : height;
    l->bytes_per_pixel = bits / 8;
    l->offset = le32(h + 10);
    l->stride = (l->width * bits + 31) / 32 * 4;
    l->bottom_up = height > 0;
    l->out_header = l->offset;
    l->out_row_align = 4;
}

static void layout_tga(int fd, Layout *l)
{
    unsigned char h[18];
    read_at(fd, h, sizeof h, 0);
    int64_t map_bytes = h[1] ? (int64_t)le16(h + 5) * ((h[7] + 7) / 8) : 0;
    l->width = le16(h + 12);
    l->height = le16(h + 14);
    l->bytes_per_pixel = (h[16] + 7) / 8;
    l->offset = 18 + h[0] + map_bytes;
    l->stride = l->width * l->bytes_per_pixel;
    l->bottom_up = !(h[17] & 0x20);
    l->right_to_left = (h[17] & 0x10) != 0;
    l->out_header = 18;
}

static void layout_tif(int fd, Layout *l)
{
    unsigned char h[8];
    read_at(fd, h, sizeof h, 0);
    int little = h[0] == 'I';
    uint32_t (*u16)(const unsigned char *) = little ? le16 : be16;
    uint32_t (*u32)(const unsigned char *) = little ? le32 : be32;
    int64_t ifd = u32(h + 4);
    unsigned char cnt[2];
    read_at(fd, cnt, 2, ifd);
    int n = (int)u16(cnt);
    unsigned char *e = malloc((size_t)n * 12);
    if (!e)
        fail("malloc");
    read_at(fd, e, (size_t)n * 12, ifd + 2);
    int64_t samples = 1, strip_count = 0, strip_type = 4, strip_at = 0;
    l->rows_per_strip = 0;
    for (int i = 0; i < n; i++) {
        const unsigned char *t = e + 12 * i;
        int tag = (int)u16(t), type = (int)u16(t + 2);
        uint32_t count = u32(t + 4);
        uint32_t value = type == 3 ? u16(t + 8) : u32(t + 8);
        if (tag == 256) l->width = value;
        else if (tag == 257) l->height = value;
        else if (tag == 277) samples = value;
        else if (tag == 278) l->rows_per_strip = value;
        else if (tag == 273) {
            strip_count = count;
            strip_type = type;
            /* Inline when the list fits the four value bytes. */
            strip_at = count * (type == 3 ? 2 : 4) <= 4 ? ifd + 2 + 12 * i + 8 : u32(t + 8);
        }
    }
    free(e);
    if (l->rows_per_strip <= 0 || l->rows_per_strip > l->height)
        l->rows_per_strip = l->height;
    size_t size = strip_type == 3 ? 2 : 4;
    unsigned char *raw = malloc((size_t)strip_count * size);
    l->strips = malloc((size_t)strip_count * sizeof *l->strips);
    if (!raw || !l->strips)
        fail("malloc");
    read_at(fd, raw, (size_t)strip_count * size, strip_at);
    for (int64_t i = 0; i < strip_count; i++)
        l->strips[i] = size == 2 ? u16(raw + 2 * i) : u32(raw + 4 * i);
    free(raw);
    l->bytes_per_pixel = samples;
    l->stride = l->width * samples;
    l->out_header = 8;
    l->out_trailer = 2 + 12 * 12 + 4 + 16; /* one directory, its counts */
}

static void layout_raw(int fd, Layout *l)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        fail("fstat");
    unsigned char t[4];
    read_at(fd, t, 4, st.st_size - 4);
    l->width = le16(t);
    l->height = le16(t + 2);
    l->plane_bytes = l->width * l->height;
    l->planes = l->plane_bytes && (st.st_size - 4) / l->plane_bytes >= 3 ? 3 : 1;
    l->bytes_per_pixel = 1;
    l->stride = l->width;
    l->out_trailer = 4;
}

/* File offset of the stored row that holds picture row `y`. */
static int64_t row_at(const Layout *l, int64_t y)
{
    int64_t stored = l->bottom_up ? l->height - 1 - y : y;
    if (l->strips)
        return (int64_t)l->strips[stored / l->rows_per_strip] +
               stored % l->rows_per_strip * l->stride;
    return l->offset + stored * l->stride;
}

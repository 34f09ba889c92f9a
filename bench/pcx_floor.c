/* The least a clip of an 8-bit run-length PCX picture can cost: decode the
 * rows in order down to the window's last row (a run may cover columns on
 * both sides of the window, so no row above it can be passed over), keep
 * the window's columns, take the palette from its block at the end, and
 * write the clip as a PCX file.
 *
 *     pcx_floor [-v] IN OUT X Y W H
 *
 * Decoding follows the usual PCX rule: a byte above 192 is a count (minus
 * 192) for the byte after it, any other byte is one pixel, and every row
 * decodes to bytes-per-line bytes with no run carried into the next row.
 * Short runs are one plain store into a padded row buffer, long ones memset.
 * The clip is encoded with runs of up to 63 equal bytes. Nothing is
 * checked. With -v the time of the decode and of the encode and write are
 * printed to standard error.
 */
#define _FILE_OFFSET_BITS 64
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define CHUNK (1 << 18)
#define SLACK 80 /* a run may run past the row end by up to 63 bytes */

static void fail(const char *what)
{
    perror(what);
    exit(2);
}

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static unsigned le16(const unsigned char *p) { return p[0] | (unsigned)p[1] << 8; }

int main(int argc, char **argv)
{
    int verbose = argc > 1 && !strcmp(argv[1], "-v");
    argv += verbose;
    argc -= verbose;
    if (argc != 7) {
        fprintf(stderr, "usage: pcx_floor [-v] IN OUT X Y W H\n");
        return 2;
    }
    const long x = atol(argv[3]), y = atol(argv[4]), w = atol(argv[5]), h = atol(argv[6]);
    double t0 = now_ms();
    int in = open(argv[1], O_RDONLY);
    if (in < 0)
        fail(argv[1]);
    struct stat st;
    if (fstat(in, &st) != 0)
        fail("fstat");
    unsigned char head[128], palette[769];
    if (pread(in, head, sizeof head, 0) != (ssize_t)sizeof head ||
        pread(in, palette, sizeof palette, st.st_size - 769) != (ssize_t)sizeof palette)
        fail("pread");
    const long bpl = le16(head + 66);
    if (lseek(in, 128, SEEK_SET) != 128)
        fail("lseek");

    unsigned char *row = malloc((size_t)bpl + SLACK);
    unsigned char *clip = malloc((size_t)(w * h));
    unsigned char *buf = malloc(CHUNK);
    if (!row || !clip || !buf)
        fail("malloc");

    /* The encoded bytes come a chunk at a time; a code and its value may
     * straddle two chunks, so a refill keeps the unread byte. */
    const unsigned char *p = buf, *end = buf;
    int at_end = 0;
    for (long r = 0; r < y + h && !at_end; r++) {
        long c = 0;
        while (c < bpl) {
            if (end - p < 2) {
                long keep = end - p;
                memmove(buf, p, (size_t)keep);
                ssize_t got = read(in, buf + keep, CHUNK - (size_t)keep);
                if (got < 0)
                    fail("read");
                p = buf;
                end = buf + keep + got;
                if (p == end || (end - p < 2 && *p > 192)) {
                    at_end = 1;
                    break;
                }
            }
            /* A literal is a run of one; either way sixteen bytes are
             * stored, and only a longer run needs more. */
            unsigned b = p[0];
            int run = b > 192;
            long n = run ? (long)b - 192 : 1;
            unsigned char v = run ? p[1] : (unsigned char)b;
            memset(row + c, v, 16);
            if (n > 16)
                memset(row + c + 16, v, (size_t)n - 16);
            p += 1 + run;
            c += n;
        }
        if (r >= y)
            memcpy(clip + (r - y) * w, row + x, (size_t)w);
    }
    close(in);
    double t1 = now_ms();

    /* Encoded rows of the clip, bytes per line rounded up to even. */
    const long out_bpl = (w + 1) & ~1L;
    unsigned char *code = malloc((size_t)(2 * out_bpl * h) + 128 + 769);
    if (!code)
        fail("malloc");
    memset(code, 0, 128);
    code[0] = 10, code[1] = 5, code[2] = 1, code[3] = 8, code[65] = 1;
    code[8] = (unsigned char)(w - 1), code[9] = (unsigned char)((w - 1) >> 8);
    code[10] = (unsigned char)(h - 1), code[11] = (unsigned char)((h - 1) >> 8);
    code[66] = (unsigned char)out_bpl, code[67] = (unsigned char)(out_bpl >> 8);
    unsigned char *q = code + 128;
    for (long r = 0; r < h; r++) {
        const unsigned char *s = clip + r * w;
        long i = 0;
        while (i < w) {
            unsigned char v = s[i];
            long n = 1, most = w - i < 63 ? w - i : 63;
            while (n < most && s[i + n] == v)
                n++;
            if (n > 1 || v >= 192)
                *q++ = (unsigned char)(192 + n);
            *q++ = v;
            i += n;
        }
        if (out_bpl > w)
            *q++ = 0;
    }
    memcpy(q, palette, sizeof palette);
    q += sizeof palette;
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        fail(argv[2]);
    for (unsigned char *o = code; o < q;) {
        ssize_t n = write(out, o, (size_t)(q - o));
        if (n <= 0)
            fail("write");
        o += n;
    }
    if (close(out) != 0)
        fail("close");
    if (verbose)
        fprintf(stderr, "decode %.1f ms, encode and write %.1f ms\n", t1 - t0, now_ms() - t1);
    free(code);
    free(buf);
    free(clip);
    free(row);
    return 0;
}

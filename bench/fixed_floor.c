/* The least a run on a tiny picture can cost: open a 24-bit bottom-up BMP,
 * read its header and the rows of the centred 32 x 32 window (one pread of
 * the header, one of the window's rows, which lie next to each other), and
 * write the 32 x 32 clip as a BMP with one write. Built static, so that no
 * dynamic loading is counted; nothing is checked.
 *
 *     fixed_floor IN OUT
 */
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define SIDE 32
#define ROW (SIDE * 3) /* a multiple of 4: no row padding */
#define HEAD 54

static uint32_t le32(const unsigned char *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    int in = open(argv[1], O_RDONLY);
    if (in < 0)
        return 2;
    unsigned char head[HEAD];
    if (pread(in, head, HEAD, 0) != HEAD)
        return 2;
    const int64_t width = (int32_t)le32(head + 18), height = (int32_t)le32(head + 22);
    const int64_t stride = (width * 3 + 3) / 4 * 4;
    const int64_t x = (width - SIDE) / 2, y = (height - SIDE) / 2;
    /* Bottom-up: the window's last row is stored first. */
    const int64_t first = height - y - SIDE;
    static unsigned char rows[SIDE * 4 * 65536 / 64];
    const int64_t span = (SIDE - 1) * stride + ROW;
    if (span > (int64_t)sizeof rows ||
        pread(in, rows, (size_t)span, (off_t)(le32(head + 10) + first * stride + x * 3)) != span)
        return 2;
    close(in);

    static unsigned char clip[HEAD + SIDE * ROW];
    memcpy(clip, head, HEAD);
    put32(clip + 2, HEAD + SIDE * ROW);
    put32(clip + 10, HEAD);
    put32(clip + 14, 40);
    put32(clip + 18, SIDE);
    put32(clip + 22, SIDE);
    put32(clip + 34, SIDE * ROW);
    for (int i = 0; i < SIDE; i++)
        memcpy(clip + HEAD + i * ROW, rows + i * stride, ROW);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, clip, sizeof clip) != (ssize_t)sizeof clip || close(out) != 0)
        return 2;
    return 0;
}

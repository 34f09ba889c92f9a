/* The least a clip of an uncompressed picture can cost: read the window's
 * bytes and write a file of the clip's size.
 *
 *     region_floor FORMAT IN OUT X Y W H
 *
 * FORMAT is bmp, tga, tif or raw. The header is read only as far as the
 * layout needs (pixel offset, row stride, row order, bytes per pixel, the
 * TIFF strip offsets, the raw planes); nothing is checked. The window's rows
 * are read with one pread each (one for a run of rows when the window spans
 * whole rows that lie next to each other) straight into a buffer of the
 * clip's size, which is then written out after a header-sized block, as a
 * clip saved in the same format would be. No pixel is converted.
 */
#include "floor_layout.h"

int main(int argc, char **argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: region_floor bmp|tga|tif|raw IN OUT X Y W H\n");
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
    if (!strcmp(format, "bmp")) layout_bmp(in, &l);
    else if (!strcmp(format, "tga")) layout_tga(in, &l);
    else if (!strcmp(format, "tif")) layout_tif(in, &l);
    else if (!strcmp(format, "raw")) layout_raw(in, &l);
    else {
        fprintf(stderr, "unknown format %s\n", format);
        return 2;
    }

    const int64_t bpp = l.bytes_per_pixel;
    const int64_t row = w * bpp;
    const int64_t column = (l.right_to_left ? l.width - x - w : x) * bpp;
    const int64_t plane = row * h;
    unsigned char *clip = malloc((size_t)(plane * l.planes));
    if (!clip)
        fail("malloc");

    for (int p = 0; p < l.planes; p++) {
        unsigned char *dst = clip + p * plane;
        /* Rows in the order they are stored, so the reads go forward. */
        for (int64_t i = 0; i < h;) {
            int64_t yy = l.bottom_up ? y + h - 1 - i : y + i;
            int64_t at = row_at(&l, yy) + p * l.plane_bytes + column;
            int64_t run = 1;
            if (row == l.stride)
                while (i + run < h &&
                       row_at(&l, l.bottom_up ? yy - run : yy + run) ==
                           row_at(&l, yy) + run * l.stride)
                    run++;
            read_at(in, dst + i * row, (size_t)(run * row), at);
            i += run;
        }
    }
    close(in);

    int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        fail(argv[3]);
    unsigned char zeros[4096] = {0};
    if (write(out, zeros, (size_t)l.out_header) != l.out_header)
        fail("write");
    int64_t out_row = l.out_row_align ? (row + l.out_row_align - 1) / l.out_row_align * l.out_row_align : row;
    if (out_row == row) {
        for (int64_t done = 0, all = plane * l.planes; done < all;) {
            ssize_t r = write(out, clip + done, (size_t)(all - done));
            if (r <= 0)
                fail("write");
            done += r;
        }
    } else {
        for (int64_t i = 0; i < h; i++)
            if (write(out, clip + i * row, (size_t)row) != row ||
                write(out, zeros, (size_t)(out_row - row)) != out_row - row)
                fail("write");
    }
    if (l.out_trailer && write(out, zeros, (size_t)l.out_trailer) != l.out_trailer)
        fail("write");
    if (close(out) != 0)
        fail("close");
    free(clip);
    free(l.strips);
    return 0;
}

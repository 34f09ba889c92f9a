// Raw planes reader and writers. Sizes are 1 to 65535 each way, the range
// of the trailer; the writers refuse larger images before creating a file.
#include "formats/raw.h"

#include <cstdint>

#include "driver/progress.h"
#include "formats/fileio.h"
#include "image/byteorder.h"

// One procedure for both readers. `too_short` is set when the file cannot
// hold `planes` planes of the size (the case in which fewer planes may fit).
static int raw_read_planes(const char* name, Image* image, int width, int height, int planes,
                           bool* too_short)
{
    *too_short = false;
    FilePtr f(file_open_read(name));
    if (!f)
        return 0;

    // Unless both sizes are positive, both are taken from the trailer, so a call with width 640
    // and height 0 ignores the 640.
    int w = width, h = height;
    if (w <= 0 || h <= 0) {
        if (fseeko(f.get(), -RAW_TRAILER_BYTES, SEEK_END) != 0)
            return 0;
        // The position before the trailer is read equals the number of plane bytes ahead of it.
        const int64_t data_size = (int64_t)ftello(f.get());
        w = (int)read_u16(f.get(), IMG_OK);  // width
        h = (int)read_u16(f.get(), IMG_OK);  // height
        if (w == 0 || h == 0)
            return 0;
        // The product is taken in 64 bits because three planes of 65535 x 65535 need 12884508675
        // bytes. Surplus bytes are accepted.
        if ((int64_t)planes * w * h > data_size) {
            *too_short = true;
            return 0;
        }
        if (!file_seek(f.get(), 0))
            return 0;
    }

    if (!image_alloc(image, w, h, planes == 3 ? IMG_RGB : IMG_GRAY))
        return 0;
    show_progress(999);

    const size_t plane_size = (size_t)w * (size_t)h;
    unsigned char* dest[3] = {image->plane0, image->plane1, image->plane2};
    size_t total = 0;
    // A plane is read only if the ones before it came in full, so a short read ends the loop with
    // total below the sum tested afterwards.
    for (int p = 0; p < planes && total == (size_t)p * plane_size; p++)
        total += fread(dest[p], 1, plane_size, f.get());
    f.reset();

    // With caller-given sizes no length was checked earlier, so this is where a file too small for
    // the planes is found out.
    if (total != (size_t)planes * plane_size) {
        *too_short = true;
        image_free(image);
        show_progress(0);
        return 0;
    }
    image->valid = IMG_OK;
    show_progress(0);
    return IMG_OK;
}

int raw_read_rgb(const char* name, Image* image, int width, int height)
{
    bool too_short;
    return raw_read_planes(name, image, width, height, 3, &too_short);
}

// Also succeeds on a three-plane file, since extra data is no error: the first plane becomes the
// grey image.
int raw_read_gray(const char* name, Image* image, int width, int height)
{
    bool too_short;
    return raw_read_planes(name, image, width, height, 1, &too_short);
}

// Tries colour, then grey. With a 100 x 50 trailer, colour needs 15000 bytes; if only 5000 precede
// the trailer, the second attempt reads them as one plane.
int raw_load(const char* name, Image* image, int width, int height)
{
    bool too_short;
    if (raw_read_planes(name, image, width, height, 3, &too_short))
        return IMG_OK;
    // Failures other than a shortage of bytes, such as a failed open or allocation, end the load
    // here.
    if (!too_short)
        return 0;
    return raw_read_gray(name, image, width, height);
}

static void write_trailer(FILE* f, int width, int height)
{
    write_u16((unsigned)width, f, IMG_OK);   // width
    write_u16((unsigned)height, f, IMG_OK);  // height
}

static bool raw_size_fits(const Image& image)
{
    return image.width > 0 && image.height > 0 && image.width <= RAW_MAX_SIDE &&
           image.height <= RAW_MAX_SIDE;
}

int raw_write_gray(const char* name, Image image)
{
    if (!image.valid || !raw_size_fits(image))
        return 0;
    FilePtr f(file_open_write(name));
    if (!f)
        return 0;
    const size_t plane_size = (size_t)image.width * (size_t)image.height;
    fwrite(image.plane0, 1, plane_size, f.get());
    write_trailer(f.get(), image.width, image.height);
    // Releasing the pointer hands the stream to the closing call, so it is not closed a second
    // time on return.
    return file_close_checked(f.release());
}

int raw_write_rgb(const char* name, Image image)
{
    if (!image.valid || !raw_size_fits(image))
        return 0;
    // The else branch below relies on this test: whatever is not IMG_RGB there has a palette.
    if (image.kind != IMG_RGB && image.kind != IMG_INDEXED)
        return 0;
    FilePtr f(file_open_write(name));
    if (!f)
        return 0;
    const int w = image.width, h = image.height;
    const size_t plane_size = (size_t)w * (size_t)h;

    if (image.kind == IMG_RGB) {
        fwrite(image.plane0, 1, plane_size, f.get());
        fwrite(image.plane1, 1, plane_size, f.get());
        fwrite(image.plane2, 1, plane_size, f.get());
    } else {
        // A palette image is expanded to three planes, one pass per channel.
        BufferPtr row(buffer_alloc((size_t)w));
        if (!row)
            return 0;
        unsigned char* buf = row.get();
        const unsigned char* pal = image.palette;
        // A failed write ends every pass; the checked close reports it.
        bool writing = true;
        for (int c = 0; writing && c < 3; c++) {
            for (int r = 0; writing && r < h; r++) {
                show_progress(progress_percent(r, h) / 3);
                const unsigned char* idx = image.plane0 + (size_t)r * w;
                // Palette entries are interleaved triples: index 5 in pass 1 takes pal[16], the
                // second channel of that entry.
                for (int x = 0; x < w; x++)
                    buf[x] = pal[3 * idx[x] + c];
                // The row buffer is reused, so each row must be written before the next is
                // expanded.
                writing = fwrite(buf, 1, (size_t)w, f.get()) == (size_t)w;
            }
        }
        show_progress(0);
    }
    write_trailer(f.get(), w, h);
    return file_close_checked(f.release());
}

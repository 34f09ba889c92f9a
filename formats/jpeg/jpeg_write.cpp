// JPEG writer through libjpeg. IMG_GRAY is written as a one-component
// greyscale file; IMG_RGB, and IMG_INDEXED through its palette, as
// three-component colour files. Everything but the quality (0 to 100,
// baseline tables) is the library's default for the input colour space,
// except that from JPEG_FULL_CHROMA_QUALITY up colour is written with
// chroma at full resolution (4:4:4, every component sampled 1x1); markers
// kept from a JPEG input follow the JFIF header as they were.
// Images wider or taller than the library can encode, a quality outside
// 0 to 100 and an image without pixels are refused before anything is
// written; a fatal library error, a failed write among them, answers 0.
#include "formats/jpeg/jpeg.h"

#include <cstdlib>
#include <new>

#include "formats/jpeg/jpeg_trap.h"
#include "image/buffer.h"
#include "image/fileio.h"
#include "image/progress.h"
#include "image/reason.h"
#include "image/rows.h"

constexpr int JPEG_MAX_QUALITY = 100;
// From this quality up, halving the chroma would cost more detail than the
// quality asks to keep, as in the common encoders.
constexpr int JPEG_FULL_CHROMA_QUALITY = 90;
constexpr int JPEG_ROW_ALIGN = 4;
// The most rows of an iMCU row: DCTSIZE rows of the tallest sampling.
constexpr int JPEG_GROUP_LIMIT = DCTSIZE * MAX_SAMP_FACTOR;

// One encode, from jpg_sink_open to jpg_sink_close: the codec object, the
// trap its library calls run under, and the rows handed to it at once.
struct JpegWriter {
    JpegErrorTrap trap;
    jpeg_compress_struct codec;
    FILE* file;
    Image shape;  // size, kind and palette of the picture; no planes
    int given;    // rows handed to the library so far
    // Rows of an iMCU row. The library compresses, and so writes, only when
    // the last row of one arrives (or the picture's last row), so the rows
    // of one call end at such a row at most: a write that fails then stops
    // the encode with the progress shown up to the very row where handing
    // over one row at a time would stop it.
    int group;
    // The interleaved rows of one call (colour only: grey rows are handed
    // over from the plane), `stride` bytes apart.
    unsigned char* rows;
    size_t stride;
    JSAMPROW pointers[JPEG_GROUP_LIMIT];
    // An earlier call failed: after a long jump the codec's state is
    // unusable, so nothing but its destruction calls the library again.
    bool stopped;
};

// Everything up to the first row, from creating the codec object to the
// markers, run with the trap armed.
static int jpg_sink_start(JpegWriter* writer, int quality, const JpegMarkers* markers)
{
    jpeg_compress_struct* const codec = &writer->codec;
    const Image& shape = writer->shape;
    jpeg_create_compress(codec);
    jpeg_stdio_dest(codec, writer->file);

    const bool gray = shape.kind == IMG_GRAY;
    codec->image_width = (JDIMENSION)shape.width;
    codec->image_height = (JDIMENSION)shape.height;
    codec->input_components = gray ? JPEG_GRAY_COMPONENTS : JPEG_COLOR_COMPONENTS;
    codec->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(codec);
    jpeg_set_quality(codec, quality, TRUE);
    // The defaults sample luma 2x2 over 1x1 chroma (4:2:0).
    if (quality >= JPEG_FULL_CHROMA_QUALITY)
        for (int k = 0; k < codec->num_components; k++)
            codec->comp_info[k].h_samp_factor = codec->comp_info[k].v_samp_factor = 1;

    // The sampling is final from here on.
    int factor = 1;
    for (int k = 0; k < codec->num_components; k++)
        if (codec->comp_info[k].v_samp_factor > factor)
            factor = codec->comp_info[k].v_samp_factor;
    writer->group = DCTSIZE * factor;
    if (!gray) {
        const int rows = writer->group < shape.height ? writer->group : shape.height;
        writer->stride =
            (size_t)size_round_up(size_product(JPEG_COLOR_COMPONENTS, shape.width), JPEG_ROW_ALIGN);
        writer->rows = buffer_alloc(writer->stride * (size_t)rows);
        if (!writer->rows)
            return 0;
    }

    jpeg_start_compress(codec, TRUE);
    for (int k = 0; markers && k < markers->count; k++) {
        const JpegMarker& m = markers->list[k];
        jpeg_write_marker(codec, m.code, m.data, m.length);
    }
    return IMG_OK;
}

// Hands the band's rows to the library, as many in one call as reach the
// end of an iMCU row, run with the trap armed. Colour and palette rows are
// interleaved first, the palette the picture's.
static int jpg_sink_write(JpegWriter* writer, const Image& band)
{
    const int height = writer->shape.height;
    Image source = band;
    source.palette = writer->shape.palette;
    for (int k = 0; k < band.height;) {
        const int at = writer->given;
        int count = writer->group - at % writer->group;
        if (count > band.height - k)
            count = band.height - k;
        for (int j = 0; j < count; j++) {
            show_progress(progress_percent(at + j, height));
            if (writer->rows) {
                writer->pointers[j] = writer->rows + (size_t)j * writer->stride;
                row_interleave3(source, k + j, PIXEL_RGB, writer->pointers[j]);
            } else {
                writer->pointers[j] = band.plane0 + (size_t)(k + j) * (size_t)band.width;
            }
        }
        if (jpeg_write_scanlines(&writer->codec, writer->pointers, (JDIMENSION)count) !=
            (JDIMENSION)count)
            return 0;
        writer->given += count;
        k += count;
    }
    return IMG_OK;
}

// Writes the end of the data and flushes, run with the trap armed; a short
// or failed write of the library's destination fires the trap.
static int jpg_sink_finish(JpegWriter* writer)
{
    jpeg_finish_compress(&writer->codec);
    return file_flush_checked(writer->file);
}

// The stream is the caller's: left open whatever the library did.
static void jpg_sink_release(JpegWriter* writer)
{
    jpeg_destroy_compress(&writer->codec);
    free(writer->rows);
    delete writer;
}

bool jpg_write_accepts(Image image)
{
    if (!image_sides_fit(image, JPEG_MAX_SIDE, JPEG_MAX_SIDE))
        return reason_fail(REASON_JPEG_TOO_LARGE, reason_pair(image.width, image.height));
    return true;
}

int jpg_sink_open(FILE* file, Image shape, int quality, const JpegMarkers* markers,
                  JpegWriter** out)
{
    *out = nullptr;
    const bool known = shape.kind == IMG_RGB || shape.kind == IMG_GRAY ||
                       (shape.kind == IMG_INDEXED && shape.palette);
    if (!known || quality < 0 || quality > JPEG_MAX_QUALITY || !jpg_write_accepts(shape))
        return 0;
    // Value-initialised, so that destroying the codec is safe however early
    // the trap fires. The trap is this encode's own.
    JpegWriter* const writer = new (std::nothrow) JpegWriter();
    if (!writer)
        return reason_fail(REASON_NO_MEMORY, sizeof(JpegWriter));
    writer->file = file;
    writer->shape = shape;
    writer->shape.plane0 = writer->shape.plane1 = writer->shape.plane2 = nullptr;
    writer->codec.err = jpg_trap_reset(&writer->trap);
    volatile int ok = 0;
    if (setjmp(writer->trap.jump) == 0)
        ok = jpg_sink_start(writer, quality, markers);
    if (!ok) {
        jpg_sink_release(writer);
        return 0;
    }
    *out = writer;
    return IMG_OK;
}

int jpg_sink_rows(JpegWriter* writer, Image band)
{
    if (!writer || writer->stopped)
        return 0;
    const Image& shape = writer->shape;
    if (band.kind != shape.kind || band.width != shape.width || band.height < 1 ||
        band.height > shape.height - writer->given) {
        writer->stopped = true;
        return 0;
    }
    volatile int ok = 0;
    if (setjmp(writer->trap.jump) == 0)
        ok = jpg_sink_write(writer, band);
    if (!ok)
        writer->stopped = true;
    return ok;
}

int jpg_sink_close(JpegWriter* writer, int ok)
{
    if (!writer)
        return 0;
    volatile int done = 0;
    // A picture not given whole is abandoned: the stream keeps what the
    // library wrote of it.
    if (ok && !writer->stopped && writer->given == writer->shape.height) {
        if (setjmp(writer->trap.jump) == 0)
            done = jpg_sink_finish(writer);
    }
    jpg_sink_release(writer);
    return done;
}

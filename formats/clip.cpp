#include "formats/clip.h"

#include "formats/format.h"
#include "image/buffer.h"
#include "save/safe_save.h"

// Whether the clip must be held whole: the writer takes no bands, or
// needs an order the output cannot give it, or the reader may fail after
// some rows reached an output that shows them as they come.
static bool clip_needs_hold(FileFormat in, FileFormat out, const char* name)
{
    if (!save_rows_taken(out) || !load_rows_any_order(in))
        return true;
    if (!safe_save_direct(name))
        return false;
    // A raw file cut while it is read fails; its planes need offsets.
    return in == FORMAT_RAW || out == FORMAT_RAW;
}

int clip_prepare(const ImageReader& reader, ImageWindow window, const char* name, Clip* clip)
{
    *clip = Clip{};
    clip->window = window;
    clip->format = format_of(name);
    clip->held = clip_needs_hold(reader.format, clip->format, name);
    const int rows =
        clip->held ? window.height : image_band_rows(window.width, window.height, reader.info.kind);
    return image_alloc(&clip->band, window.width, rows, reader.info.kind);
}

void clip_free(Clip* clip)
{
    image_free(&clip->band);
}

// The whole clip read, then written, with the writer's progress recorded
// as a streamed clip's is.
static ClipOutcome clip_run_held(ImageReader* reader, Clip* clip, const char* name,
                                 const JpegMarkers* markers, int* ends_early,
                                 ProgressRecord* writer_progress)
{
    if (!load_read_window(reader, &clip->band, clip->window, ends_early))
        return CLIP_LOAD_FAILED;
    progress_record_begin(writer_progress);
    const int saved = save_image(name, clip->band, markers);
    progress_record_end();
    return saved ? CLIP_SAVED : CLIP_SAVE_FAILED;
}

// Bytes written between two starts of the disk's write-back.
constexpr int64_t CLIP_WRITE_BACK_BYTES = (int64_t)8 << 20;

namespace {

// The writer's side of a streamed clip: live until a step of it fails.
struct ClipOutput {
    SafeSave save;
    FILE* file = nullptr;
    ImageWriter writer{};
    bool open = false;  // the writer has begun the file
    bool ok = false;    // every step so far succeeded
};

}  // namespace

static void clip_output_begin(ClipOutput* out, FileFormat format, const char* name, Image shape)
{
    if (!save_accepts(format, shape))
        return;
    out->file = safe_save_begin(name, &out->save);
    if (!out->file)
        return;
    out->open = save_rows_open(format, out->file, shape, &out->writer) != 0;
    out->ok = out->open;
}

static int clip_output_end(ClipOutput* out, int ok)
{
    int written = 0;
    if (out->open)
        written = save_rows_close(&out->writer, ok && out->ok);
    if (!out->file)
        return 0;
    return safe_save_end(&out->save, out->file, ok && written);
}

ClipOutcome clip_run(ImageReader* reader, Clip* clip, const char* name, const JpegMarkers* markers,
                     int* ends_early, ProgressRecord* writer_progress)
{
    *ends_early = 0;
    if (clip->held)
        return clip_run_held(reader, clip, name, markers, ends_early, writer_progress);

    const ImageWindow& window = clip->window;
    Image band = clip->band;
    band.valid = IMG_OK;
    if (!load_rows_begin(reader, window, band.palette))
        return CLIP_LOAD_FAILED;
    Image shape = band;
    shape.height = window.height;
    shape.plane0 = shape.plane1 = shape.plane2 = nullptr;

    // The output is ready before the first row is read; a writer that
    // refuses the picture, or an output that cannot be had, leaves the
    // read to go on alone, so that it shows what it would have.
    ClipOutput out;
    progress_record_begin(writer_progress);
    clip_output_begin(&out, clip->format, name, shape);
    progress_record_end();

    // A writer that takes bands bottom up gets them so from a reader that
    // gives any order; every other pair goes top down, a writer placing
    // the bands where they belong in its file.
    const bool bottom_up = save_rows_order(clip->format) == ROWS_BOTTOM_UP &&
                           load_rows_any_order(reader->format);
    const int step = clip->band.height;
    const int64_t band_bytes = size_product(clip->band.width, step, clip->band.kind == IMG_RGB ? 3 : 1);
    int64_t unsynced = 0;
    bool read = true;
    for (int done = 0; read && done < window.height; done += step) {
        const int rows = window.height - done < step ? window.height - done : step;
        const int first = bottom_up ? window.height - done - rows : done;
        band.height = rows;
        read = load_rows(reader, first, band) != 0;
        if (read && out.ok) {
            progress_record_begin(writer_progress);
            out.ok = save_rows(&out.writer, first, band) != 0;
            progress_record_end();
            // The disk starts on the file while the rest is read.
            unsynced += band_bytes;
            if (unsynced >= CLIP_WRITE_BACK_BYTES) {
                safe_save_write_back(&out.save);
                unsynced = 0;
            }
        }
    }
    const bool loaded = load_rows_end(reader, ends_early) != 0 && read;
    progress_record_begin(writer_progress);
    const int saved = clip_output_end(&out, loaded);
    progress_record_end();
    if (!loaded)
        return CLIP_LOAD_FAILED;
    return saved ? CLIP_SAVED : CLIP_SAVE_FAILED;
}

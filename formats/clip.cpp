#include "formats/clip.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "formats/format.h"
#include "image/buffer.h"
#include "save/safe_save.h"

// Whether the clip must be held whole: the writer needs the colours of the
// whole clip first from a reader that gives each row once; or the output
// shows rows as they come and cannot take them out of order (BMP from a
// reader that goes top down, raw planes), or would show a picture begun
// and then given up by a reader that can fail part way (JPEG, raw).
static bool clip_needs_hold(FileFormat in, FileFormat out, int kind, const SaveTarget& target)
{
    if (save_rows_counted(out, kind) && !load_rows_any_order(in))
        return true;
    if (!target.direct)
        return false;
    return in == FORMAT_JPEG || in == FORMAT_RAW || out == FORMAT_RAW ||
           (out == FORMAT_BMP && !load_rows_any_order(in));
}

// The pairs whose reader or writer computes (decoding, encoding), so that
// one can run while the other waits on its work.
static bool clip_relays(FileFormat in, FileFormat out)
{
    return in == FORMAT_JPEG || out == FORMAT_JPEG || in == FORMAT_PCX || out == FORMAT_PCX;
}

int clip_prepare(const ImageReader& reader, ImageWindow window, const char* name, Clip* clip)
{
    *clip = Clip{};
    clip->window = window;
    clip->format = format_of(name);
    // Not found, the record stays empty and the save fails at its start.
    (void)save_target_find(name, &clip->target);
    const int kind = reader.info.kind;
    clip->held = clip_needs_hold(reader.format, clip->format, kind, clip->target);
    // The colour counts of a picture reduced to a palette are 32 bits a
    // colour: such a clip keeps to what a picture in memory may hold.
    if (save_rows_counted(clip->format, kind)) {
        if (!image_size_fits(window.width, window.height, kind))
            return 0;
        if (!clip->held) {
            clip->counts = static_cast<QuantizeCounts*>(calloc(1, sizeof(QuantizeCounts)));
            if (!clip->counts)
                return 0;
        }
    }
    const int rows =
        clip->held ? window.height : image_band_rows(window.width, window.height, reader.info.kind);
    if (!image_alloc(&clip->band, window.width, rows, reader.info.kind))
        return 0;
    // A second band lets the writer run beside the reader, where both
    // have work enough to gain from it; without one they take turns.
    if (!clip->held && clip_relays(reader.format, clip->format) && window.height > rows)
        image_alloc(&clip->spare, window.width, rows, reader.info.kind);
    return IMG_OK;
}

void clip_free(Clip* clip)
{
    save_target_free(&clip->target);
    free(clip->counts);
    clip->counts = nullptr;
    image_free(&clip->spare);
    image_free(&clip->band);
}

// The whole clip read, then written, with the writer's progress recorded
// as a streamed clip's is.
static ClipOutcome clip_run_held(ImageReader* reader, Clip* clip, const JpegMarkers* markers,
                                 int* ends_early, ProgressRecord* writer_progress)
{
    if (!load_read_window(reader, &clip->band, clip->window, ends_early))
        return CLIP_LOAD_FAILED;
    progress_record_begin(writer_progress);
    const int saved = save_image_as(clip->format, &clip->target, clip->band, markers);
    progress_record_end();
    return saved ? CLIP_SAVED : CLIP_SAVE_FAILED;
}

// Bytes written between two starts of the disk's write-back, for a save
// that replaces a file and so ends with a sync.
constexpr int64_t CLIP_WRITE_BACK_BYTES = (int64_t)8 << 20;

namespace {

// The writer's side of a streamed clip: live until a step of it fails.
struct ClipOutput {
    SafeSave save;
    FILE* file = nullptr;
    ImageWriter writer{};
    bool open = false;  // the writer has begun the file
    bool ok = false;    // every step so far succeeded
    int64_t unsynced = 0;  // bytes of bands written since the last write-back began
};

}  // namespace

// The output, ready before the first row is read: nothing when the writer
// refuses the picture or the output cannot be had.
static void clip_output_prepare(ClipOutput* out, FileFormat format, SaveTarget* target,
                                Image shape)
{
    if (save_accepts(format, shape))
        out->file = safe_save_begin(target, &out->save);
}

// The writer begins its file: its header, and for a writer that reduces
// colours the palette, from the counts.
static void clip_output_open(ClipOutput* out, FileFormat format, Image shape,
                             const JpegMarkers* markers, const QuantizeCounts* counts)
{
    if (!out->file)
        return;
    out->open = save_rows_open(format, out->file, shape, markers, counts, &out->writer) != 0;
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

// Writes one band, recording the writer's progress, and starts the disk's
// write-back now and then. A writer that has failed takes no more bands.
static void clip_output_band(ClipOutput* out, int first, Image band, ProgressRecord* progress)
{
    if (!out->ok)
        return;
    progress_record_begin(progress);
    out->ok = save_rows(&out->writer, first, band) != 0;
    progress_record_end();
    out->unsynced += size_product(band.width, band.height, band.kind == IMG_RGB ? 3 : 1);
    if (out->save.target.exists && out->unsynced >= CLIP_WRITE_BACK_BYTES) {
        safe_save_write_back(&out->save);
        out->unsynced = 0;
    }
}

namespace {

// The writer in a thread of its own, a band behind the reader: the reader
// fills one band while the writer encodes the other. Each side's codec
// has its own state and error trap; the writer's progress is recorded.
struct ClipRelay {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    pthread_t thread{};
    Image bands[2]{};
    int first[2]{};
    bool full[2]{};
    bool over = false;  // the reader has handed over its last band
    ClipOutput* out = nullptr;
    ProgressRecord* progress = nullptr;
};

}  // namespace

static void* clip_relay_main(void* arg)
{
    ClipRelay* relay = static_cast<ClipRelay*>(arg);
    for (int k = 0;; k ^= 1) {
        pthread_mutex_lock(&relay->lock);
        while (!relay->full[k] && !relay->over)
            pthread_cond_wait(&relay->changed, &relay->lock);
        const bool full = relay->full[k];
        pthread_mutex_unlock(&relay->lock);
        if (!full)
            return nullptr;
        clip_output_band(relay->out, relay->first[k], relay->bands[k], relay->progress);
        pthread_mutex_lock(&relay->lock);
        relay->full[k] = false;
        pthread_cond_broadcast(&relay->changed);
        pthread_mutex_unlock(&relay->lock);
    }
}

// The band the reader may fill next, once the writer is done with it.
static Image* clip_relay_take(ClipRelay* relay, int k)
{
    pthread_mutex_lock(&relay->lock);
    while (relay->full[k])
        pthread_cond_wait(&relay->changed, &relay->lock);
    pthread_mutex_unlock(&relay->lock);
    return &relay->bands[k];
}

static void clip_relay_give(ClipRelay* relay, int k, int first)
{
    pthread_mutex_lock(&relay->lock);
    relay->first[k] = first;
    relay->full[k] = true;
    pthread_cond_broadcast(&relay->changed);
    pthread_mutex_unlock(&relay->lock);
}

// Waits for the writer to take the bands handed over and stop.
static void clip_relay_join(ClipRelay* relay)
{
    pthread_mutex_lock(&relay->lock);
    relay->over = true;
    pthread_cond_broadcast(&relay->changed);
    pthread_mutex_unlock(&relay->lock);
    pthread_join(relay->thread, nullptr);
}

ClipOutcome clip_run(ImageReader* reader, Clip* clip, const JpegMarkers* markers, int* ends_early,
                     ProgressRecord* writer_progress)
{
    *ends_early = 0;
    if (clip->held)
        return clip_run_held(reader, clip, markers, ends_early, writer_progress);

    const ImageWindow& window = clip->window;
    if (!load_rows_begin(reader, window, clip->band.palette))
        return CLIP_LOAD_FAILED;
    if (clip->spare.palette)
        memcpy(clip->spare.palette, clip->band.palette, IMG_PALETTE_BYTES);
    Image shape = clip->band;
    shape.height = window.height;
    shape.plane0 = shape.plane1 = shape.plane2 = nullptr;

    // The output is ready before the first row is read; a writer that
    // refuses the picture, or an output that cannot be had, leaves the
    // read to go on alone, so that it shows what it would have.
    ClipOutput out;
    clip_output_prepare(&out, clip->format, &clip->target, shape);

    // A writer that reduces colours to a palette needs them all counted
    // first: a silent pass over the window, which is read again after.
    bool read = true;
    if (clip->counts) {
        Image band = clip->band;
        band.valid = IMG_OK;
        for (int done = 0; read && done < window.height; done += clip->band.height) {
            band.height = window.height - done < clip->band.height ? window.height - done
                                                                   : clip->band.height;
            read = load_rows(reader, done, band) != 0;
            if (read)
                quantize_count(clip->counts, band);
        }
    }
    progress_record_begin(writer_progress);
    if (read)
        clip_output_open(&out, clip->format, shape, markers, clip->counts);
    progress_record_end();

    // With a second band, the writer runs beside the reader.
    ClipRelay relay;
    relay.bands[0] = clip->band;
    relay.bands[1] = clip->spare;
    relay.out = &out;
    relay.progress = writer_progress;
    bool relayed = out.ok && clip->spare.allocated &&
                   pthread_create(&relay.thread, nullptr, clip_relay_main, &relay) == 0;

    // A writer that takes bands bottom up gets them so from a reader that
    // gives any order; every other pair goes top down, a writer placing
    // the bands where they belong in its file.
    const bool bottom_up = save_rows_order(clip->format) == ROWS_BOTTOM_UP &&
                           load_rows_any_order(reader->format);
    const int step = clip->band.height;
    for (int done = 0, k = 0; read && done < window.height; done += step, k ^= (int)relayed) {
        const int rows = window.height - done < step ? window.height - done : step;
        const int first = bottom_up ? window.height - done - rows : done;
        Image* band = relayed ? clip_relay_take(&relay, k) : &relay.bands[0];
        band->height = rows;
        band->valid = IMG_OK;
        read = load_rows(reader, first, *band) != 0;
        if (!read)
            break;
        if (relayed)
            clip_relay_give(&relay, k, first);
        else
            clip_output_band(&out, first, *band, writer_progress);
    }
    if (relayed)
        clip_relay_join(&relay);
    const bool loaded = load_rows_end(reader, ends_early) != 0 && read;
    progress_record_begin(writer_progress);
    const int saved = clip_output_end(&out, loaded);
    progress_record_end();
    if (!loaded)
        return CLIP_LOAD_FAILED;
    return saved ? CLIP_SAVED : CLIP_SAVE_FAILED;
}

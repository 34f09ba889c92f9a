#include "driver/clip.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "image/buffer.h"
#include "quantize/quantize.h"
#include "save/safe_save.h"

void clip_output_find(const char* name, ClipOutput* output)
{
    *output = ClipOutput{};
    output->name = name;
    output->codec = format_of(name);
    output->quality = JPEG_SAVE_QUALITY;
    const Reason aside = reason_take();
    save_target_find(name, &output->target);
    output->unfound = reason_take();
    reason_keep(aside);
}

void clip_output_free(ClipOutput* output)
{
    save_target_free(&output->target);
}

// A missing pixel is a zero byte: black in RGB and grey, palette entry 0
// (whatever colour the file gives it) in a palette picture.
void clip_warn_ends_early(const char* name, int kind)
{
    if (kind == IMG_INDEXED)
        fprintf(stderr,
                "Warning: '%s' ends early; the pixels it lacks take the colour of palette "
                "entry 0\n",
                name);
    else
        fprintf(stderr, "Warning: '%s' ends early; the pixels it lacks are black\n", name);
}

// Whether the clip must be held whole: the writer needs the colours of the
// whole clip first from a reader that gives each row once; or the output
// shows rows as they come and the writer cannot take them in the reader's
// order, or would show a picture begun and then given up by a reader that
// can fail part way. A reader that gives rows in any order, as often as
// asked, serves a writer of planes by reading the window once per plane,
// and one that takes bands bottom up from the bottom band up.
static bool clip_needs_hold(const Codec* in, const ClipOutput& out, int kind)
{
    const Codec* const writer = out.codec;
    if (save_rows_counted(writer, kind) && !in->rows_any_order)
        return true;
    // An output written directly cannot seek, and sees every byte as it is
    // written.
    if (!out.target.direct)
        return false;
    return in->reads_fail_late || (writer->rows_written != ROWS_TOP_DOWN && !in->rows_any_order);
}

int clip_prepare(const ImageReader& reader, ImageWindow window, const ClipOutput& output,
                 Clip* clip, int band_rows)
{
    *clip = Clip{};
    clip->window = window;
    const int kind = reader.info.kind;
    Image shape{};
    shape.kind = kind;
    shape.width = window.width;
    shape.height = window.height;
    if (!output.codec->accepts(shape)) {
        clip->refused = true;
        return IMG_OK;
    }
    clip->held = clip_needs_hold(reader.codec, output, kind);
    // The colour counts of a picture reduced to a palette are 32 bits a
    // colour: such a clip keeps to what a picture in memory may hold.
    if (save_rows_counted(output.codec, kind)) {
        if (!image_size_fits(window.width, window.height, kind))
            return 0;
        clip->counts = static_cast<QuantizeCounts*>(calloc(1, sizeof(QuantizeCounts)));
        if (!clip->counts)
            return reason_fail(REASON_NO_MEMORY, sizeof(QuantizeCounts));
    }
    int rows = band_rows > 0 ? band_rows : image_band_rows(window.width, window.height, kind);
    if (clip->held || rows > window.height)
        rows = window.height;
    if (!image_alloc(&clip->band, window.width, rows, kind))
        return 0;
    // A second band lets the writer run beside the reader, where either
    // side has work enough to gain from it; without one they take turns,
    // and no memory for it is no failure.
    const bool computes = reader.codec->computes || reader.info.decodes || output.codec->computes;
    if (!clip->held && computes && window.height > rows) {
        const Reason aside = reason_take();
        image_alloc(&clip->spare, window.width, rows, kind);
        reason_clear();
        reason_keep(aside);
    }
    return IMG_OK;
}

void clip_free(Clip* clip)
{
    free(clip->counts);
    clip->counts = nullptr;
    image_free(&clip->spare);
    image_free(&clip->band);
}

// Bytes written between two starts of the disk's write-back, for a save
// that replaces a file and so ends with a sync.
constexpr int64_t CLIP_WRITE_BACK_BYTES = (int64_t)8 << 20;

namespace {

// The writer's side of a clip: live until a step of it fails.
struct ClipWrite {
    SafeSave save;
    FILE* file = nullptr;
    ImageWriter writer{};
    bool open = false;     // the writer has begun the file
    bool ok = false;       // every step so far succeeded
    int64_t unsynced = 0;  // bytes of bands written since the last write-back began
    Reason reason{};       // why a step failed
};

}  // namespace

// Each step of the writer's runs with the thread's reason set aside, so
// that the reader's and the writer's stay apart whichever thread each
// runs in: what the step records is the writer's, and the record is as it
// was after it.
static Reason clip_write_aside()
{
    return reason_take();
}

static void clip_write_keep(ClipWrite* w, Reason aside)
{
    const Reason step = reason_take();
    if (w->reason.code == REASON_NONE)
        w->reason = step;
    reason_keep(aside);
}

// The save begun: nothing when the writer refuses the picture or the
// output cannot be had. An output that is a descriptor on the input's own
// file (opened for reading and writing, or to append) cannot be had
// either: the clip would be written into the picture being read.
static void clip_write_prepare(ClipWrite* w, ClipOutput* output, Image shape,
                               const ImageReader& reader)
{
    const Reason aside = clip_write_aside();
    if (save_target_is_open_on(output->target, fileno(reader.file))) {
        reason_fail(REASON_DESCRIPTOR_ON_INPUT, output->target.descriptor);
    } else if (output->codec->accepts(shape)) {
        w->file = safe_save_begin(&output->target, &w->save);
        if (!w->file)
            reason_keep(output->unfound);
    }
    clip_write_keep(w, aside);
}

// The writer begins its file: its header, and for a writer that reduces
// colours the palette, from the counts.
static void clip_write_open(ClipWrite* w, const ClipOutput& output, Image shape,
                            const JpegMarkers* markers, const QuantizeCounts* counts,
                            bool planes_in_turn)
{
    if (!w->file)
        return;
    const WriteOptions options = {markers, counts, output.quality, planes_in_turn};
    const Reason aside = clip_write_aside();
    w->open = save_rows_open(output.codec, w->file, shape, options, &w->writer) != 0;
    clip_write_keep(w, aside);
    w->ok = w->open;
}

static int clip_write_end(ClipWrite* w, int ok)
{
    const Reason aside = clip_write_aside();
    int written = 0;
    if (w->open)
        written = save_rows_close(&w->writer, ok && w->ok);
    const int saved = w->file && safe_save_end(&w->save, w->file, ok && written) ? IMG_OK : 0;
    clip_write_keep(w, aside);
    return saved;
}

// Writes one band, its progress recorded into `progress` or, when that is
// null, shown, and starts the disk's write-back now and then. A writer that
// has failed takes no more bands.
static void clip_write_band(ClipWrite* w, int first, Image band, ProgressRecord* progress)
{
    if (!w->ok)
        return;
    progress_record_begin(progress);
    const Reason aside = clip_write_aside();
    w->ok = save_rows(&w->writer, first, band) != 0;
    clip_write_keep(w, aside);
    progress_record_end();
    w->unsynced += size_product(band.width, band.height, band.kind == IMG_RGB ? 3 : 1);
    if (w->save.target.exists && w->unsynced >= CLIP_WRITE_BACK_BYTES) {
        safe_save_write_back(&w->save);
        w->unsynced = 0;
    }
}

namespace {

// The writer in a thread of its own, a band behind the reader: the reader
// fills one band while the writer encodes the other. Each side's codec
// has its own state and error trap. Only the reader's thread writes to
// standard output: the writer's progress is recorded, a band's values
// handed over once the band is written, and shown by the reader's thread.
struct ClipRelay {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    pthread_t thread{};
    Image bands[2]{};
    int first[2]{};
    bool full[2]{};
    bool over = false;     // the reader has handed over its last band
    bool stopped = false;  // the writer has taken every band handed over
    ClipWrite* out = nullptr;
    ProgressRecord* progress = nullptr;  // the writer's values handed over, not yet shown
};

}  // namespace

static void* clip_relay_main(void* arg)
{
    ClipRelay* relay = static_cast<ClipRelay*>(arg);
    ProgressRecord band_progress{};
    for (int k = 0;; k ^= 1) {
        pthread_mutex_lock(&relay->lock);
        while (!relay->full[k] && !relay->over)
            pthread_cond_wait(&relay->changed, &relay->lock);
        if (!relay->full[k]) {
            relay->stopped = true;
            pthread_cond_broadcast(&relay->changed);
            pthread_mutex_unlock(&relay->lock);
            break;
        }
        pthread_mutex_unlock(&relay->lock);
        clip_write_band(relay->out, relay->first[k], relay->bands[k], &band_progress);
        pthread_mutex_lock(&relay->lock);
        relay->full[k] = false;
        progress_record_move(relay->progress, &band_progress);
        pthread_cond_broadcast(&relay->changed);
        pthread_mutex_unlock(&relay->lock);
    }
    progress_record_free(&band_progress);
    return nullptr;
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

// Waits for the writer to take the bands handed over and stop. With
// `show`, shows the writer's progress meanwhile: what it has handed over,
// then each band's values as that band is written.
static void clip_relay_join(ClipRelay* relay, bool show)
{
    ProgressRecord taken{};
    pthread_mutex_lock(&relay->lock);
    relay->over = true;
    pthread_cond_broadcast(&relay->changed);
    while (show) {
        while (relay->progress->count == 0 && !relay->stopped)
            pthread_cond_wait(&relay->changed, &relay->lock);
        if (relay->progress->count == 0)
            break;
        progress_record_move(&taken, relay->progress);
        pthread_mutex_unlock(&relay->lock);
        progress_replay(&taken);
        pthread_mutex_lock(&relay->lock);
    }
    pthread_mutex_unlock(&relay->lock);
    pthread_join(relay->thread, nullptr);
    progress_record_free(&taken);
}

static void clip_relay_free(ClipRelay* relay)
{
    pthread_cond_destroy(&relay->changed);
    pthread_mutex_destroy(&relay->lock);
}

// The first row of the `done`-th rows of a window of `height` rows, taken
// in `rows`-row bands from the bottom band up or from the top band down.
static int clip_band_first(bool bottom_up, int height, int done, int rows)
{
    return bottom_up ? height - done - rows : done;
}

// The whole clip, read: written a band at a time in the writer's order,
// or at once to a writer of planes, which takes a band of the whole
// picture on any stream. The writer's progress is shown as it goes.
static void clip_write_held(ClipWrite* w, const ClipOutput& output, Image clip)
{
    const Codec* const writer = output.codec;
    const int step = writer->rows_written == ROWS_PLANES
                         ? clip.height
                         : image_band_rows(clip.width, clip.height, clip.kind);
    const bool bottom_up = writer->rows_written == ROWS_BOTTOM_UP;
    for (int done = 0; w->ok && done < clip.height; done += step) {
        const int rows = clip.height - done < step ? clip.height - done : step;
        const int first = clip_band_first(bottom_up, clip.height, done, rows);
        clip_write_band(w, first, image_band(clip, first, rows), nullptr);
    }
}

// The read is over and has succeeded: a file that the read found cut short
// though its header step did not is said to end early, between the
// reader's progress and the writer's.
static void clip_read_over(const ImageReader& reader, const char* input_name, int ends_early)
{
    if (input_name && ends_early && !reader.info.ends_early)
        clip_warn_ends_early(input_name, reader.info.kind);
}

ClipOutcome clip_run(ImageReader* reader, Clip* clip, ClipOutput* output,
                     const JpegMarkers* markers, const char* input_name, int* ends_early)
{
    *ends_early = 0;
    if (clip->refused)
        return CLIP_SAVE_FAILED;
    const ImageWindow& window = clip->window;
    if (!load_rows_begin(reader, window, clip->band.palette))
        return CLIP_LOAD_FAILED;
    if (clip->spare.palette)
        memcpy(clip->spare.palette, clip->band.palette, IMG_PALETTE_BYTES);
    Image shape = clip->band;
    shape.height = window.height;
    shape.plane0 = shape.plane1 = shape.plane2 = nullptr;

    // A held clip is read whole before its output is begun, a band at a
    // time so that the reader's progress moves as it goes; the writer's
    // then has nothing to wait for.
    ClipWrite out;
    bool read = true;
    if (clip->held) {
        clip->band.valid = IMG_OK;
        const int step = image_band_rows(window.width, window.height, clip->band.kind);
        for (int done = 0; read && done < window.height; done += step) {
            const int rows = window.height - done < step ? window.height - done : step;
            read = load_rows(reader, done, image_band(clip->band, done, rows)) != 0;
            if (read)
                load_rows_shown(reader, done + rows, window.height);
        }
        const bool loaded = load_rows_end(reader, ends_early) != 0 && read;
        if (!loaded)
            return CLIP_LOAD_FAILED;
        clip_read_over(*reader, input_name, *ends_early);
        clip_write_prepare(&out, output, shape, *reader);
        if (clip->counts)
            quantize_count(clip->counts, clip->band);
        clip_write_open(&out, *output, shape, markers, clip->counts, false);
        clip_write_held(&out, *output, clip->band);
        if (SAFE_SAVE_INPUT_CLOSED_FIRST)
            load_close(reader);
        const int saved = clip_write_end(&out, IMG_OK);
        if (!saved)
            reason_keep(out.reason);
        return saved ? CLIP_SAVED : CLIP_SAVE_FAILED;
    }

    // A writer of planes on an output that cannot seek takes the planes one
    // after another: the window is read once for each. (The save takes the
    // output's record over.)
    const bool planes_in_turn =
        output->target.direct && output->codec->rows_written == ROWS_PLANES;
    const int passes = planes_in_turn ? save_rows_passes(output->codec, shape.kind) : 1;

    // A streamed clip's output is ready before the first row is read; an
    // output that cannot be had leaves the read to go on alone, so that it
    // shows what it would have.
    clip_write_prepare(&out, output, shape, *reader);

    // The reader's work is the rows it reads, over every pass: the two of a
    // clip whose colours are counted first, or one a plane.
    const int64_t work = (clip->counts ? 2 : passes) * (int64_t)window.height;
    int64_t worked = 0;

    // A writer that reduces colours to a palette needs them all counted
    // first: a silent pass over the window, which is read again after.
    if (clip->counts) {
        Image band = clip->band;
        band.valid = IMG_OK;
        for (int done = 0; read && done < window.height; done += clip->band.height) {
            band.height =
                window.height - done < clip->band.height ? window.height - done : clip->band.height;
            read = load_rows(reader, done, band) != 0;
            if (!read)
                break;
            quantize_count(clip->counts, band);
            worked += band.height;
            load_rows_shown(reader, worked, work);
        }
    }

    // The reader's texts all come before the writer's: the writer's are
    // kept until the read is over, and shown as they come after that.
    ProgressRecord kept{};
    const std::unique_ptr<ProgressRecord, void (*)(ProgressRecord*)> kept_held(
        &kept, progress_record_free);
    progress_record_begin(&kept);
    if (read)
        clip_write_open(&out, *output, shape, markers, clip->counts, planes_in_turn);
    progress_record_end();

    // With a second band, the writer runs beside the reader.
    ClipRelay relay;
    relay.bands[0] = clip->band;
    relay.bands[1] = clip->spare;
    relay.out = &out;
    relay.progress = &kept;
    const bool relayed = out.ok && clip->spare.allocated &&
                         pthread_create(&relay.thread, nullptr, clip_relay_main, &relay) == 0;

    // A writer that takes bands bottom up gets them so from a reader that
    // gives any order; every other pair goes top down, a writer placing
    // the bands where they belong in its file.
    const bool bottom_up =
        output->codec->rows_written == ROWS_BOTTOM_UP && reader->codec->rows_any_order;
    // A window read again shows its progress once: the later reads' goes
    // into a record that is never shown. Once the writer has stopped (its
    // output failed, or was never had), the window is not read again.
    ProgressRecord again{};
    const int step = clip->band.height;
    for (int pass = 0, k = 0; read && pass < passes && (pass == 0 || relayed || out.ok); pass++) {
        for (int done = 0; read && done < window.height; done += step, k ^= (int)relayed) {
            const int rows = window.height - done < step ? window.height - done : step;
            const int first = clip_band_first(bottom_up, window.height, done, rows);
            Image* band = relayed ? clip_relay_take(&relay, k) : &relay.bands[0];
            band->height = rows;
            band->valid = IMG_OK;
            if (pass > 0)
                progress_record_begin(&again);
            read = load_rows(reader, first, *band) != 0;
            if (pass > 0)
                progress_record_end();
            if (!read)
                break;
            if (relayed)
                clip_relay_give(&relay, k, first);
            else
                clip_write_band(&out, first, *band, &kept);
            worked += rows;
            load_rows_shown(reader, worked, work);
        }
    }
    progress_record_free(&again);
    // The reader's last texts, while the writer may still be at its last
    // bands; then the writer's, unless the read failed.
    const bool loaded = load_rows_end(reader, ends_early) != 0 && read;
    if (loaded)
        clip_read_over(*reader, input_name, *ends_early);
    if (relayed)
        clip_relay_join(&relay, loaded);
    else if (loaded)
        progress_replay(&kept);
    clip_relay_free(&relay);
    // The read is over: a system that renames nothing over an open file
    // needs the input closed before the save replaces it.
    if (SAFE_SAVE_INPUT_CLOSED_FIRST)
        load_close(reader);
    progress_record_begin(loaded ? nullptr : &kept);
    const int saved = clip_write_end(&out, loaded);
    progress_record_end();
    if (!loaded)
        return CLIP_LOAD_FAILED;
    if (!saved)
        reason_keep(out.reason);
    return saved ? CLIP_SAVED : CLIP_SAVE_FAILED;
}

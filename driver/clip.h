// A clip: a window of an open picture saved under a name. The reader hands
// the window's rows to the writer a band at a time, so a clip of any size
// holds a band, not the clip; only the pairs whose writer needs rows the
// reader cannot give in its order, or whose output would see a picture
// begun and then given up, hold the whole clip: one band as tall as the
// window, read and then written.
#pragma once

#include "formats/format.h"
#include "image/image.h"
#include "image/progress.h"
#include "image/reason.h"
#include "save/safe_save.h"
#include "save/target.h"

// Where a clip goes, looked up once from the output's name: the codec its
// extension selects and what the name stands for. Declare as
// `ClipOutput output{};`; clip_output_free releases it.
struct ClipOutput {
    const char* name;
    const Codec* codec;
    SaveTarget target;  // what the name stands for: the file a save replaces or
                        // creates, or an output written directly; the save takes it over
    Reason unfound;     // why the name stands for nothing a save can write, when it does not
    int quality;        // of a JPEG output, 1 to 100
};

// Looks `name` up, with the default JPEG quality. A name that nothing can
// be saved under still gives a record, whose save fails when it begins,
// for the reason kept in it.
void clip_output_find(const char* name, ClipOutput* output);

void clip_output_free(ClipOutput* output);

// Says on standard error that the input `name`, a picture of `kind`, ends
// early.
void clip_warn_ends_early(const char* name, int kind);

// How a clip goes, from clip_prepare to clip_free. Declare as `Clip clip{};`.
struct Clip {
    ImageWindow window;
    bool refused;            // the writer cannot take the clip: nothing is obtained or read
    bool held;               // the whole clip is read, then written
    Image band;              // the band, or the whole clip when held
    Image spare;             // a second band, for a writer that runs beside the reader
    QuantizeCounts* counts;  // the clip's colours, for a writer that reduces them (malloc'd)
};

enum ClipOutcome { CLIP_SAVED, CLIP_LOAD_FAILED, CLIP_SAVE_FAILED };

// Decides how the window of `reader` goes to `output` and obtains its
// band, or the whole clip when it is held: 0 when that cannot be had (for
// want of memory, or a held or counted clip larger than image_alloc takes),
// before anything is read or opened. A clip the writer refuses (too large
// for its header's fields or its file's offsets) is prepared as refused,
// obtaining nothing. A streamed clip's bands hold `band_rows` rows when
// that is above 0 (the fuzz targets choose them), else as many as
// image_band_rows gives.
int clip_prepare(const ImageReader& reader, ImageWindow window, const ClipOutput& output,
                 Clip* clip, int band_rows = 0);

// Reads the window and saves it to `output` through the safe save
// (save/safe_save.h); a refused clip fails its save at once, before
// anything is read or shown. A streamed clip's output is prepared before
// the first row, written while the picture is read, and takes the name
// once the reader has finished and the writer succeeded; a held clip's is
// prepared and written once the read has succeeded. The progress texts are
// those of a read and then a write: the reader's are shown as its bands
// come, once however often the window is read; the writer's, kept while
// the reader's are still to come, follow once the read is over and has
// succeeded, and then come as the writer goes (nothing of them is shown
// when the load fails). Between the two, a read that found the file cut
// short though its header step did not says that `input_name` ends early
// (a null name says nothing). `ends_early` is set as load_rows_end sets
// it. The caller closes `reader`; on a system that cannot rename over an
// open file (SAFE_SAVE_INPUT_CLOSED_FIRST), clip_run closes it itself once
// the read is over, before the save ends. The reason of a
// failed load or save is left in the thread's record: the reader's for a
// load, the writer's for a save, whichever thread the writer ran in.
ClipOutcome clip_run(ImageReader* reader, Clip* clip, ClipOutput* output,
                     const JpegMarkers* markers, const char* input_name, int* ends_early);

void clip_free(Clip* clip);

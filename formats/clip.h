// A clip: a window of an open picture saved under a name. The reader hands
// the window's rows to the writer a band at a time, so a clip of any size
// holds a band, not the clip; only the pairs whose writer needs rows the
// reader cannot give in its order, or whose output would see a picture
// begun and then given up, hold the whole clip, read and then written.
#pragma once

#include "formats/format.h"
#include "image/image.h"
#include "image/progress.h"
#include "save/target.h"

// How a clip goes, from clip_prepare to clip_free. Declare as `Clip clip{};`.
struct Clip {
    ImageWindow window;
    FileFormat format;  // the output's
    bool held;          // the whole clip is read, then written
    Image band;         // the band, or the whole clip when held
    Image spare;        // a second band, for a writer that runs beside the reader
    QuantizeCounts* counts;  // the clip's colours, for a writer that reduces them (malloc'd)
    SaveTarget target;       // what the output's name stands for, looked up once
};

enum ClipOutcome { CLIP_SAVED, CLIP_LOAD_FAILED, CLIP_SAVE_FAILED };

// Finds what `name` stands for, decides how the window of `reader` goes to
// it and obtains its band, or the whole clip when it is held: 0 when that
// cannot be had (for want of memory, or a held clip larger than image_alloc
// takes), before anything is read or the output opened. A name nothing can
// be saved under is no failure here: the save fails after the read.
int clip_prepare(const ImageReader& reader, ImageWindow window, const char* name, Clip* clip);

// Reads the window and saves it under the name clip_prepare found, through
// the safe save (save/safe_save.h): the output is prepared before the first
// row, written while the picture is read, and takes the name once the
// reader has finished and the writer succeeded. The reader's progress is
// shown as it goes; the writer's goes into `writer_progress`, to be shown
// after it, as a read and then a write would show them (nothing of it is
// worth showing when the load fails). `ends_early` is as load_read_window
// sets it. Closes nothing of `reader`, which the caller closes.
ClipOutcome clip_run(ImageReader* reader, Clip* clip, const JpegMarkers* markers, int* ends_early,
                     ProgressRecord* writer_progress);

void clip_free(Clip* clip);

// Progress of a read or a write, as the codecs report it: n > 100 while
// busy with work they do not measure, 1..100 a percentage, 0 or less idle.
// The calls go to the indicator the thread installed; with none installed
// they show nothing. A thread can instead record its calls, to be shown
// later: a clip that writes while it reads shows the writer's progress
// once the reader's is over, the reader's texts all coming first.
#pragma once

#include <cstddef>
#include <cstdint>

// The value callers pass while busy with work they do not measure.
constexpr int PROGRESS_BUSY = 999;

// Shows one progress value.
using ProgressIndicator = void (*)(int n);

// Installs `indicator` for every later call of this thread; nullptr
// installs none. A thread starts with none.
void progress_install(ProgressIndicator indicator);

void show_progress(int n);

// What show_progress(progress_percent(r, rows)) shows for every row r from
// `first` up to, not including, `end`, for the rows a windowed read passes
// over without reading them: the indicator gets one call per run of rows
// that share a percentage rather than one per row.
void show_progress_rows(int64_t first, int64_t end, int64_t rows);

// row * 100 / rows without overflow, for the per-row calls.
inline int progress_percent(int64_t row, int64_t rows)
{
    return rows > 0 ? (int)(row * 100 / rows) : 0;
}

// For a read whose texts are those of a whole read in file order,
// show_progress_rows(0, end, rows), whatever rows its window takes: shows
// them from row *shown up to the share of `end` that `done` of the read's
// `total` parts of work come to, and moves *shown there. The last part
// done reaches `end`; *shown never goes back.
void show_progress_share(int64_t* shown, int64_t end, int64_t rows, int64_t done, int64_t total);

// A thread's progress calls kept in order, a run of equal values once.
// Declare as `ProgressRecord record{};`.
struct ProgressRecord {
    int* values;  // malloc'd
    size_t count;
    size_t room;
};

// From now until progress_record_end, this thread's calls go into `record`
// instead of to its indicator.
void progress_record_begin(ProgressRecord* record);
void progress_record_end();

// Moves the values of `from` to the end of `to`, in order, leaving `from`
// empty with its room kept: for a thread that records into a record of its
// own and hands the values over under a lock.
void progress_record_move(ProgressRecord* to, ProgressRecord* from);

// Shows the recorded values in order on this thread's indicator, one call
// per value, and empties the record, its room kept.
void progress_replay(ProgressRecord* record);

// Releases the values; the record is left empty.
void progress_record_free(ProgressRecord* record);

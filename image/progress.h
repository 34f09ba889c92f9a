// Progress of a read or a write, as the codecs report it: n > 100 while
// busy with work they do not measure, 1..100 a percentage, 0 or less idle.
// The calls go to the indicator the program installed; with none installed
// they show nothing.
#pragma once

#include <cstdint>

// The value callers pass while busy with work they do not measure.
constexpr int PROGRESS_BUSY = 999;

// Shows one progress value.
using ProgressIndicator = void (*)(int n);

// Installs `indicator` for every later call; nullptr installs none.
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

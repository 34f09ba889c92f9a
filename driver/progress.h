// Console progress indicator on standard output. n > 100 shows "Busy",
// 1..100 a percentage, 0 or less "Idle"; each text is five characters
// followed by five backspaces, so the next one overwrites it in place. A
// text equal to the last one written is not written again.
#pragma once

#include <cstdint>

// The value callers pass while busy with work they do not measure.
constexpr int PROGRESS_BUSY = 999;

void show_progress(int n);

// The same output as show_progress(progress_percent(r, rows)) for every row
// r from `first` up to, not including, `end`, without a call per row: for
// the rows a windowed read passes over without reading them.
void show_progress_rows(int64_t first, int64_t end, int64_t rows);

// Forgets the last text written, so that the next one is written whatever
// it is: for tests that capture the texts of one operation.
void progress_forget();

// row * 100 / rows without overflow, for the per-row calls.
inline int progress_percent(int64_t row, int64_t rows)
{
    return rows > 0 ? (int)(row * 100 / rows) : 0;
}

#include "image/progress.h"

#include <cstdlib>

// Each thread shows or records its own calls: a writer running beside a
// reader records, while the reader shows.
static thread_local ProgressIndicator t_indicator = nullptr;
static thread_local ProgressRecord* t_record = nullptr;

void progress_install(ProgressIndicator indicator)
{
    t_indicator = indicator;
}

// A value the record cannot find room for is dropped: what is shown
// later is then short of it, and nothing else changes.
static void progress_keep(ProgressRecord* r, int n)
{
    if (r->count > 0 && r->values[r->count - 1] == n)
        return;
    if (r->count == r->room) {
        const size_t room = r->room ? 2 * r->room : 256;
        int* grown = static_cast<int*>(realloc(r->values, room * sizeof(int)));
        if (!grown)
            return;
        r->values = grown;
        r->room = room;
    }
    r->values[r->count++] = n;
}

static void progress_call(int n)
{
    if (t_record)
        progress_keep(t_record, n);
    else
        t_indicator(n);
}

void show_progress(int n)
{
    if (t_record || t_indicator)
        progress_call(n);
}

void show_progress_rows(int64_t first, int64_t end, int64_t rows)
{
    if (!t_record && !t_indicator)
        return;
    int64_t r = first;
    while (r < end) {
        // Rows r with r * 100 / rows == n run up to (n + 1) * rows / 100,
        // rounded up; a run shows one value.
        const int n = progress_percent(r, rows);
        int64_t run_end = rows > 0 ? ((int64_t)(n + 1) * rows + 99) / 100 : end;
        if (run_end > end)
            run_end = end;
        progress_call(n);
        r = run_end;
    }
}

void show_progress_share(int64_t* shown, int64_t end, int64_t rows, int64_t done, int64_t total)
{
    // end * done / total, which may pass 64 bits: the share only decides
    // when texts come, never which.
    int64_t reached = end;
    if (total > 0 && done < total)
        reached = done <= 0 ? 0 : (int64_t)((double)end * (double)done / (double)total);
    if (reached > end)
        reached = end;
    if (reached <= *shown)
        return;
    show_progress_rows(*shown, reached, rows);
    *shown = reached;
}

void progress_record_begin(ProgressRecord* record)
{
    t_record = record;
}

void progress_record_end()
{
    t_record = nullptr;
}

void progress_record_move(ProgressRecord* to, ProgressRecord* from)
{
    for (size_t k = 0; k < from->count; k++)
        progress_keep(to, from->values[k]);
    from->count = 0;
}

void progress_replay(ProgressRecord* record)
{
    for (size_t k = 0; k < record->count; k++)
        show_progress(record->values[k]);
    record->count = 0;
}

void progress_record_free(ProgressRecord* record)
{
    free(record->values);
    *record = ProgressRecord{};
}

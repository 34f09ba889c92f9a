#include "image/progress.h"

// Installed once by the program before any codec runs; the decoder thread
// that reads ahead shows no progress, so no call races the installation.
static ProgressIndicator g_indicator = nullptr;

void progress_install(ProgressIndicator indicator)
{
    g_indicator = indicator;
}

void show_progress(int n)
{
    if (g_indicator)
        g_indicator(n);
}

void show_progress_rows(int64_t first, int64_t end, int64_t rows)
{
    if (!g_indicator)
        return;
    int64_t r = first;
    while (r < end) {
        // Rows r with r * 100 / rows == n run up to (n + 1) * rows / 100,
        // rounded up; a run shows one value.
        const int n = progress_percent(r, rows);
        int64_t run_end = rows > 0 ? ((int64_t)(n + 1) * rows + 99) / 100 : end;
        if (run_end > end)
            run_end = end;
        g_indicator(n);
        r = run_end;
    }
}

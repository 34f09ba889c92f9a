#include "driver/progress.h"

#include <cstdio>
#include <cstring>

// Five visible characters, then five backspaces that return the cursor.
constexpr int PROGRESS_TEXT_BYTES = 10;

// The text last written, so that standard output is flushed only when it
// changes.
static char g_last[PROGRESS_TEXT_BYTES];

static void progress_text(int n, char* text)
{
    if (n > 100) {
        memcpy(text, "Busy ", 5);
    } else if (n >= 1) {
        // "%3d%% ": the number right-aligned in three columns.
        text[0] = n == 100 ? '1' : ' ';
        text[1] = n >= 10 ? (char)('0' + (n / 10) % 10) : ' ';
        text[2] = (char)('0' + n % 10);
        text[3] = '%';
        text[4] = ' ';
    } else {
        memcpy(text, "Idle ", 5);
    }
    memset(text + 5, '\b', 5);
}

// Row loops call this once per row: the text is always written, but
// standard output is flushed only when it changes, so that a terminal shows
// it move without a system call per row.
static void progress_flush_if_changed(const char* text)
{
    if (memcmp(text, g_last, PROGRESS_TEXT_BYTES) != 0) {
        memcpy(g_last, text, PROGRESS_TEXT_BYTES);
        fflush(stdout);
    }
}

void show_progress(int n)
{
    char text[PROGRESS_TEXT_BYTES];
    progress_text(n, text);
    fwrite(text, 1, PROGRESS_TEXT_BYTES, stdout);
    progress_flush_if_changed(text);
}

void show_progress_rows(int64_t first, int64_t end, int64_t rows)
{
#ifdef FRAMSEL_FUZZ
    // Fuzzed headers declare billions of rows; nobody reads the texts.
    (void)first, (void)end, (void)rows;
    return;
#endif
    constexpr int64_t block_texts = 4096;
    char block[block_texts * PROGRESS_TEXT_BYTES];
    int64_t r = first;
    while (r < end) {
        // Rows r with r * 100 / rows == n run up to (n + 1) * rows / 100,
        // rounded up.
        const int n = progress_percent(r, rows);
        int64_t run_end = rows > 0 ? ((int64_t)(n + 1) * rows + 99) / 100 : end;
        if (run_end > end)
            run_end = end;
        char text[PROGRESS_TEXT_BYTES];
        progress_text(n, text);
        const int64_t count = run_end - r;
        const int64_t fill = count < block_texts ? count : block_texts;
        for (int64_t k = 0; k < fill; k++)
            memcpy(block + k * PROGRESS_TEXT_BYTES, text, PROGRESS_TEXT_BYTES);
        for (int64_t left = count; left > 0; left -= block_texts) {
            const int64_t now = left < block_texts ? left : block_texts;
            fwrite(block, 1, (size_t)(now * PROGRESS_TEXT_BYTES), stdout);
        }
        // The first text of the run is the one a row loop would flush.
        progress_flush_if_changed(text);
        r = run_end;
    }
}

#include "driver/progress.h"

#include <cstdio>
#include <cstring>

// Five visible characters, then five backspaces that return the cursor.
constexpr int PROGRESS_TEXT_BYTES = 10;

// The text last written in this run. A text equal to it would overwrite it
// with itself on a terminal, so it is not written at all: a log gets one
// text per change, however many rows a picture has.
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

// Writes `text` unless it is the one on show, and flushes it so that a
// terminal shows it move.
static void progress_emit(const char* text)
{
    if (memcmp(text, g_last, PROGRESS_TEXT_BYTES) == 0)
        return;
    memcpy(g_last, text, PROGRESS_TEXT_BYTES);
    fwrite(text, 1, PROGRESS_TEXT_BYTES, stdout);
    fflush(stdout);
}

void progress_console(int n)
{
    char text[PROGRESS_TEXT_BYTES];
    progress_text(n, text);
    progress_emit(text);
}

void progress_forget()
{
    memset(g_last, 0, sizeof g_last);
}

#include "driver/progress.h"

#include <cstdio>
#include <cstring>

// Five visible characters, then five backspaces that return the cursor.
constexpr int k_text_bytes = 10;

void show_progress(int n)
{
    char text[k_text_bytes];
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

    // Row loops call this once per row: the text is always written, but
    // standard output is flushed only when it changes, so that a terminal
    // shows it move without a system call per row.
    static char last[k_text_bytes];
    fwrite(text, 1, k_text_bytes, stdout);
    if (memcmp(text, last, k_text_bytes) != 0) {
        memcpy(last, text, k_text_bytes);
        fflush(stdout);
    }
}

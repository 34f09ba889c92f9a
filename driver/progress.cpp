#include "driver/progress.h"

#include <cstdio>
#include <cstring>

void show_progress(int n)
{
    // The last text shown: a repeat writes the same bytes but does not
    // flush, so a row loop costs one flush per visible change only.
    static char last[16];
    char text[16];
    if (n > 100)
        snprintf(text, sizeof text, "Busy \b\b\b\b\b");
    else if (n >= 1)
        snprintf(text, sizeof text, "%3d%% \b\b\b\b\b", n);
    else
        snprintf(text, sizeof text, "Idle \b\b\b\b\b");
    fputs(text, stdout);
    if (strcmp(text, last) != 0) {
        memcpy(last, text, sizeof last);
        fflush(stdout);
    }
}

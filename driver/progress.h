// Console progress indicator on standard output, which the program installs
// with progress_install. n > 100 shows "Busy", 1..100 a percentage, 0 or
// less "Idle"; each text is five characters followed by five backspaces, so
// the next one overwrites it in place. A text equal to the last one written
// is not written again.
#pragma once

#include "image/progress.h"

void progress_console(int n);

// Forgets the last text written, so that the next one is written whatever
// it is: for tests that capture the texts of one operation.
void progress_forget();

// A Windows program's arguments come as UTF-16, split by the C library's
// rules (wmain): they are handed on as UTF-8, so that a name outside the
// ANSI code page (Ωmega.bmp) reaches the program whole, whatever code
// page the system runs with.
#include "driver/entry.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** wide)
{
    char** const argv = (char**)calloc((size_t)argc + 1, sizeof(char*));
    if (!argv)
        return 0;
    for (int i = 0; i < argc; i++) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        argv[i] = n > 0 ? (char*)malloc((size_t)n) : nullptr;
        if (!argv[i]) {
            fputs("Error: the command line cannot be read\n", stderr);
            return 0;
        }
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argv[i], n, nullptr, nullptr);
    }
    return driver_main(argc, argv);
}

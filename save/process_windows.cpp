// The process set-up on Windows: standard handles, binary streams, and the
// console's interrupt events.
#include "save/process.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "image/image.h"
#include "save/interrupt_windows.h"

// Makes standard stream `n` (0, 1, 2) usable: one the program was started
// without (a GUI parent, a service) is opened on NUL, so that writes to it
// go nowhere instead of failing, and no file the program opens takes its
// place. Then the stream is put in binary mode: texts and pictures pass
// byte for byte, with no CR put before each LF.
static int std_stream_open(int n)
{
    static const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    FILE* const streams[] = {stdin, stdout, stderr};
    const HANDLE h = GetStdHandle(ids[n]);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || _fileno(streams[n]) < 0 ||
        _get_osfhandle(_fileno(streams[n])) < 0) {
        if (!freopen("NUL", n == 0 ? "rb" : "wb", streams[n]))
            return 0;
        SetStdHandle(ids[n], (HANDLE)_get_osfhandle(_fileno(streams[n])));
    }
    _setmode(_fileno(streams[n]), _O_BINARY);
    return IMG_OK;
}

int process_init()
{
    // No dialog box for a drive without a medium or a crash: a script's
    // run would wait on it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    for (int n = 0; n < 3; n++) {
        if (!std_stream_open(n))
            return 0;
    }
    save_interrupt_init();
    return IMG_OK;
}

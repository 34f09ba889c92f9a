// The processors of a Windows process, from its affinity mask (those of
// its processor group: a process runs in one group unless it asks for
// more).
#include "image/processors.h"

#include <windows.h>

int processors_usable()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 0;
    int n = 0;
    for (; process; process &= process - 1)
        n++;
    return n;
}

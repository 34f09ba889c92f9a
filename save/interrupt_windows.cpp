// The console handler of a save on Windows. It runs in a thread of its own
// that the system starts for the event, and ends the process. The new file
// is marked for deletion while it is written, so that it goes with the
// process; between the mark's removal and the rename only this handler
// removes it, and it waits for a rename under way.
#include "save/interrupt_windows.h"

#include <windows.h>

// A slim lock needs no set-up: saves made before process_init, or by a
// program that never calls it (the tests), take it as well.
static SRWLOCK g_commit = SRWLOCK_INIT;
static const wchar_t* volatile g_pending = nullptr;

static BOOL WINAPI save_interrupted(DWORD event)
{
    (void)event;
    // Held until the process ends: no commit begins after the event.
    AcquireSRWLockExclusive(&g_commit);
    if (g_pending)
        DeleteFileW(g_pending);
    g_pending = nullptr;
    // With the status the system's own handler gives, which wine's does
    // not; and at once, since exit code would wait on the runtime's locks
    // that the other threads, stopped anywhere, may hold.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return FALSE;
}

void save_interrupt_init()
{
    SetConsoleCtrlHandler(save_interrupted, TRUE);
}

void save_interrupt_pending(const wchar_t* temp)
{
    AcquireSRWLockExclusive(&g_commit);
    g_pending = temp;
    ReleaseSRWLockExclusive(&g_commit);
}

void save_interrupt_hold()
{
    AcquireSRWLockExclusive(&g_commit);
}

void save_interrupt_release()
{
    g_pending = nullptr;
    ReleaseSRWLockExclusive(&g_commit);
}

#include "image/reason.h"

#include <cerrno>

// One record per thread: a writer in a thread of its own fails without
// touching the reader's reason.
static thread_local Reason t_reason = {REASON_NONE, 0};

int reason_fail(ReasonCode code, int64_t value)
{
    if (t_reason.code == REASON_NONE)
        t_reason = Reason{code, value};
    return 0;
}

int reason_fail_errno()
{
    const int error = errno;
    if (error != 0)
        reason_fail(REASON_SYSTEM, error);
    return 0;
}

Reason reason_get()
{
    return t_reason;
}

Reason reason_take()
{
    const Reason r = t_reason;
    t_reason = Reason{REASON_NONE, 0};
    return r;
}

void reason_clear()
{
    t_reason = Reason{REASON_NONE, 0};
}

void reason_keep(Reason reason)
{
    if (reason.code != REASON_NONE)
        reason_fail(reason.code, reason.value);
}

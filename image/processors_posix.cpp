// The processors of a POSIX process, from its affinity mask.
#include "image/processors.h"

#include <sched.h>

int processors_usable()
{
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return 0;
    return CPU_COUNT(&cpus);
}

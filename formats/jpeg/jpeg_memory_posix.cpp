// The memory bounds of a POSIX process: sysconf's page count for the
// physical memory, getrlimit for its own limits.
#include "formats/jpeg/jpeg_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <initializer_list>

#include "image/processors.h"

int64_t jpg_physical_memory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0 || pages > INT64_MAX / page)
        return 0;
    return (int64_t)pages * page;
}

int64_t jpg_process_memory_limit()
{
    int64_t smallest = 0;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            continue;
        const int64_t bytes =
            limit.rlim_cur > (rlim_t)INT64_MAX ? INT64_MAX : (int64_t)limit.rlim_cur;
        if (smallest == 0 || bytes < smallest)
            smallest = bytes;
    }
    return smallest;
}

bool jpg_cores_to_spare()
{
    const int processors = processors_usable();
    return processors == 0 || processors > 1;
}

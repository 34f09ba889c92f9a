// The memory bounds of a Windows process: GlobalMemoryStatusEx for the
// physical memory, the job object's limit for its own. No check thread.
#include "formats/jpeg/jpeg_memory.h"

#include <windows.h>

#include <utility>

int64_t jpg_physical_memory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys > (DWORDLONG)INT64_MAX)
        return 0;
    return (int64_t)status.ullTotalPhys;
}

// A process in a job with a memory limit (a build service, a sandbox) may
// commit that much; the job's own limit counts all its processes.
int64_t jpg_process_memory_limit()
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                   nullptr))
        return 0;
    int64_t smallest = 0;
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    for (const auto& [flag, bytes] : {std::pair<DWORD, SIZE_T>{JOB_OBJECT_LIMIT_PROCESS_MEMORY,
                                                               job.ProcessMemoryLimit},
                                      {JOB_OBJECT_LIMIT_JOB_MEMORY, job.JobMemoryLimit}}) {
        if (!(flags & flag) || bytes == 0)
            continue;
        const int64_t b = bytes > (SIZE_T)INT64_MAX ? INT64_MAX : (int64_t)bytes;
        if (smallest == 0 || b < smallest)
            smallest = b;
    }
    return smallest;
}

// The stream the decode reads and the check's reads by position share one
// file pointer on Windows, which a read at an offset moves: the check
// would shift the decode's reads under it. The decode then passes over the
// rows below the window itself, to the same pixels and texts.
bool jpg_cores_to_spare()
{
    return false;
}

// Planes on a POSIX system: malloc, with huge pages asked for.
#include "image/plane_memory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

#include "image/reason.h"

// A plane of a large picture is written once from end to end. Backed by
// 4 KiB pages, that costs one page fault per 4 KiB, which on a photo takes
// longer than decoding it; asking for huge pages where the system offers
// them on request cuts the faults by a factor of 512. Small planes are left
// alone.
unsigned char* image_plane_alloc(size_t n)
{
    unsigned char* p = (unsigned char*)malloc(n);
    if (!p)
        reason_fail(REASON_NO_MEMORY, (int64_t)n);
#ifdef MADV_HUGEPAGE
    constexpr size_t huge = (size_t)2 << 20;
    if (p && n >= 2 * huge) {
        const uintptr_t start = ((uintptr_t)p + huge - 1) & ~(uintptr_t)(huge - 1);
        const uintptr_t end = ((uintptr_t)p + n) & ~(uintptr_t)(huge - 1);
        if (end > start)
            madvise((void*)start, end - start, MADV_HUGEPAGE);
    }
#endif
    return p;
}

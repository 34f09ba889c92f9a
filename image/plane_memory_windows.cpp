// Planes on Windows: plain malloc. Large allocations come straight from
// VirtualAlloc in the C library's heap already, and large pages there need
// a privilege a user rarely holds.
#include "image/plane_memory.h"

#include <cstdint>
#include <cstdlib>

#include "image/reason.h"

unsigned char* image_plane_alloc(size_t n)
{
    unsigned char* p = (unsigned char*)malloc(n);
    if (!p)
        reason_fail(REASON_NO_MEMORY, (int64_t)n);
    return p;
}

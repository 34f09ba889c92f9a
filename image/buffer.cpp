#include "image/buffer.h"

#include "image/reason.h"

unsigned char* buffer_alloc(size_t n, bool zero)
{
    if (n == 0)
        return nullptr;
    unsigned char* const p = (unsigned char*)(zero ? calloc(n, 1) : malloc(n));
    if (!p)
        reason_fail(REASON_NO_MEMORY, (int64_t)n);
    return p;
}

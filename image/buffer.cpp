/*
 * Hands out uninitialised or zeroed heap blocks that the caller must free.
 */
#include "image/buffer.h"

unsigned char* buffer_alloc(size_t n, bool zero)
{
    if (n == 0)
        return nullptr;
    return (unsigned char*)(zero ? calloc(n, 1) : malloc(n));
}

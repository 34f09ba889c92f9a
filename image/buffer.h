// Work buffers and the sizes they are made for: malloc'd blocks that free
// themselves on every path, and size arithmetic in 64 bits, so that no
// product of a picture's sides overflows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};

// A malloc'd work buffer that frees itself on every path.
using BufferPtr = std::unique_ptr<unsigned char, FreeDeleter>;

// A work buffer of n bytes from malloc (nullptr when n is 0 or unavailable);
// zeroed when `zero` is set.
unsigned char* buffer_alloc(size_t n, bool zero = false);

// a x b (x c) bytes, in 64 bits: sides and counts of up to 32 bits each
// cannot overflow it.
inline int64_t size_product(int64_t a, int64_t b, int64_t c = 1)
{
    return a * b * c;
}

// `bytes` rounded up to a multiple of `multiple`: the stride of a row whose
// format pads every row.
inline int64_t size_round_up(int64_t bytes, int64_t multiple)
{
    return (bytes + multiple - 1) / multiple * multiple;
}

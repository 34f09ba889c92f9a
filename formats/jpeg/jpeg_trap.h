// The error trap of a JPEG operation: libjpeg's standard error manager with its fatal-error exit replaced by a long jump back
// into the operation that is running, so a library error becomes a
// return of 0 instead of the end of the process.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

struct JpegErrorTrap {
    // First member: the library hands the exit only the codec's `err`,
    // which is this address, and the jump buffer is found behind it.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Every operation holds a trap of its own (the writer in its frame, a read
// in its reader record, the second decoder of a window read in its thread),
// so operations that overlap never share one.

// Resets the trap's error manager to the library's standard one (trace
// level 0, standard warning output) with jpg_error_exit as its exit, and
// answers it for the codec object's `err`. The caller then arms `jump`.
jpeg_error_mgr* jpg_trap_reset(JpegErrorTrap* trap);

// Installed as `error_exit`: records why (image/reason.h) and jumps to the
// trap's buffer with the value 1. The library's error text is never
// printed: a failed read or write of its stdio source or destination is
// the system's error, a decoder over its memory limit says the limit, and
// any other error is the library's message (REASON_JPEG_LIBRARY), kept as
// its code and first two numbers for the driver to word.
[[noreturn]] void jpg_error_exit(j_common_ptr codec);

// A library message in a reason's value: the code in the low 16 bits,
// then each of two numbers in 24 bits.
inline int64_t jpg_reason_message(int code, int first, int second)
{
    return (int64_t)(((uint64_t)(second & 0xFFFFFF) << 40) | ((uint64_t)(first & 0xFFFFFF) << 16) |
                     (uint64_t)(code & 0xFFFF));
}

inline int jpg_reason_message_code(int64_t value)
{
    return (int)((uint64_t)value & 0xFFFF);
}

// The message's number k (0 or 1).
inline int jpg_reason_message_number(int64_t value, int k)
{
    return (int)(((uint64_t)value >> (16 + 24 * k)) & 0xFFFFFF);
}

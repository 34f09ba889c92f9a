// The error trap of a JPEG operation: libjpeg's standard error manager with its fatal-error exit replaced by a long jump back
// into the operation that is running, so a library error becomes a
// return of 0 instead of the end of the process.
#pragma once

#include <csetjmp>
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

// Installed as `error_exit`: jumps to the trap's buffer with the value 1.
// The library's error text is never printed.
[[noreturn]] void jpg_error_exit(j_common_ptr codec);

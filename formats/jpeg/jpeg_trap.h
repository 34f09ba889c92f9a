// The error trap shared by the JPEG reader and writer: libjpeg's standard
// error manager with its fatal-error exit replaced by a long jump back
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

// The writer's trap; it arms it afresh in its own frame. Each read holds a
// trap of its own, and so does the second decoder of a window read.
extern JpegErrorTrap jpeg_error_trap;

// Resets the trap's error manager to the library's standard one (trace
// level 0, standard warning output) with jpg_error_exit as its exit, and
// answers it for the codec object's `err`. The caller then arms `jump`.
jpeg_error_mgr* jpg_trap_reset(JpegErrorTrap* trap);

// Installed as `error_exit`: jumps to the trap's buffer with the value 1.
// The library's error text is never printed.
[[noreturn]] void jpg_error_exit(j_common_ptr codec);

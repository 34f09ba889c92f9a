// The JPEG error trap: fatal library errors jump back to the operation.
#include "formats/jpeg/jpeg_trap.h"

#include <climits>

#include <jerror.h>

#include "formats/jpeg/jpeg.h"
#include "image/reason.h"

jpeg_error_mgr* jpg_trap_reset(JpegErrorTrap* trap)
{
    jpeg_error_mgr* manager = jpeg_std_error(&trap->manager);
    manager->error_exit = jpg_error_exit;
    return manager;
}

// The limit a decoder was given, as jpeg_read.cpp chose it: where a long
// has 32 bits (64-bit Windows) the library holds the 2 GiB limit as
// LONG_MAX, one byte short of it.
static int64_t jpg_limit_given(long held)
{
    return held == LONG_MAX && (int64_t)LONG_MAX < JPEG_MEMORY_LIMIT ? JPEG_MEMORY_LIMIT
                                                                     : (int64_t)held;
}

void jpg_error_exit(j_common_ptr codec)
{
    const int code = codec->err->msg_code;
    // The reason the first call records stays; those after it then record
    // nothing.
    if (code == JERR_FILE_READ || code == JERR_FILE_WRITE)
        reason_fail_errno();
    if (code == JERR_FILE_WRITE)
        reason_fail(REASON_WRITE_INCOMPLETE);
    else if (code == JERR_NO_BACKING_STORE && codec->mem)
        reason_fail(REASON_JPEG_MEMORY_LIMIT, jpg_limit_given(codec->mem->max_memory_to_use));
    else if (code == JERR_OUT_OF_MEMORY)
        reason_fail(REASON_NO_MEMORY);
    else
        reason_fail(REASON_JPEG_LIBRARY,
                    jpg_reason_message(code, codec->err->msg_parm.i[0], codec->err->msg_parm.i[1]));
    JpegErrorTrap* trap = reinterpret_cast<JpegErrorTrap*>(codec->err);
    longjmp(trap->jump, 1);
}

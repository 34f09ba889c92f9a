// The JPEG error trap: fatal library errors jump back to the operation.
#include "formats/jpeg/jpeg_trap.h"

jpeg_error_mgr* jpg_trap_reset(JpegErrorTrap* trap)
{
    jpeg_error_mgr* manager = jpeg_std_error(&trap->manager);
    manager->error_exit = jpg_error_exit;
    return manager;
}

void jpg_error_exit(j_common_ptr codec)
{
    JpegErrorTrap* trap = reinterpret_cast<JpegErrorTrap*>(codec->err);
    longjmp(trap->jump, 1);
}

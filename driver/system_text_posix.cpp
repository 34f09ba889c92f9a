// The C library's own words.
#include "driver/system_text.h"

#include <cstring>

const char* system_error_text(int error)
{
    return strerror(error);
}

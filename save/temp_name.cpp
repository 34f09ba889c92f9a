// The temporary names, from the real-time clock and the process number.
#include "save/temp_name.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <unistd.h>

void save_temp_name(char* out, unsigned attempt)
{
    static const char SAVE_TEMP_LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    uint64_t v = ((uint64_t)t.tv_nsec << 22) ^ (uint64_t)t.tv_sec ^ ((uint64_t)getpid() << 42) ^
                 (uint64_t)(attempt + 1) * 0x9E3779B97F4A7C15ull;
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    memcpy(out, SAVE_TEMP_PREFIX, SAVE_TEMP_PREFIX_LENGTH);
    for (int i = 0; i < SAVE_TEMP_RANDOM; i++) {
        out[SAVE_TEMP_PREFIX_LENGTH + i] = SAVE_TEMP_LETTERS[v % (sizeof SAVE_TEMP_LETTERS - 1)];
        v /= sizeof SAVE_TEMP_LETTERS - 1;
    }
    out[SAVE_TEMP_PREFIX_LENGTH + SAVE_TEMP_RANDOM] = '\0';
}

// What the system lets this process hold in memory, for the limit a JPEG
// decoder is given. One file per platform implements it.
#pragma once

#include <cstdint>

// Bytes of physical memory, or 0 when the system does not say.
int64_t jpg_physical_memory();

// The smaller of the process's limits on its address space and on its data
// (the soft limits, which it can meet), in bytes; 0 when neither is set.
int64_t jpg_process_memory_limit();

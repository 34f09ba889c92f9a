// What the system lets a JPEG decode have: the memory this process may
// hold, for the limit a decoder is given, and whether a second processor
// may run the check beside a window's decode. One file per platform
// implements it.
#pragma once

#include <cstdint>

// Bytes of physical memory, or 0 when the system does not say.
int64_t jpg_physical_memory();

// The smaller of the process's limits on its address space and on its data
// (the soft limits, which it can meet), in bytes; 0 when neither is set.
int64_t jpg_process_memory_limit();

// Whether this process may run the check of a window read (a second
// decoder over the same file, in a thread of its own) beside the decode:
// on one processor its pass over the data only adds to the time.
bool jpg_cores_to_spare();

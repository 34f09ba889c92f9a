// The temporary names a save gives the file it writes, or its private
// folder, beside the output: hidden, and different for every attempt.
#pragma once

#include <cstddef>

constexpr char SAVE_TEMP_PREFIX[] = ".framsel-";
constexpr size_t SAVE_TEMP_PREFIX_LENGTH = sizeof SAVE_TEMP_PREFIX - 1;
constexpr int SAVE_TEMP_RANDOM = 6;
constexpr size_t SAVE_TEMP_NAME_SIZE = SAVE_TEMP_PREFIX_LENGTH + SAVE_TEMP_RANDOM + 1;

// Attempts at a free name before a save gives up.
constexpr unsigned SAVE_TEMP_TRIES = 100;

// ".framsel-" and six letters or digits into `out` (SAVE_TEMP_NAME_SIZE
// bytes), from the clock, the process and `attempt`.
void save_temp_name(char* out, unsigned attempt);

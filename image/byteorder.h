// Byte-order routines on an open stream. `little` nonzero selects low byte
// first; callers pass IMG_OK for little-endian and 0 for big-endian.
// None reports an error: a byte read past the end of the file counts as 255,
// and write errors surface through the stream's error flag at close.
#pragma once

#include <cstdint>
#include <cstdio>

unsigned read_u16(FILE* file, int little);
uint32_t read_u32(FILE* file, int little);
void write_u16(unsigned value, FILE* file, int little);
void write_u32(uint32_t value, FILE* file, int little);

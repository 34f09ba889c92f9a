// Byte-order routines on an open stream. `little` nonzero selects low byte
// first: callers pass BYTES_LITTLE or BYTES_BIG.
// None reports an error: a byte read past the end of the file counts as 255,
// and write errors surface through the stream's error flag at close.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int BYTES_LITTLE = 1;  // low byte first
constexpr int BYTES_BIG = 0;     // high byte first

unsigned read_u16(FILE* file, int little);
uint32_t read_u32(FILE* file, int little);
void write_u16(unsigned value, FILE* file, int little);
void write_u32(uint32_t value, FILE* file, int little);

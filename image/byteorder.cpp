/*
 * Builds and emits 16- and 32-bit integers one byte at a time through the stream, so the host's
 * own byte order never matters.
 */
#include "image/byteorder.h"

// getc answers EOF (-1) at the end of the file; masked, that is 255.
static inline unsigned byte_read(FILE* file)
{
    return (unsigned)getc(file) & 0xFFu;
}

unsigned read_u16(FILE* file, int little)
{
    // Separate statements fix the order of the reads, which a single expression would leave open.
    // Bytes 12 34 give 0x3412 when little is set, else 0x1234.
    const unsigned b0 = byte_read(file);
    const unsigned b1 = byte_read(file);
    return little ? (b1 << 8) | b0 : (b0 << 8) | b1;
}

uint32_t read_u32(FILE* file, int little)
{
    const uint32_t b0 = byte_read(file);
    const uint32_t b1 = byte_read(file);
    const uint32_t b2 = byte_read(file);
    const uint32_t b3 = byte_read(file);
    if (little)
        return (b3 << 24) | (b2 << 16) | (b1 << 8) | b0;
    return (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
}

void write_u16(unsigned value, FILE* file, int little)
{
    const int lo = (int)(value & 0xFFu);
    const int hi = (int)((value >> 8) & 0xFFu);
    putc(little ? lo : hi, file);
    putc(little ? hi : lo, file);
}

void write_u32(uint32_t value, FILE* file, int little)
{
    for (int i = 0; i < 4; i++) {
        // 0x11223344 goes out as 44 33 22 11 when little is set.
        const int shift = little ? 8 * i : 8 * (3 - i);
        putc((int)((value >> shift) & 0xFFu), file);
    }
}

// Why an operation failed. Every fallible call still answers IMG_OK or 0;
// the reason travels beside the answer, as errno does: a record of the
// calling thread, set by the code that fails through reason_fail, which
// answers 0 itself. The first reason recorded since the record was last
// cleared stays: the innermost failure says why, and the layers that pass
// its 0 up leave it alone. Only the driver turns a reason into words.
#pragma once

#include <cstdint>

enum ReasonCode {
    REASON_NONE = 0,

    // The system's and the memory's. value: errno; bytes asked for (0 when
    // not known).
    REASON_SYSTEM,
    REASON_NO_MEMORY,

    // Any input. value: the kind (S_IFMT bits) of what the name stands for.
    REASON_NOT_REGULAR,

    // A write that reached only part of the stream, with no error from the
    // system to tell why.
    REASON_WRITE_INCOMPLETE,

    // An output named as one of the process's descriptors. value: the
    // descriptor.
    REASON_DESCRIPTOR_READ_ONLY,
    REASON_DESCRIPTOR_ON_INPUT,

    // BMP. value: the file's length; the field's value; width and height
    // (reason_pair, signed).
    REASON_BMP_HEADER_SHORT,
    REASON_BMP_SIGNATURE,
    REASON_BMP_INFO_HEADER,
    REASON_BMP_PLANES,
    REASON_BMP_DEPTH,
    REASON_BMP_COMPRESSION,
    REASON_BMP_COLOURS,
    REASON_BMP_SIZE,
    REASON_BMP_TOO_LARGE,          // value: the file's size in bytes
    REASON_BMP_DEPTH_COMPRESSION,  // value: depth and compression (pair)
    REASON_BMP_MASK,               // value: channel (0 red to 3 alpha) and mask (pair)
    REASON_BMP_RUNS_TOP_FIRST,     // value: the compression
    REASON_BMP_ALPHA,              // value: the pixel's column and row in the picture (pair)

    // PCX. value: the file's length; the field's value; the window's width
    // and height (signed pair).
    REASON_PCX_HEADER_SHORT,
    REASON_PCX_MANUFACTURER,
    REASON_PCX_DEPTH,
    REASON_PCX_PLANES,
    REASON_PCX_NO_PALETTE,
    REASON_PCX_WINDOW,
    REASON_PCX_TOO_LARGE,   // value: width and height
    REASON_PCX_LAYOUT,      // value: planes and bits per pixel
    REASON_PCX_LINE_SHORT,  // value: bytes per line and width
    REASON_PCX_ALPHA,       // value: the pixel's column and row in the picture (pair)

    // TIFF. value: the file's length; the field's value; width and height
    // (unsigned pair).
    REASON_TIFF_HEADER_SHORT,
    REASON_TIFF_ORDER,
    REASON_TIFF_VERSION,
    REASON_TIFF_SUBFILE,
    REASON_TIFF_BITS,
    REASON_TIFF_NO_BITS,
    REASON_TIFF_COMPRESSION,
    REASON_TIFF_PHOTOMETRIC,
    REASON_TIFF_SAMPLES,
    REASON_TIFF_PLANAR,
    REASON_TIFF_NO_STRIPS,
    REASON_TIFF_STRIP_TYPE,
    REASON_TIFF_SIZE,
    REASON_TIFF_TOO_LARGE,  // value: the file's size in bytes
    // Through libtiff. value: the library's message (tiff_lib_reason_message);
    // the field's value; extra samples a pixel.
    REASON_TIFF_LIBRARY,
    REASON_TIFF_DEPTH,
    REASON_TIFF_FLOAT,
    REASON_TIFF_EXTRA,
    REASON_TIFF_ALPHA,
    REASON_TIFF_YCBCR_PLANES,

    // TGA. value: the file's length; the field's value.
    REASON_TGA_HEADER_SHORT,
    REASON_TGA_TYPE,
    REASON_TGA_DEPTH,
    REASON_TGA_SIZE,
    REASON_TGA_TOO_LARGE,    // value: width and height
    REASON_TGA_GREY_DEPTH,   // value: the pixel depth
    REASON_TGA_NO_MAP,       // value: the colour-map type
    REASON_TGA_INDEX_DEPTH,  // value: the pixel depth
    REASON_TGA_MAP_ENTRY,    // value: the colour-map entry size
    REASON_TGA_ALPHA,

    // JPEG. value: components and colour space (pair); a library message
    // (jpg_reason_message); the decoder's memory limit in bytes; width and
    // height.
    REASON_JPEG_COLOUR,
    REASON_JPEG_LIBRARY,
    REASON_JPEG_MEMORY_LIMIT,
    REASON_JPEG_TOO_LARGE,

    // Raw planes. value: the file's length; width and height (unsigned
    // pair).
    REASON_RAW_SHORT,
    REASON_RAW_SIZE,
    REASON_RAW_PLANES_MISSING,
    REASON_RAW_CUT,
    REASON_RAW_TOO_LARGE,
};

struct Reason {
    ReasonCode code;
    int64_t value;  // a number the reason's words quote
};

// Records `code` and `value` unless a reason is already recorded; answers
// 0, for `return reason_fail(...);` in a function that fails.
int reason_fail(ReasonCode code, int64_t value = 0);

// Records the system's errno (REASON_SYSTEM) as reason_fail does, read
// before anything can change it; nothing when errno is 0. Answers 0.
int reason_fail_errno();

// The thread's record, left as it is.
Reason reason_get();

// The thread's record, which is cleared.
Reason reason_take();

void reason_clear();

// Records `reason` as reason_fail would: a reason taken from another
// thread or set aside, handed over. REASON_NONE records nothing.
void reason_keep(Reason reason);

// Two 32-bit numbers in one value, for reasons that quote a size.
inline int64_t reason_pair(uint32_t first, uint32_t second)
{
    return (int64_t)(((uint64_t)first << 32) | second);
}

inline uint32_t reason_pair_first(int64_t value)
{
    return (uint32_t)((uint64_t)value >> 32);
}

inline uint32_t reason_pair_second(int64_t value)
{
    return (uint32_t)((uint64_t)value & 0xFFFFFFFFu);
}

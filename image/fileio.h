// File helpers shared by the format readers and writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// An open stream that closes itself on every path.
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FILE* file_open_read(const char* name);  // "rb"

// Size of an open file in bytes (64-bit), or -1; the position is restored.
int64_t file_size(FILE* file);

// Seeks from the start with a 64-bit offset; IMG_OK or 0.
int file_seek(FILE* file, int64_t offset);

// Reads up to n bytes; whatever the file does not supply is set to 0.
// Answers the number of bytes actually read.
size_t file_read_zero(FILE* file, void* buffer, size_t n);

// Where `rows` rows of `stride` bytes that start at `start` end, the last
// row holding `last` bytes: start + (rows - 1) x stride + last, or INT64_MAX
// when that does not fit (a header that describes more than any file holds).
int64_t file_rows_end(int64_t start, int64_t rows, int64_t stride, int64_t last);

// Reads the n bytes at `offset` of a file of `file_bytes` bytes in one
// read; whatever lies past its end is set to 0, and a part wholly past the
// end costs no read at all. Answers the number of bytes the file supplied.
size_t file_read_at(FILE* file, int64_t file_bytes, int64_t offset, void* buffer, size_t n);

// The end of a writer: flushes the stream and checks its error flag, IMG_OK
// only when every write so far reached the file. The stream stays open;
// whoever opened it closes it and checks that close.
int file_flush_checked(FILE* file);

// File helpers shared by the format readers and writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// An open stream that closes itself on every path. A writer that has
// finished hands it to file_close_checked with release().
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FILE* file_open_read(const char* name);   // "rb"

// Opens `name` for a writer: "wb", unless the safe save has prepared the
// file behind that name (file_write_redirect), in which case the writer gets
// a stream on that file (empty and new, or a socket the name stands for),
// and nothing is created by the name.
FILE* file_open_write(const char* name);

// Makes file_open_write(name) answer a stream on a duplicate of `fd` until
// it is called again; a null name ends it. `name` must outlive the setting.
void file_write_redirect(const char* name, int fd);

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

// Flushes, checks the stream's error flag and closes: IMG_OK only when
// every write reached the file. The stream is closed in every case.
int file_close_checked(FILE* file);

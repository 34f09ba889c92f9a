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

// Whether `name` is a regular file (after links), as a load needs before
// it opens one: IMG_OK, or 0 with the reason (a folder is EISDIR, another
// kind REASON_NOT_REGULAR with its S_IFMT bits).
int file_check_regular(const char* name);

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

// Reads up to n bytes at `offset` of the file below `descriptor`, leaving
// its position alone, from any thread; stops at the file's end. Answers the
// number of bytes read.
size_t file_read_at_descriptor(int descriptor, int64_t offset, void* buffer, size_t n);

// Writes all n bytes to the descriptor at `offset`, or at its position when
// `offset` is below 0; IMG_OK, or 0 with the reason.
int file_write_descriptor(int fd, int64_t offset, const void* buffer, size_t n);

// A work buffer for row reads, grown to the largest read asked of it.
// Declare as `FileRows rows{};`; file_rows_free releases it.
struct FileRows {
    unsigned char* data;  // malloc'd
    size_t room;
};

// Reads `count` rows of `span` bytes, the first at `at` and each next one
// `stride` bytes after the one before (stride >= span), into `work`: in one
// read when the rows lie close together and the whole run is small, else
// one read a row. Answers where the first row landed, or null for want of
// memory; *pitch is the distance from one row to the next there. Bytes the
// file lacks read as 0 and set *ends_early.
const unsigned char* file_read_rows(FILE* file, int64_t file_bytes, FileRows* work, int64_t at,
                                    int64_t stride, size_t span, int count, size_t* pitch,
                                    bool* ends_early);

// Makes `work` hold at least n bytes; false for want of memory.
bool file_rows_room(FileRows* work, size_t n);

void file_rows_free(FileRows* work);

// Writes n bytes at `offset` of the file below `file` (a regular file),
// past whatever the stream holds buffered; IMG_OK when all were written.
int file_write_at(FILE* file, int64_t offset, const void* buffer, size_t n);

// Writes n bytes at the stream's place past whatever it holds buffered:
// flushes the stream, then writes straight to its descriptor, so that a
// band costs one call. IMG_OK when all were written.
int file_write(FILE* file, const void* buffer, size_t n);

// The end of a writer: flushes the stream and checks its error flag, IMG_OK
// only when every write so far reached the file. The stream stays open;
// whoever opened it closes it and checks that close.
int file_flush_checked(FILE* file);

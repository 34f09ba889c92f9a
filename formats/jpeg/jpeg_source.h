// A libjpeg data source that reads a file by position, through its
// descriptor, from the file's first byte: a second decoder of a file that
// another decoder reads through its stream at the same time, neither moving
// the other's place.
#pragma once

#include <cstdio>

#include <jpeglib.h>

// Sets up `codec` to read the file below `descriptor`. Like the library's
// stdio source, it warns and ends the data with an end-of-image marker when
// the file ends early, and fails on a file with no data at all.
void jpg_positioned_src(j_decompress_ptr codec, int descriptor);

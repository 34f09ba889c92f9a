// The memory of a picture's planes. One file per platform implements it.
#pragma once

#include <cstddef>

// n bytes for a plane, or null with REASON_NO_MEMORY recorded; free() frees.
unsigned char* image_plane_alloc(size_t n);

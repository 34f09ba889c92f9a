// Popularity colour reduction of a true-colour image to a palette image.
#pragma once

#include "image/image.h"

int quantize_popularity(Image* out, Image source, int colour_count, int first_index);

// The words of a failure's reason, printed after its error line.
#pragma once

#include "image/image.h"
#include "image/reason.h"

// Prints "Reason: <words>" on standard error for `reason`; nothing for
// REASON_NONE.
void reason_print(Reason reason);

// The reason of a clip that could not be made: `clip` outside the
// `width` x `height` picture, or a clip over what a picture in memory may
// hold; `recorded` when it says there was no memory for it.
void reason_print_clip(ImageWindow clip, int width, int height, Reason recorded);

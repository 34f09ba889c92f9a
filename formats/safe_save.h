// The safe save, and the process-wide set-up it relies on.
//
// A picture saved to a regular file is written into a file of its own in the
// output's folder and takes the output's name only once the writer has
// succeeded, so a failed or interrupted save leaves an existing file exactly
// as it was. The new file is an unnamed one (O_TMPFILE) wherever the file
// system allows it: a process killed half-way leaves nothing in any folder,
// since the kernel reclaims a file that was never given a name. Where the file
// system refuses unnamed files, the file is written in a private folder made
// beside the output, which the catchable signals' clean-up removes.
#pragma once

#include "formats/format.h"
#include "image/image.h"

// Called once at the start of main, before anything is opened or printed:
// - any of the standard descriptors 0, 1 and 2 that is closed is opened on
//   /dev/null, so that no file the program opens can become a standard
//   stream (the progress indicator would write into it);
// - SIGPIPE and SIGXFSZ are ignored, so that a closed standard output or a
//   file-size limit fails a write instead of killing the process mid-save;
// - of SIGHUP, SIGINT, SIGQUIT and SIGTERM, those that were ignored when
//   the program started stay ignored and get no clean-up handler; the others
//   keep their default action, with the clean-up of a private-folder save
//   before it.
// Answers IMG_OK, or 0 when a standard descriptor cannot be opened.
int safe_save_init();

// Saves `image` under `name` with the writer that `format` selects.
// A regular file (after symbolic links) and a name that does not exist yet
// are written beside the final target and renamed over it: a link stays a
// link, and an existing file keeps its permission bits, its extended
// attributes (its ACL among them: a save that cannot keep the ACL fails)
// and, where permitted, its owner, and is synced to disk with its folder.
// Other outputs (devices, FIFOs, and what a link such as /dev/stdout leads
// to when it is a pipe, a terminal or a socket) are written directly.
// Names are taken relative to the opened folder, so the length of the
// whole path does not matter.
int safe_save(const char* name, FileFormat format, Image image, const JpegMarkers* markers);

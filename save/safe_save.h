// The safe save.
//
// A picture saved to a regular file is written into a file of its own in the
// output's folder and takes the output's name only once the writer has
// succeeded, so a failed or interrupted save leaves an existing file exactly
// as it was. The new file is an unnamed one (O_TMPFILE) wherever the file
// system allows it: a process killed half-way leaves nothing in any folder,
// since the kernel reclaims a file that was never given a name. Where the file
// system refuses unnamed files, the file is written in a private folder made
// beside the output (save/private_folder.h), which the catchable signals'
// clean-up removes.
//
// A save is safe_save_begin, which answers the stream to write, then the
// writer on that stream, then safe_save_end, which closes the stream and
// gives the file its name when the writer succeeded.
#pragma once

#include <cstdio>

#include "save/target.h"

enum SafeSaveWay {
    SAFE_SAVE_DIRECT,   // not a regular file: written as it is
    SAFE_SAVE_UNNAMED,  // an unnamed file in the target's folder
    SAFE_SAVE_PRIVATE,  // a file in a private folder beside the target
    SAFE_SAVE_BESIDE,   // a hidden file beside the target, deleted unless committed (Windows)
};

// A save between its begin and its end. Declare as `SafeSave save;`.
struct SafeSave {
    SafeSaveWay way = SAFE_SAVE_DIRECT;
    SaveTarget target;  // taken over from safe_save_begin's caller
    int fd = -1;        // the new file, kept open to settle and name it
#ifdef _WIN32
    wchar_t* temp = nullptr;  // the new file's path beside the target (malloc'd)
#endif
};

// Whether the system refuses to put a file in place over one that is open,
// as Windows does: whoever holds the input of an in-place save open closes
// it before safe_save_end.
extern const bool SAFE_SAVE_INPUT_CLOSED_FIRST;

// Starts a save to the output `target` stands for (from save_target_find)
// and answers the stream the picture is to be written to, or null when
// nothing can be saved there (the save is then over, with nothing left to
// end). The save takes over what `target` holds and leaves it empty; an
// empty one, whose name was not found, answers null.
// A regular file (after symbolic links) and a name that does not exist yet
// are written beside the final target and renamed over it: a link stays a
// link, and an existing file keeps its permission bits, its extended
// attributes (its ACL among them: a save that cannot keep the ACL fails)
// and, where permitted, its owner, and is synced to disk with its folder.
// An existing file the user may not write to fails as opening it for
// writing would, rather than being replaced. Other outputs (target.direct)
// are written as they are; an open descriptor among them must have been
// opened for writing.
FILE* safe_save_begin(SaveTarget* target, SafeSave* save);

// Starts the disk's write-back of what has been written to the new file so
// far, without waiting for it, so that the sync at the end finds less to
// do; nothing for an output written directly.
void safe_save_write_back(const SafeSave* save);

// Ends the save that `file` (from safe_save_begin) belongs to: closes the
// stream, checking the close, and, when `ok` is nonzero and the close
// succeeded, gives the new file the target's name. Otherwise the new file
// goes and an existing file of that name stays as it was. Answers IMG_OK
// only when the picture was saved.
int safe_save_end(SafeSave* save, FILE* file, int ok);

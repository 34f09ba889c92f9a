// The record of a save's output on a POSIX system: the folder that holds
// the target's entry, open, and the entry's name there (save/target.h).
#pragma once

#include <climits>
#include <sys/stat.h>

struct SaveTarget {
    const char* name = nullptr;     // the name found (not copied), or null
    int folder = -1;                // the folder that holds the target's entry
    char entry[NAME_MAX + 1] = {};  // the target's name there
    bool exists = false;            // a regular file to be replaced
    struct stat old = {};           // that file's status
    bool direct = false;            // not a regular file: written as it is, with no folder
    int descriptor = -1;            // a direct output that is this open descriptor of the
                                    // process, named as one, else -1
};

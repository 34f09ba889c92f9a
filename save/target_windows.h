// The record of a save's output on Windows: the target's whole path in the
// long form (save/target.h). Windows has no names of a process's open
// descriptors: `descriptor` stays -1.
#pragma once

struct SaveTarget {
    const char* name = nullptr;      // the name found (not copied), or null
    wchar_t* path = nullptr;         // the target's whole path, after links (malloc'd)
    bool exists = false;             // a regular file to be replaced
    unsigned long attributes = 0;    // that file's attributes (FILE_ATTRIBUTE_*)
    bool direct = false;             // not a regular file: written as it is
    bool folder = false;             // a direct output that is a folder: no output at all
    int descriptor = -1;             // never a descriptor on Windows
};

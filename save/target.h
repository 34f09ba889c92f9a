// Which file a save's output name stands for.
//
// A regular file, and a name that does not exist yet, are found as a
// folder and an entry in it, after symbolic links, so that the save can
// write a new file beside the final target and give it the entry's name: a
// link stays a link. Other outputs (devices, FIFOs, what a link leads to
// when it is a pipe or a terminal) are written directly. So is a name of
// one of the process's open descriptors (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N, or a link leading to one): the descriptor
// itself, written where it stands whatever it is open on, a regular file
// included. Names are taken relative to the opened folder, so the length
// of the whole path does not matter.
#pragma once

// What a name stands for, from save_target_find to safe_save_begin, which
// takes it over, or to save_target_free: the record SaveTarget, declared as
// `SaveTarget target;`, whose fields below hold on every system (the rest
// is the system's):
//   const char* name  the name found (not copied), or null
//   bool exists       a regular file to be replaced
//   bool direct       not a regular file: written as it is
//   int descriptor    a direct output that is an open descriptor of the
//                     process, named as one, else -1
#ifdef _WIN32
#include "save/target_windows.h"
#else
#include "save/target_posix.h"
#endif

// Finds what `name` stands for, following symbolic links one by one: the
// regular file to replace, the entry to create (a name that does not exist,
// or the missing target of a dangling link), or an output that is not a
// regular file, marked direct. Nothing is opened but folders. Answers
// IMG_OK, or 0 when nothing can be saved there, with `target` left empty.
// A save looks its output up once: the record tells the writer's caller
// whether the output is written directly, and the save starts from it
// (safe_save_begin, save/safe_save.h).
int save_target_find(const char* name, SaveTarget* target);

// Whether `target` is an open descriptor on the file that `fd` is open on
// (the input's, say): writing it would change that file under its reader.
bool save_target_is_open_on(const SaveTarget& target, int fd);

// Closes what `target` holds and leaves it empty; an empty one is left so.
void save_target_free(SaveTarget* target);

// The private folder, for file systems without unnamed files: the new file
// is written in a folder of its own (mode 0700) made beside the output, and
// renamed from there over the target. A catchable signal that ends the
// process meanwhile (SIGHUP, SIGINT, SIGQUIT, SIGTERM) removes the folder
// and its file first. One private-folder save at a time.
#pragma once

// Notes which of SIGHUP, SIGINT, SIGQUIT and SIGTERM the program's caller
// left ignored (nohup, trap '' INT): those stay ignored and get no clean-up
// handler; the others keep their default action, with the clean-up of a
// private-folder save before it. Called once by process_init.
void private_folder_init();

// Makes the private folder in `folder` and creates the new file in it
// afresh, with the clean-up handlers installed first. Answers the file's
// descriptor, or -1 with the handlers restored and nothing left behind.
int private_folder_begin(int folder);

// Renames the complete private file to `entry` in `folder` when `ok` is
// nonzero, else removes it, and removes the private folder in either case;
// the handlers then go. The file's descriptor must be closed first. Answers
// whether the file took the name.
int private_folder_end(int folder, const char* entry, int ok);

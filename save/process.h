// The process-wide set-up that keeps a save from being corrupted by a
// standard stream or killed half-way.
#pragma once

// Called once at the start of main, before anything is opened or printed:
// - any of the standard descriptors 0, 1 and 2 that is closed is opened on
//   /dev/null, so that no file the program opens can become a standard
//   stream (the progress indicator would write into it);
// - SIGPIPE and SIGXFSZ are ignored, so that a closed standard output or a
//   file-size limit fails a write instead of killing the process mid-save;
// - the safe save notes which of its clean-up signals the program's caller
//   left ignored (private_folder_init).
// Answers IMG_OK, or 0 when a standard descriptor cannot be opened.
int process_init();

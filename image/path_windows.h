// File names on Windows: UTF-8 inside the program, as on other systems,
// and UTF-16 at the system's calls, in the long form that passes the
// 260-character limit of the old calls.
#pragma once

#include <cstdio>

// `utf8` as UTF-16 (malloc'd), or null with errno set: EILSEQ for bytes
// that are not UTF-8, ENOMEM.
wchar_t* win_wide(const char* utf8);

// The whole path of the file `utf8` names, made absolute against the
// current folder: "\\?\C:\..." or "\\?\UNC\server\share\...", which the
// wide calls take at any length. A device (NUL, CON, COM1, a pipe's
// "\\.\pipe\..." name) keeps the form GetFullPathNameW gives it
// ("\\.\NUL"). Malloc'd, or null with errno set.
wchar_t* win_long_path(const char* utf8);

// Whether `path` (from win_long_path) names a device rather than a file.
bool win_is_device_path(const wchar_t* path);

// The errno value that says what the Windows error code `error` says, for
// the program's texts.
int win_errno(unsigned long error);

// Records the calling thread's last Windows error as the failure's reason
// (REASON_SYSTEM with its errno) and answers 0.
int win_fail();

// Opens a C stream on `handle` (which it takes over, closing it on failure)
// with `mode` ("rb", "wb"); null with errno set.
FILE* win_stream(void* handle, const char* mode);

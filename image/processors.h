// The processors a process may run its threads on: for work shared out
// among threads, which on fewer processors only adds their cost. One file
// per platform implements it.
#pragma once

// Processors in this process's affinity mask (what `taskset` or a
// container's cpuset leave it), or 0 when the system does not say.
int processors_usable();

// What the test support's system files share with its common part.
#pragma once

#include <string>
#include <vector>

// The contents of the file `path`, which is then removed.
std::string slurp_and_remove(const std::string& path);

// Fails the running test when `argv` runs an independent decoder or encoder
// and the test's suite is not an Interop one.
void interop_check(const std::vector<std::string>& argv);

// The process's environment, as environ holds it.
char** environment_entries();

// The words of a system error (an errno value), one file per platform: the
// same words on every system, so that a script's log reads alike.
#pragma once

const char* system_error_text(int error);

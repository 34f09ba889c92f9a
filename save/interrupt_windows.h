// The console's Ctrl-C, Ctrl-Break and close events during a save on
// Windows: the handler removes the new file of a save in progress before
// the process ends, as the catchable signals' clean-up does elsewhere.
#pragma once

// Installs the handler; called once by process_init.
void save_interrupt_init();

// The save whose new file is `temp` has begun (it is removed on an
// interrupt) or, with null, is over.
void save_interrupt_pending(const wchar_t* temp);

// Around the commit: an interrupt waits while the new file takes its name,
// and, once it has come, no commit begins. The release ends the save's
// turn: its file is no longer the handler's to remove.
void save_interrupt_hold();
void save_interrupt_release();

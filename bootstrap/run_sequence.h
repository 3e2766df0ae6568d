// The run sequence: turns the bootstrap's own executable file into a started
// setup program (work directory, language, progress window, extraction,
// SETUP.PKG, start, wait, clean-up), and the clean-up at the end of the
// process. Win32 only.
#ifndef BOOTSTRAP_RUN_SEQUENCE_H
#define BOOTSTRAP_RUN_SEQUENCE_H

#include <windows.h>

// Runs the whole sequence for the module `instance` with the command-line
// tail `tail` (the process command line after the program name and the
// blanks behind it; handed on to the setup program literally).
// Returns 1 when the run reached the start of the setup program, whether or
// not the start succeeded; 0 when it stopped earlier. Every stop has been
// reported to the user in a message box before it returns, except a
// cancelled language choice and a session's end while the setup program is
// extracted, which stop silently.
int RunBootstrap(HINSTANCE instance, const char* tail);

// Runs after RunBootstrap whatever it returned: removes what a stopped run
// left in the work directory, frees the common controls and releases the
// bootstrap state. Returns 1.
int ShutdownBootstrap();

// Restricts the library search of this process to the system directory
// where the platform allows it. Called first thing: an installer usually
// runs from a downloads folder, where a planted library of a system name
// would otherwise be found before the real one. True when the restriction
// is in force; false on a platform without it (system libraries are then
// loaded by full path).
bool RestrictLibrarySearch();

#endif

// The run sequence: turns the bootstrap's own executable file into a started
// setup program (work directory, language, progress window, extraction,
// SETUP.PKG, start, wait, clean-up), and the clean-up at the end of the
// process. Win32 only.
#ifndef BOOTSTRAP_RUN_SEQUENCE_H
#define BOOTSTRAP_RUN_SEQUENCE_H

#include <windows.h>

// The bootstrap's exit codes of its own; when the setup program ran, its
// exit code is the bootstrap's.
constexpr DWORD kExitStopped = 1;         // stopped before the setup program
constexpr DWORD kExitLaunchFailed = 104;  // the setup program could not be started (B104)

// Runs the whole sequence for the module `instance` with the command-line
// tail `tail` (the process command line after the program name and the
// blanks behind it; handed on to the setup program literally).
// Returns the exit code of the process: the setup program's when it ran
// (anything, 0 included); kExitLaunchFailed when it could not be started;
// kExitStopped when the run stopped earlier (every stop has been reported,
// in a box or, silent, in the log, except a cancelled language choice and a
// session's end while the setup program is extracted, which stop without a
// message) or when the setup program's end could not be awaited. The log says which case happened.
DWORD RunBootstrap(HINSTANCE instance, const char* tail);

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

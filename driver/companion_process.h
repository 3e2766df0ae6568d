// Ends a running "RiDuzero.exe" before the setup program starts. The
// process-snapshot functions are bound at run time, so a platform without
// them still runs the bootstrap (nothing is ended there).
#ifndef DRIVER_COMPANION_PROCESS_H
#define DRIVER_COMPANION_PROCESS_H

// The part of `path` after its last backslash. A trail byte of a
// double-byte character is never taken for a backslash: `isLeadByte` tells
// lead bytes of the code page (null: single-byte code page). Portable.
const char* ExecutableBaseName(const char* path, bool (*isLeadByte)(unsigned char));

// Ends the first process, in snapshot order, whose executable name (after
// its last backslash) is "RiDuzero.exe" without regard to case. Returns 1
// when the process list could be read, whether or not a process was ended;
// 0 when the snapshot functions are missing or no snapshot can be taken.
// Failing to open or end the process is not reported. Windows only.
int TerminateCompanionProcess();

#endif

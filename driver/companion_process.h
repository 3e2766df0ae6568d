// Ends a running "RiDuzero.exe" before the setup program starts. The choice
// of the process is portable logic over CompanionPlatform; the Win32 table
// binds the process-snapshot functions at run time, so a platform without
// them still runs the bootstrap (nothing is ended there).
#ifndef DRIVER_COMPANION_PROCESS_H
#define DRIVER_COMPANION_PROCESS_H

#include <cstddef>
#include <cstdint>

// How long the bootstrap waits for the ended process to be gone.
constexpr uint32_t kCompanionExitWaitMs = 5000;

// What ending the companion asks of the platform.
struct CompanionPlatform {
    // The process list: null when it cannot be read. `nextProcess` gives
    // the next entry's identifier and executable name (cut to `size` bytes)
    // and false at the end.
    void* (*openProcessList)();
    bool (*nextProcess)(void* list, uint32_t* id, char* name, size_t size);
    void (*closeProcessList)(void* list);
    // Lead bytes of the code page's double-byte characters (null: none).
    bool (*isLeadByte)(unsigned char c);
    // Whether process `id` runs in this process's session; false when that
    // cannot be told.
    bool (*inThisSession)(uint32_t id);
    // Opens process `id` with the right to end it (and to wait for it)
    // only; null when it cannot be opened.
    void* (*openProcess)(uint32_t id);
    bool (*terminate)(void* process);
    // Waits at most `milliseconds` for the process to exit.
    void (*awaitExit)(void* process, uint32_t milliseconds);
    void (*closeProcess)(void* process);
};

// The part of `path` after its last backslash. A trail byte of a
// double-byte character is never taken for a backslash: `isLeadByte` tells
// lead bytes of the code page (null: single-byte code page). Portable.
const char* ExecutableBaseName(const char* path, bool (*isLeadByte)(unsigned char));

// Ends the first process, in list order, whose executable name (after its
// last backslash) is "RiDuzero.exe" without regard to case, that runs in
// this session and that can be opened to be ended; a match in another
// session, or one that cannot be opened or ended, is passed over. Waits up
// to kCompanionExitWaitMs for it to exit. Returns 1 when the process list
// could be read and had an entry, whether or not a process was ended; 0
// otherwise. Portable.
int EndCompanionProcess(const CompanionPlatform* platform);

// EndCompanionProcess with the Win32 table. Windows only.
int TerminateCompanionProcess();

#endif

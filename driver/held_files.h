// Files of the work directory held from their check until their use: the
// setup program until it has started, the language and picture libraries
// while they are loaded. A held file is open for reading without write or
// delete sharing, so no other process can write, rename or delete it; the
// platform's own loader and process start still open it. Windows only.
//
// Threads: the holds are one table without a lock, so one thread at a time
// calls these functions. The extraction thread (bootstrap/setup_extraction.h)
// holds what it extracts while it runs; the window's thread calls none of
// them from StartSetupExtraction until FinishSetupExtraction has returned
// (a session's end first waits for that thread to stop), and every other
// call is the window's thread's.
#ifndef DRIVER_HELD_FILES_H
#define DRIVER_HELD_FILES_H

#include <cstdint>

struct PackageArchive;

// Holds the plain file `path` (never a link) and checks, while holding it,
// that its content has the package CRC `crc`. True when held; false, holding
// nothing, when it cannot be opened so (another process has it open to
// write or delete it), is no plain file, or its content differs: a file
// changed between its extraction and its hold is never used.
bool HoldFile(const char* path, uint32_t crc);

// HoldFile for the entry `name` just extracted from `archive` into
// `directory`, with the entry's own CRC. On failure sets ArchiveError: 5
// when the content differs, 8 when the file cannot be held.
bool HoldExtractedEntry(PackageArchive* archive, const char* directory, const char* name);

// Whether `path` is held (compared without regard to case).
bool IsFileHeld(const char* path);

// Lets go of `path`; nothing happens when it is not held.
void ReleaseHeldFile(const char* path);

#endif

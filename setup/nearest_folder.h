// The nearest folder that exists at or above a path the user typed, for the
// folder browser's start and the free space of the drive a folder would be
// on. Portable: the caller says what exists (the Win32 side asks the system,
// tests use a list).
#ifndef SETUP_NEAREST_FOLDER_H
#define SETUP_NEAREST_FOLDER_H

#include <string>

// `path` when `exists` says it is a folder, else the nearest folder above it
// that is, going up one backslash at a time down to the drive's root
// ("C:\"). Empty when none is: a drive that does not exist, a share
// ("\\server\share") that does not, or not a full path. Never goes above a
// share to the current drive's root.
std::wstring NearestExistingFolder(std::wstring path, bool (*exists)(const std::wstring& folder));

#endif

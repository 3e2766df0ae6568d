// Paths for the ANSI functions of the platform, which the bootstrap and the
// package library use throughout: a path with characters outside the ANSI
// code page comes out of them as '?' and names nothing, but its short form
// (plain ASCII where the file system keeps 8.3 names) names the same file.
// Windows only, but without <windows.h>: the platform's types are spelt as
// <windows.h> defines them (DWORD is unsigned long, HMODULE a pointer to
// struct HINSTANCE__, WINAPI __stdcall), so that a file including this one
// does not take in the whole Windows API.
#ifndef DRIVER_NARROW_PATH_H
#define DRIVER_NARROW_PATH_H

#include <cstddef>

struct HINSTANCE__;

// GetShortPathNameW's type.
typedef unsigned long(__stdcall* ShortPathFunction)(const wchar_t* path, wchar_t* shortPath, unsigned long size);

// Puts into `narrow` (`size` bytes) an ANSI path that names the existing
// file or folder `wide`: `wide` itself when the code page holds all its
// characters, else its short form from `shortPath` (GetShortPathNameW when
// null). False, with `narrow` empty, when neither form converts without loss
// or fits.
bool NarrowPath(const wchar_t* wide, char* narrow, size_t size, ShortPathFunction shortPath = nullptr);

// The full path of `module` (null: the program) as NarrowPath gives it, taken
// with the wide function so that a folder outside the code page is not lost.
// False when there is no such form; *error then holds the platform's last
// error code (0 when the short form exists but does not convert either).
bool ReadModulePath(HINSTANCE__* module, char* path, size_t size, unsigned long* error);

#endif

// What the C interface needs from the system besides the extraction
// engine: its paths in the platform's own form (UTF-16 on Windows, so that
// names outside the ANSI code page work; bytes elsewhere), and the code page
// of stored names. One implementation per platform (sdk_platform_win32.cpp,
// sdk_platform_posix.cpp); nothing else in sdk/ includes a system header.
#ifndef SDK_SDK_PLATFORM_H
#define SDK_SDK_PLATFORM_H

#include <string>

#include "extract/extract.h"

namespace qstsdk {

using extract::NativePath;

// Path conversions; each returns a QstResult (QST_OK or QST_BAD_PATH).
// Narrow: the ANSI code page on Windows, unchanged elsewhere.
int NarrowToNative(const char* text, NativePath* path);
// Wide: UTF-16 on Windows, UTF-8 elsewhere.
int WideToNative(const wchar_t* text, NativePath* path);
// A path the package library's narrow file calls can open: on Windows the
// ANSI form, else the short (8.3) form when a name does not map.
int NativeToLibrary(const NativePath& path, std::string* narrow);
// The code page entry names are read in: the ANSI code page on Windows,
// 1252 (the packaging tool's default) elsewhere.
unsigned EntryCodePage();

}  // namespace qstsdk

#endif

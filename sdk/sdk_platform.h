// What the C interface needs from the file system, in the platform's own
// path form: UTF-16 on Windows (so that names outside the ANSI code page
// work), bytes elsewhere. One implementation per platform
// (sdk_platform_win32.cpp, sdk_platform_posix.cpp); nothing else in sdk/
// includes a system header.
#ifndef SDK_SDK_PLATFORM_H
#define SDK_SDK_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace qstsdk {

#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// Path conversions; each returns a QstResult (QST_OK or QST_BAD_PATH).
// Narrow: the ANSI code page on Windows, unchanged elsewhere.
int NarrowToNative(const char* text, NativePath* path);
// Wide: UTF-16 on Windows, UTF-8 elsewhere.
int WideToNative(const wchar_t* text, NativePath* path);
// A path the package library's narrow file calls can open: on Windows the
// ANSI form, else the short (8.3) form when a name does not map.
int NativeToLibrary(const NativePath& path, std::string* narrow);
// One component of a stored entry name (ANSI code page) as a native name.
int EntryNameToNative(const std::string& name, NativePath* component);

NativePath JoinPath(const NativePath& folder, const NativePath& name);
// The folder part of `path` (empty when it has none).
NativePath ParentPath(const NativePath& path);
// A temporary name in `folder` for attempt `n`: "~qst<n>.tmp".
NativePath TemporaryName(const NativePath& folder, unsigned n);

// What is at `path`, links not followed.
enum class PathKind { Missing, File, Directory, Link, Other };
PathKind Inspect(const NativePath& path);

// Not a QstResult: the name is taken (by a file, a folder or a link).
constexpr int kNameTaken = -2;

// Creates one folder, never through a link. QST_OK, kNameTaken, or a
// QstResult from the system's error.
int MakeFolder(const NativePath& path);
// Creates a new file that does not exist yet, never through a link, open for
// reading and writing, with the Windows attribute bits `attributes` (0:
// none) given at its creation. Null with *result set on failure (kNameTaken
// when the name is taken).
FILE* CreateNewFile(const NativePath& path, uint32_t attributes, int* result);
// Whether CreateNewFile leaves exactly `attributes` on the new file; when
// not, ApplyAttributes after it. (Windows adds the archive bit to every new
// file.)
bool CreationSetsAttributes(uint32_t attributes);
// Puts `from` in the place of `to` (replacing a file there, also a
// read-only one). QST_OK or a QstResult.
int ReplaceWith(const NativePath& from, const NativePath& to);
void RemoveFile(const NativePath& path);
void RemoveFolder(const NativePath& path);
// Windows attribute bits (read-only, hidden, system, archive).
void ApplyAttributes(const NativePath& path, uint32_t attributes);

// The QstResult for a failed write on a stream into `folder` (errno after
// the C library call): disk full (also when the folder's volume has less
// room left than `needed` bytes: not every C library says ENOSPC), no
// rights, or any other write failure.
int WriteFailure(int error, const NativePath& folder, uint64_t needed);

}  // namespace qstsdk

#endif

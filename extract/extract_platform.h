// The engine's platform surface: held folders and what is done relative to
// them. One implementation per platform (extract_platform_posix.cpp,
// extract_platform_win32.cpp); the rest of the engine is portable. Not part
// of the engine's interface.
#ifndef EXTRACT_EXTRACT_PLATFORM_H
#define EXTRACT_EXTRACT_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "extract/extract.h"

namespace extract {

// A folder held open for the life of a target. On Windows it is held without
// delete sharing, so nobody can rename or remove it meanwhile.
struct HeldFolder;

// Opens the existing folder `path`, following links (the caller's choice).
// Null with *result when it cannot (NO_ENTRY when nothing is there,
// WRITE_FAILED when it is no folder).
HeldFolder* HoldFolderPath(const NativePath& path, int* result);
// Opens the folder `name` in `parent`, creating it first when `create`,
// never through a link or reparse point. *created tells whether this call
// made it. Null with *result: NO_ENTRY (missing, not created),
// LINK_IN_TARGET, WRITE_FAILED (something else is there) or the system's
// reason.
HeldFolder* HoldFolderIn(HeldFolder* parent, const NativePath& name, bool create, bool* created, int* result);
void ReleaseFolder(HeldFolder* folder);
// What the system calls a held folder.
void FolderIdentity(const HeldFolder* folder, uint64_t identity[2]);

// What is at `name` in `folder`, links not followed.
enum class Kind { MISSING, FILE, FOLDER, LINK, OTHER };
Kind InspectIn(HeldFolder* folder, const NativePath& name);

// Creates the new file `name` in `folder` for reading and writing, never
// through a link, with the Windows attribute bits `attributes` where the
// platform gives them at creation. Null with *result (NAME_TAKEN when the
// name is taken); `identity` is the new file's.
FILE* CreateFileIn(HeldFolder* folder, const NativePath& name, uint32_t attributes, uint64_t identity[2],
                   int* result);
// Whether CreateFileIn leaves exactly `attributes` on the new file.
bool CreationSetsAttributes(uint32_t attributes);
// Renames `from` to `to` in `folder`, replacing a file or link `to` (also a
// read-only file). OK or a result.
int RenameIn(HeldFolder* folder, const NativePath& from, const NativePath& to);
// Windows attribute bits on `name` in `folder` (on POSIX read-only only).
void ApplyAttributesIn(HeldFolder* folder, const NativePath& name, uint32_t attributes);
// Removes `name` from `parent` when it is still the file (or, with
// `isFolder`, the empty folder) of `identity`; for a folder that the target
// holds, `held` is its handle, released here.
void RemoveIn(HeldFolder* parent, const NativePath& name, const uint64_t identity[2], bool isFolder,
              HeldFolder* held);

// The result for a failed write (errno `error`) into `folder` of a file of
// `size` bytes: DISK_FULL when the system says so, or when the folder's
// volume has less room left than the file or one output buffer; else no
// rights, or WRITE_FAILED.
int WriteFailureIn(HeldFolder* folder, int error, uint64_t size);

// Path pieces in the native form (JoinNative: extract.h).
// A component of code page `codePage` as a native name; BAD_PATH when it
// cannot be represented.
int NativeName(unsigned codePage, const std::string& component, NativePath* native);
// A name beside `name` for attempt `n`.
NativePath BesideName(const NativePath& name, unsigned n);
// Whether a file exists at the library's narrow `path`.
bool NarrowFileExists(const std::string& path);

}  // namespace extract

#endif

// The engine's platform surface: held folders and what is done relative to
// them. One implementation per platform (extract_platform_posix.cpp,
// extract_platform_win32.cpp); the rest of the engine is portable. Not part
// of the engine's interface.
#ifndef EXTRACT_EXTRACT_PLATFORM_H
#define EXTRACT_EXTRACT_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extract/extract.h"
#include "extract/extract_disk.h"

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


// ---------------------------------------------------------------- disk
// What Disk (extract_disk.h) does relative to held folders. A file or
// folder held by another program for now gives HELD_FOR_NOW.

// Sleeps for `milliseconds`.
void PauseMilliseconds(unsigned milliseconds);
// A component of a UTF-8 path as a native name; BAD_PATH when it is no
// valid UTF-8 or cannot be represented.
int NativeNameUtf8(const std::string& component, NativePath* native);
// The names in `folder`, held by HoldFolderForRemoval (not "." and "..").
// OK or a result.
int ListFolderIn(HeldFolder* folder, std::vector<NativePath>* names);
// Makes the folder `name` in `folder`: OK, NAME_TAKEN or a result.
int MakeFolderIn(HeldFolder* folder, const NativePath& name);
// Renames `from` in `fromFolder` to `to` in `toFolder`, never replacing:
// NAME_TAKEN when `to` exists. A link is renamed itself.
int MoveBetween(HeldFolder* fromFolder, const NativePath& from, HeldFolder* toFolder, const NativePath& to);
// Copies the plain file `from` to the new file `to` with its attributes
// and times, flushed; the new file is removed on failure.
int CopyBetween(HeldFolder* fromFolder, const NativePath& from, HeldFolder* toFolder, const NativePath& to);

// A plain file opened in a held folder, never through a link: for its
// removal (nobody else may write, rename or delete it meanwhile) or for
// reading.
struct OpenedFile;
// OK; NO_ENTRY, LINK_IN_TARGET (a link there), WRITE_FAILED (a folder or
// device), HELD_FOR_NOW or the system's reason.
int OpenFileIn(HeldFolder* folder, const NativePath& name, bool forRemoval, OpenedFile** file);
// Reads up to `size` bytes; *got 0 at the end.
int ReadOpened(OpenedFile* file, void* buffer, size_t size, size_t* got);
// Removes the file opened for removal (read-only too) and closes it: on
// Windows through its handle; on POSIX while its name still leads to it,
// else CANCELLED.
int RemoveOpened(OpenedFile* file);
void CloseOpened(OpenedFile* file);
// Writes the file `name` in `folder` whole or appended, flushed; never
// through a link (LINK_IN_TARGET) nor onto a folder (WRITE_FAILED).
int WriteFileIn(HeldFolder* folder, const NativePath& name, const std::string& bytes, bool append);

// Holds the folder `name` in `parent` for its removal, never through a
// link: null with *result as HoldFolderIn's.
HeldFolder* HoldFolderForRemoval(HeldFolder* parent, const NativePath& name, int* result);
// Removes the held, empty `folder` (`name` in `parent`) and releases it:
// OK, WRITE_FAILED when not empty, or a result.
int RemoveHeldFolder(HeldFolder* parent, const NativePath& name, HeldFolder* folder);
// Removes the link or reparse point `name` in `folder` itself, never what
// it leads to: OK, WRITE_FAILED when it is no link any more, or a result.
int RemoveLinkIn(HeldFolder* folder, const NativePath& name);
// Removes the root folder held as *root (opened at `path`) when it is
// empty and `path` still names it and no link: OK, CANCELLED (another
// folder there now) or a result. *root is null once the folder is gone or
// can no longer be held; else it is held still.
int RemoveRootFolder(HeldFolder** root, const NativePath& path);

}  // namespace extract

#endif

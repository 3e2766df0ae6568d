// Every change to disk below one root folder that a setup program and its
// uninstaller make, beyond the extraction itself: what is at a path, a new
// folder, a rename, a copy, the removal of one file after the caller has
// checked it is the file meant, of an empty folder, of a whole folder of
// ours. Each folder on the way is opened relative to its held parent and
// never through a link or reparse point, and held (on Windows without
// delete sharing, so that nobody can rename it or put a link in its place)
// while the call runs; the root is held for the life of the Disk. A file is
// removed through the very handle its check read, never by a name looked up
// again. One retry policy serves every route that meets a file another
// program holds for a moment (a scanner that opened a new file).
//
// Paths are relative to the root, UTF-8, with '\\' (or '/') between
// components, checked with the engine's name rules (SplitRelativeName);
// "" is the root. This header must not include <windows.h>.
#ifndef EXTRACT_EXTRACT_DISK_H
#define EXTRACT_EXTRACT_DISK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "extract/extract.h"

namespace extract {

// ---------------------------------------------------------------- retries

// A file that another program (a virus scanner, an indexer) has just
// opened refuses its opening, renaming or removal for a moment: the call is
// asked again, kHeldTries times in all, kHeldPauseMs apart (2 s).
constexpr unsigned kHeldTries = 20;
constexpr unsigned kHeldPauseMs = 100;

// What a platform call gives for such a refusal (a sharing or lock
// violation). Never leaves the engine: RetryWhileHeld turns it into
// WRITE_FAILED once the tries are spent.
constexpr int HELD_FOR_NOW = -1;

struct RetryPolicy {
    unsigned tries = kHeldTries;
    unsigned pauseMs = kHeldPauseMs;
    // Waits between tries; null: the system's sleep. A test passes a fake.
    void (*wait)(void* context, unsigned milliseconds) = nullptr;
    void* context = nullptr;
};

// Runs `attempt(context)` until it gives neither HELD_FOR_NOW nor
// ACCESS_DENIED (which a scanner's open also shows on Windows), at most
// policy.tries times. Its last result, HELD_FOR_NOW as WRITE_FAILED.
int RetryWhileHeld(int (*attempt)(void* context), void* context, const RetryPolicy& policy = RetryPolicy());

// The same for any callable (a lambda) returning a result.
template <typename Attempt>
int RetryWhileHeld(Attempt&& attempt, const RetryPolicy& policy = RetryPolicy()) {
    using Callable = typename std::remove_reference<Attempt>::type;
    int (*call)(void*) = [](void* context) -> int { return (*static_cast<Callable*>(context))(); };
    return RetryWhileHeld(call, static_cast<void*>(&attempt), policy);
}

// ---------------------------------------------------------------- disk

struct HeldFolder;

// What lies at a path. LINK also when a link or reparse point lies on the
// way to it.
enum class DiskKind { NONE, FILE, FOLDER, LINK };

// A file's check before its removal: called with each piece of its content
// in order (return true to read on, false to keep the file), then once
// with (nullptr, 0): true removes it. The content cannot change meanwhile.
typedef bool (*FileCheck)(void* context, const void* bytes, size_t size);

class Disk {
public:
    ~Disk();
    // Opens the existing folder `root` (a link there is followed: the
    // caller named it) and holds it. OK; NO_ENTRY when nothing is there,
    // WRITE_FAILED when it is no folder, or the system's reason.
    static int Open(const NativePath& root, std::unique_ptr<Disk>* disk, const RetryPolicy& retry = RetryPolicy());

    // Every call below returns OK or: UNSAFE_NAME (a path the name rules
    // refuse), BAD_PATH (not representable), LINK_IN_TARGET (a link or
    // reparse point at the path or on the way to it: nothing done),
    // NO_ENTRY (nothing there, or a folder on the way missing),
    // ACCESS_DENIED, DISK_FULL, WRITE_FAILED (something else there, a
    // folder not empty, a file held by another program past the retries).

    // What is at `path`; a result only for a path the rules refuse.
    int KindOf(const std::string& path, DiskKind* kind);
    // Makes the folder `path` in its existing parent; NAME_TAKEN when
    // anything is there already.
    int MakeFolder(const std::string& path);
    // Renames the file, link or folder (with all it holds) `from` to `to`,
    // both below the root; NAME_TAKEN when `to` exists.
    int Move(const std::string& from, const std::string& to);
    // Copies the file `from` (never through a link) to the new file `to`
    // with its attributes and times, flushed; NAME_TAKEN when `to` exists.
    int Copy(const std::string& from, const std::string& to);
    // Removes the file `path` (read-only too) when `check` (null: no check)
    // approves the content it reads from the open file; the removal goes
    // through that same open file, which nobody can write, rename or delete
    // meanwhile (on POSIX: removed only while its name still leads to it).
    // CANCELLED when the check keeps it or the file changed places;
    // WRITE_FAILED for a folder there; LINK_IN_TARGET for a link there.
    int RemoveFile(const std::string& path, FileCheck check, void* context);
    // RemoveFile for each of `count` paths in turn, `check` given
    // contexts[i] (null: null for each); each one's result in results[i],
    // and the first that is not OK returned (OK when all are). A folder on
    // the way to one path that the next path passes through as well stays
    // held between them, so that a list whose files of one folder come
    // together opens each folder once. Those folders are held (on Windows
    // without delete sharing) until the list leaves them.
    int RemoveFiles(size_t count, const char* const* paths, FileCheck check, void* const* contexts, int* results);
    // Removes the empty folder `path` through its own handle; "" removes
    // the root itself (only while it is the folder Open held), after which
    // every call gives NO_ENTRY. WRITE_FAILED when not empty.
    int RemoveFolder(const std::string& path);
    // RemoveFolder for each of `count` paths in turn (deepest first, for
    // folders that hold only folders of the list), as RemoveFiles goes:
    // each result in results[i], the first that is not OK returned, and a
    // folder above one path that the next path lies below too held on
    // between them (never the folder being removed).
    int RemoveFolders(size_t count, const char* const* paths, int* results);
    // Removes the folder `path` and all it holds: links inside are removed
    // as links, never entered. The first failure's result; what could be
    // removed is gone.
    int RemoveTree(const std::string& path);
    // The whole file `path` (at most `limit` bytes: BAD_PATH beyond),
    // never through a link.
    int ReadFile(const std::string& path, size_t limit, std::string* bytes);
    // Writes `bytes` to the file `path`, replacing it or appended, flushed;
    // created when missing, refused (LINK_IN_TARGET, WRITE_FAILED) where a
    // link or folder is.
    int WriteFile(const std::string& path, const std::string& bytes, bool append);

private:
    Disk() = default;
    // The folders above the last component of `path`, held from the root
    // down, and that component; `name` empty for the root.
    struct Place {
        std::vector<HeldFolder*> held;  // below the root, released by Leave
        std::vector<NativePath> names;  // their names, the root's child first
        HeldFolder* folder = nullptr;   // the last of them, or the root
        NativePath name;
    };
    // Fills `place` for `path`; the folders it holds already from an
    // earlier path are kept as far as `path` shares them. On failure it
    // may still hold some: Leave lets go of them all.
    int Reach(const std::string& path, Place* place);
    // The file `place` names opened, checked and removed (RemoveFile).
    int RemoveFileAt(const Place& place, FileCheck check, void* context);
    // RemoveFolder with `place` reached for `path` from where it was.
    int RemoveFolderIn(const std::string& path, Place* place);
    void Leave(Place* place);
    // RetryWhileHeld with this disk's policy.
    template <typename Attempt>
    int Again(Attempt&& attempt);
    int RemoveTreeIn(HeldFolder* parent, const NativePath& name);
    // `step` from one path to another, each reached as Reach does.
    template <typename Step>
    int Between(const std::string& from, const std::string& to, Step&& step);

    HeldFolder* root_ = nullptr;
    NativePath rootPath_;
    RetryPolicy retry_;
    bool denied_ = false;  // a refusal lasted past the retries once: the next is not waited for
};

}  // namespace extract

#endif

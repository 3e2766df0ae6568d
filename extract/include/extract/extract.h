// The extraction engine under both front ends, `qstpack extract` and the C
// interface's tree extraction: the rules that a stored name must pass to
// become a path below a target folder, the key under which two names are
// one file for Windows, the names of a package's further volumes, a target
// folder that is written without ever following a link or reparse point
// and that can remove exactly what one call created, the extraction of one
// entry into a file with the caller's context, and a whole tree's walk
// (ExtractTree) with the one answer to which entries share data or a solid
// block (PlanSharing): the front ends keep only their policy and messages.
//
// Nothing here keeps global state: every call carries what it needs. The
// platform is reached through two small files, extract_platform_posix.cpp
// and extract_platform_win32.cpp. This header must not include <windows.h>.
#ifndef EXTRACT_EXTRACT_H
#define EXTRACT_EXTRACT_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace extract {

// Paths in the platform's own form: UTF-16 on Windows, bytes elsewhere.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// ---------------------------------------------------------------- results

// The outcome of an engine call. Codes below 100 are the package library's
// (ArchiveError); the others are the engine's. The numbers are those of the
// C interface's QstResult, which hands them on unchanged.
enum Result : int {
    OK = 0,
    NO_MEMORY = 1,
    DAMAGED_DATA = 2,  // an entry's data is damaged or cut short; a volume is missing
    BAD_METHOD = 4,
    CONTENT_CRC = 5,
    RECORD_CRC = 6,
    RECORD_CUT = 7,
    WRITE_FAILED = 8,  // a file or folder cannot be created or written, for no reason below
    NO_PACKAGE = 11,
    INVALID_HANDLE = 12,
    CANNOT_OPEN = 13,
    NO_ENTRY = 14,
    BUSY = 20,
    CANCELLED = 100,
    UNSAFE_NAME = 102,     // a name would lead outside the target folder
    LINK_IN_TARGET = 103,  // a link or reparse point where a folder or file of the target is
    BAD_PATH = 104,        // a path the system cannot take
    ACCESS_DENIED = 105,
    DISK_FULL = 106,
    NAME_CLASH = 107,  // two entries would land on one path
    NAME_TAKEN = 108,  // a file is there already and the caller keeps it
};

// A short English text for a result, for messages ("no space left on the
// disk"); static.
const char* ResultText(int result);

// The result of a package library code (ArchiveError); an unknown code is
// DAMAGED_DATA.
int FromArchiveError(uint32_t code);

// ---------------------------------------------------------------- names

// Splits the part of a stored name below the target into its components and
// checks each against the one table of rules: both slashes separate;
// refused (false, `reason` set) are an empty name, one that begins with a
// root or a drive ("\x", "C:x"), an empty component ("a\\b"), "." and
// "..", a component of
// dots and blanks only or one ending in a dot or a blank, a control
// character, one of : < > " | ? * (so also alternate streams), a device
// name of Windows with any extension and any blanks or dots before it
// (CON, PRN, AUX, NUL, CLOCK$, CONIN$, CONOUT$, COM0-COM9 and LPT0-LPT9,
// also with the superscript digits 1, 2, 3 of the ANSI code pages), a
// component longer than 255 bytes, and a name ending in a separator.
bool SplitRelativeName(const std::string& relative, std::vector<std::string>* components, std::string* reason);

// A stored full name without its anchor: a leading drive ("C:"), then any
// roots or UNC slashes, so that "C:\Program Files\x" becomes
// "Program Files\x" for a target that stands for the whole drive.
std::string WithoutAnchor(const std::string& name);

// The characters of single-byte code page `number`: characters[b] is the
// Unicode character of byte b, or kNoCharacter for a byte the code page
// leaves undefined (the C1 control range counts as undefined everywhere).
// False when the system cannot convert that code page.
constexpr uint32_t kNoCharacter = 0xFFFFFFFFu;
bool LoadCodePageCharacters(unsigned number, uint32_t characters[256]);
// The upper-case form of a Unicode character as Windows compares file
// names (itself when it has none).
uint32_t UpperCase(uint32_t character);
// The key under which Windows takes names to be one file: each byte as the
// code page's character, in upper case.
std::u32string FoldName(const uint32_t characters[256], const std::string& bytes);

// The paths of one tree, as Windows compares them: no two files on one
// path, and no file where another needs a folder.
class TreePlan {
public:
    // Loads the code page the names are stored in. False when it is no
    // single-byte code page the system knows: then only ASCII letters are
    // compared without regard to case.
    bool Load(unsigned codePage);
    // Adds a file at `components`: OK or NAME_CLASH.
    int Add(const std::vector<std::string>& components);

private:
    uint32_t characters_[256] = {};
    std::vector<std::u32string> files_;
    std::vector<std::u32string> folders_;
    bool Known(const std::vector<std::u32string>& set, const std::u32string& key) const;
};

// One component of a stored name as a native name, from code page
// `codePage`: UTF-16 on Windows, UTF-8 elsewhere, exactly, whatever the
// system's own code page. OK, or BAD_PATH when it cannot be represented.
int ComponentToNative(unsigned codePage, const std::string& component, NativePath* native);

// Splits a native `path` into its folder ("." for a bare name) and its last
// component; false for a root or a path without a name.
bool SplitNative(const NativePath& path, NativePath* parent, NativePath* name);
// `name` below `folder` ("" for none) with the platform's separator.
NativePath JoinNative(const NativePath& folder, const NativePath& name);

// ---------------------------------------------------------------- volumes

// The file of volume `number` of the package whose first volume `first`
// names (the library's VolumeFileName): OK; BAD_PATH when the name does not
// fit; NO_ENTRY when no such file exists (it is never created).
int NextVolumeFile(const std::string& first, unsigned number, std::string* file);

// ---------------------------------------------------------------- target

struct HeldFolder;

// One file being written into a target.
struct OutputFile {
    size_t folder = 0;
    NativePath name;       // its final name
    NativePath written;    // the name it is written under: `name`, or one beside it
    ArchiveFile* file = nullptr;  // open for reading and writing, 64 KiB buffered
    bool inPlace = false;  // written under its final name, which was free
    uint64_t identity[2] = {0, 0};  // what the system calls the new file
};

// A target folder for one call. Every folder below the root is created or
// opened one step at a time relative to its held parent, never through a
// link or reparse point, and held until the target is released, so that no
// step of the path can be swapped for a link while files are written. A
// file whose name is free is created in place, never through a link; one
// whose name is taken is written beside it and takes its place when
// complete. What the call created (folders, from the root's missing parts
// on, and files) is recorded, and RollBack removes exactly that, each
// relative to its held folder and only while it is still the object the
// call created. Create, Commit and Abandon may run on several threads at
// once; Open, Folder and RollBack on one.
class Target {
public:
    ~Target();
    // Opens `root` (a link there is followed: the caller named it), with
    // `create` creating it and its missing parents one by one (else a
    // missing root is WRITE_FAILED). OK, or a result.
    static int Open(const NativePath& root, bool create, std::unique_ptr<Target>* target);

    // The folder `components` below the root, created or opened step by
    // step; *folder is its number for Create. OK, LINK_IN_TARGET,
    // WRITE_FAILED (a file in the way) or the system's reason.
    int Folder(const std::vector<NativePath>& components, size_t* folder);

    // How a taken name is treated: kept (NAME_TAKEN), replaced when it is a
    // file, or replaced when it is a file or a link.
    enum class Taken { KEEP, REPLACE_FILE, REPLACE_FILE_OR_LINK };

    // Starts the file `name` in `folder` with the Windows attribute bits
    // `attributes` (given at creation in place; applied at the commit to a
    // file written beside). OK with `file` open for reading and writing;
    // NAME_TAKEN, LINK_IN_TARGET (a link at the name that may not be
    // replaced), WRITE_FAILED (a folder at the name), DISK_FULL,
    // ACCESS_DENIED or another result.
    int Create(size_t folder, const NativePath& name, uint32_t attributes, Taken taken, OutputFile* file);
    // Flushes and closes the file and puts it in place. OK, or the result
    // of the failed step (a full disk is DISK_FULL wherever it shows);
    // the new file is then removed.
    int Commit(OutputFile* file, uint32_t attributes, uint64_t size);
    // Closes and removes the new file.
    void Abandon(OutputFile* file);

    // The result for a failed write into `folder` with `error` (errno) after
    // it: the same answer whichever step met a full disk.
    int WriteFailure(size_t folder, int error, uint64_t size);

    // Told of each object RollBack removes, after its removal: its path
    // below the root ("" for the root and the folders above it that Open
    // made, and when no memory is left for the path), how many are removed so far, it included, and how many there
    // are in all. Called on RollBack's thread.
    struct Removal {
        void (*removed)(void* context, const NativePath& path, size_t done, size_t total);
        void* context;
    };
    // Removes what this target created, newest first, telling `removal` of
    // each object when it has a function.
    void RollBack(Removal removal = {nullptr, nullptr});

private:
    Target() = default;
    struct Made {
        size_t folder;       // the folder it was made in
        NativePath name;
        uint64_t identity[2];
        bool isFolder;
        size_t held;         // for a folder: its own number
    };
    int Hold(size_t parent, const NativePath& name, bool create, size_t* folder);
    void Forget(const OutputFile& file);

    std::vector<HeldFolder*> folders_;      // [0] is the deepest existing part of the root's path
    size_t root_ = 0;
    std::vector<NativePath> keys_{NativePath()};  // each folder's path below folders_[0]
    std::map<NativePath, size_t> known_;    // folders below the root, by their path below it
    std::mutex lock_;                       // guards made_
    std::vector<Made> made_;
    unsigned temporaryCounter_ = 0;
};

// ---------------------------------------------------------------- entries

// One entry's extraction from an open archive into a file, with the caller's
// context: ExtractEntryWith's progress reports go to `progress` (a result of
// ARCHIVE_CANCEL stops), and further volumes are found beside `firstVolume`
// when they exist (`missingVolume` then names the one that does not).
struct EntryCall {
    std::string firstVolume;
    int32_t (*progress)(void* context, const ProgressRecord* record) = nullptr;
    void* context = nullptr;
    std::string missingVolume;  // out
    unsigned volumeChanges = 0;  // out
};

// Extracts `entry` of `archive` into `target` (ExtractEntryWith). Returns
// the package library's code as it is (ARCHIVE_OK ...).
uint32_t ExtractEntryTo(PackageArchive* archive, ArchiveEntry* entry, ArchiveFile* target, EntryCall* call);

// ---------------------------------------------------------------- trees

// The content hash of a written file, the one the setup program records to
// tell a file the user changed from the one installed: 64-bit FNV-1a over
// its bytes, from kContentHashStart, added to piece by piece. No defence
// against an attacker.
constexpr uint64_t kContentHashStart = 14695981039346656037ull;
uint64_t AddContentHash(uint64_t hash, const void* bytes, size_t length);

// One entry of a package as a tree's walk sees it, its pieces over volumes
// joined; names as stored (in the package's code page).
struct TreeEntry {
    std::string name;           // the stored name (the long one, else the short one)
    unsigned volume = 1;        // the volume of its first piece
    size_t index = 0;           // the first piece's place among that volume's records
    uint16_t method = 0;
    uint32_t size = 0;          // content bytes
    uint32_t crc = 0;
    uint32_t attributes = 0;
    uint32_t modifiedTime = 0;
    uint32_t dataPosition = 0;  // of the first piece
    uint64_t storedSize = 0;    // all pieces
    uint32_t extraWord = 0;     // a solid block's entry: its offset in the decoded block
    bool continues = false;     // goes on into a further volume
};

// The entry of record `node`, the `index`th of volume `volume`, as one piece.
TreeEntry EntryOfRecord(const ArchiveEntry* node, unsigned volume, size_t index);

constexpr size_t kNoEntry = SIZE_MAX;

// Which of `entries` share data, the one answer for every reader that
// decodes a package (extraction, test, listing): dataOf[i] is the first
// entry whose records claim the same data as entry i (the same volume,
// place, stored size, method, content size, CRC and, in a solid block,
// offset in it), whose decoding and check therefore hold for entry i too;
// i itself when there is none. blockOf[i] is the first entry of the solid
// block that entry i lies in (one volume, the same place and stored size),
// kNoEntry for an entry outside a block. An entry that goes on into a
// further volume, or has no stored bytes, shares nothing.
struct SharingPlan {
    std::vector<size_t> dataOf;
    std::vector<size_t> blockOf;
};
SharingPlan PlanSharing(const std::vector<const TreeEntry*>& entries);

// What a tree's walk reports to its caller, on the caller's thread only:
// an entry starts (entryDone 0), more of its content is written, or it is
// complete (entriesDone counts it). While `removing`, the call's files and
// folders are being removed after a failure or a cancel (with
// TreeRequest::reportRemoval): `entry` is the removed file's entry, or
// kNoEntry for a folder, named then by its stored name (the request's root
// for the target folder and the folders above it that the call made);
// `done` and `entriesDone` fall in step to 0.
struct TreeProgress {
    size_t entry = kNoEntry;
    const char* name = "";
    uint64_t entryDone = 0;
    uint64_t entrySize = 0;
    uint64_t done = 0;
    uint64_t total = 0;
    size_t entriesDone = 0;
    size_t entriesTotal = 0;
    bool removing = false;
    // In the report that completes an entry (`finished`): the 64-bit FNV-1a
    // hash of its content (ContentHashOf), taken from the bytes as they
    // were written, so that a caller recording it need not read the file
    // back. Else 0.
    bool finished = false;
    uint64_t contentHash = 0;
};

// An entry the walk could not write, or the tree it could not start.
struct TreeFault {
    enum Stage {
        PLAN,    // the tree: no case table for the code page
        TARGET,  // the tree: the target folder cannot be opened or made
        NAME,    // the entry's name is refused (`detail`: which rule)
        CLASH,   // an earlier entry lands on the same path or needs it as a folder
        CREATE,  // its folder or file cannot be made (NAME_TAKEN: a file is there and is kept)
        DATA,    // its data is damaged, or a volume is missing (`detail`: the volume's file)
        WRITE,   // its file cannot be written or put in place
    };
    size_t entry = kNoEntry;
    Stage stage = PLAN;
    int result = OK;
    std::string detail;
};

// The caller's part in a walk. Every function may be null, and all receive
// `context`.
struct TreeCallbacks {
    // Progress; a nonzero answer cancels the call (CANCELLED), except at
    // the report that completes the last entry (nothing is then undone)
    // and while removing.
    int (*progress)(void* context, const TreeProgress& progress) = nullptr;
    // An entry (or the tree) failed: true to leave that entry out and go on
    // with the others, false (or no function) to stop the call with that
    // fault's result. With a fault function the walk runs on one thread,
    // in order, and calls it there.
    bool (*fault)(void* context, const TreeFault& fault) = nullptr;
    void* context = nullptr;
};

// One tree's extraction.
struct TreeRequest {
    std::string firstVolume;               // the package's first volume as the library opens it
    const std::vector<TreeEntry>* entries = nullptr;
    // Which entries, and where. With `root` (a stored folder: "C:\App", a
    // trailing backslash or not; compared without regard to ASCII case):
    // the entries below it, each at its name below it. Without: those that
    // `wanted` chooses (all when null), each at its name WithoutAnchor.
    std::string root;
    bool (*wanted)(void* context, size_t entry) = nullptr;
    void* wantedContext = nullptr;
    // One entry instead, written as `fileName` right in `folder`, its name
    // unchecked (the caller chose it): kNoEntry for a tree.
    size_t single = kNoEntry;
    NativePath fileName;
    NativePath folder;            // the target
    bool createFolder = true;     // make it and its missing parents; else it must exist
    unsigned codePage = 1252;     // of the stored names
    Target::Taken taken = Target::Taken::REPLACE_FILE;
    unsigned threads = 1;         // workers at most (0: one per core); one for a package of volumes
    bool rollBack = true;         // remove what the call made when it fails or is cancelled
    bool reportRemoval = false;   // and report each removal to `progress`
};

// What the call did.
struct TreeOutcome {
    size_t written = 0;  // files put in place and left there, copies included
    bool archiveReplaced = false;  // *archive is another object now (or null)
};

// Extracts a tree of the package whose first volume `*archive` holds (the
// caller's open object; the walk may read through it, and when an entry
// leads it into another volume it is opened again on the first volume,
// replaced, or null when that fails, with outcome->archiveReplaced).
// Steps: the entries are chosen and every name is checked against the one
// table of rules and the tree's plan (TreePlan, in `codePage`; a code page
// the system has no case table for refuses the tree: BAD_PATH, before
// anything is written, since clashes could not be found); then the target
// is opened and all folders are made, so that the workers only write files;
// entries that share data are written from one decoding (PlanSharing), each
// solid block is decoded once, and the items go to up to `threads` workers,
// each reading through an archive object of its own. A file is written in
// place or beside its name, and committed only when complete and checked.
// Returns OK; NO_ENTRY when no entry is chosen; CANCELLED; the first fault
// that stopped the call (in entry order); or, when every fault went on, the
// first fault's result. With `rollBack`, a call that does not return OK (or
// NO_ENTRY) removes what it created (Target::RollBack), reporting each
// removal with `reportRemoval`. No global state: the package library's
// per-call ExtractEntryWith, never ArchiveError.
int ExtractTree(PackageArchive** archive, const TreeRequest& request, const TreeCallbacks& callbacks,
                TreeOutcome* outcome);

}  // namespace extract

#endif

// The WorkDirectory KVSETUP<n>.TMP (n 0 to 9) that receives every extracted
// file: where it goes (TEMP, else TMP, else the root of the fixed drive
// with the most free space; hidden at that root when the first choice
// cannot be created), clearing what earlier runs left behind, creating it,
// and removing it with its files.
// The logic reaches the file system only through WorkDirectoryPlatform, so
// it is tested on Linux against a double, and the user interface only
// through WorkDirectoryInterface; the bootstrap installs the Win32 table
// and its user interface's hooks at its start. No <windows.h> here: the
// user interface includes this header for RemoveWorkDirectory.
#ifndef DRIVER_WORK_DIRECTORY_H
#define DRIVER_WORK_DIRECTORY_H

#include <cstddef>
#include <cstdint>

struct HWND__;

constexpr unsigned kDriveFixed = 3;                 // platform drive type of a fixed disk
constexpr uint32_t kAttributesNormal = 0x80;        // no attribute set
constexpr uint32_t kAttributesHiddenSystem = 0x06;  // hidden and system
constexpr uint32_t kErrorCallNotImplemented = 120;
constexpr int kStaleSeconds = 3600;

// The platform's extended free-space query: bytes available to the caller,
// total bytes, total free bytes (may be null). Non-zero on success; on
// failure *error holds the platform's error code.
typedef int (*FreeSpaceExFunction)(const char* root, uint64_t* available, uint64_t* total,
                                   uint64_t* totalFree, uint32_t* error);

struct WorkDirectoryPlatform {
    // Drives.
    unsigned (*driveType)(const char* root);
    FreeSpaceExFunction (*findFreeSpaceEx)();  // null when the platform lacks it
    int (*freeSpaceClusters)(const char* root, uint32_t* sectorsPerCluster,
                             uint32_t* bytesPerSector, uint32_t* freeClusters,
                             uint32_t* totalClusters);
    // Creates an entry of a name of its own at `root` ("C:\\"), never
    // touching one that exists, and removes it again; 1 when the drive
    // took it.
    int (*probeDrive)(const char* root);
    // Environment and process. readEnvironment has GetEnvironmentVariableA's
    // contract: 0 when unset, the length when it fit, the size needed
    // (> size) when it did not.
    size_t (*readEnvironment)(const char* name, char* buffer, size_t size);
    int64_t (*currentTime)();                  // seconds since 1970, UTC
    unsigned (*setErrorMode)(unsigned mode);   // returns the previous mode
    // Files and directories.
    int (*pathExists)(const char* path);
    // Holds the folder `path` itself, never what a link there leads to, so
    // that no other run can claim, rename or remove it while it is held;
    // stores its creation time (seconds since 1970, UTC). Null when `path`
    // is no plain folder (a file, a link, a junction), when another run
    // holds it, or when its time cannot be read.
    void* (*claimDirectory)(const char* path, int64_t* created);
    // Clears the attributes of the claimed folder `path`, removes it when
    // it is empty and releases the claim.
    void (*dropDirectory)(void* claim, const char* path);
    // Calls visit(name) for each entry matching `pattern` ("dir\\*.*").
    void (*forEachEntry)(const char* pattern, void (*visit)(const char* name, void* context),
                         void* context);
    int (*setAttributes)(const char* path, uint32_t attributes);
    // Deletes `path`, read-only or not, when it is a plain file; never a
    // folder, a link or what a link leads to. 1 when deleted.
    int (*deleteFile)(const char* path);
    // Creates the folder `path`; with `privateToUser`, one that only the
    // current user, the system and the administrators may enter.
    int (*createDirectory)(const char* path, int privateToUser);
    int (*setCurrentDirectory)(const char* path);
    // The drives that exist, bit n for the letter 'A' + n; only these are
    // asked for their type, which costs a file-system round trip per letter.
    // Null: every letter is asked.
    uint32_t (*logicalDrives)();
};

// What the work directory asks of the user interface: releasing the
// progress window, the gauge class and the resource libraries so that their
// files can be deleted. May be null. (Its message goes through
// ReportMessage.)
struct WorkDirectoryInterface {
    void (*releaseUserInterface)();
};

// Installs `platform` (not copied; must outlive its use); null installs
// none, and then nothing is created or removed. Also forgets the
// QueryFreeSpace binding.
void SetWorkDirectoryPlatform(const WorkDirectoryPlatform* platform);
const WorkDirectoryPlatform* CurrentWorkDirectoryPlatform();

// Installs the user-interface hooks (not copied; must outlive their use);
// null installs none: no message is shown and nothing is released.
void SetWorkDirectoryInterface(const WorkDirectoryInterface* hooks);

// Fills `drives` (27 bytes) with the letters A to Z whose "%c:\\" is a fixed
// disk, in order, zero-ended. Returns the number of letters.
int ListFixedDrives(char* drives);

// Free space of `root` ("C:\\"): bytes available to the caller, total bytes,
// total free bytes (may be null). The extended query is used when the
// platform has it; when it is missing or answers
// ERROR_CALL_NOT_IMPLEMENTED, the cluster query is used from then on.
// Non-zero on success, 0 on failure.
int QueryFreeSpace(const char* root, uint64_t* available, uint64_t* total, uint64_t* totalFree);

// Chooses, clears and creates the WorkDirectory and puts its path into
// bootstrapState->workDirectoryPath. Returns 1 on success; on failure reports
// "ERROR B111: Cannot create temporary directory:\n<last name tried>",
// empties workDirectoryPath and returns 0. A TEMP or TMP under which the
// run's files would not fit in 260 bytes counts as not set; a name that does
// not fit counts as a directory that cannot be created.
// The stale sweep touches only folders that it can claim (a folder a live
// run holds, a link or a junction is left alone) and deletes only plain
// files in them. The created directory stays claimed until
// RemoveWorkDirectory removes it, so that no other run sweeps it however
// long this run lasts; at a drive root it is private to the current user.
int CreateWorkDirectory();

// Releases the user interface, then (when `path` is not empty) deletes the
// files the run placed in `path`, every other plain file in it, and the
// directory itself. Silent; subdirectories and links stay. May be called any
// number of times.
void RemoveWorkDirectory(const char* path);

#endif

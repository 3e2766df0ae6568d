// CreateWorkDirectory, RemoveWorkDirectory, ListFixedDrives and
// QueryFreeSpace over WorkDirectoryPlatform and WorkDirectoryInterface, the
// message through ReportMessage; no platform calls of their own.
#include "driver/work_directory.h"

#include <cstdio>
#include <cstring>

#include "driver/bootstrap_state.h"
#include "driver/bounded_text.h"
#include "driver/run_log.h"
#include "driver/run_report.h"

namespace {

const WorkDirectoryPlatform* installedPlatform = nullptr;
const WorkDirectoryInterface* installedInterface = nullptr;

// The claim on the directory this run created, held until it is removed.
void* workClaim = nullptr;
char claimedPath[kPathSize] = "";

// The longest path the run forms below its base directory: the directory
// and one of its files (all have 8.3 names).
const char kLongestWorkPath[] = "\\KVSETUP0.TMP\\SETUPNTR.DLL";

enum class FreeSpaceBinding { Unbound, Extended, Clusters };
FreeSpaceBinding freeSpaceBinding = FreeSpaceBinding::Unbound;
FreeSpaceExFunction freeSpaceEx = nullptr;

int FreeSpaceFromClusters(const WorkDirectoryPlatform* p, const char* root, uint64_t* available,
                          uint64_t* total, uint64_t* totalFree) {
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
    if (p->freeSpaceClusters == nullptr ||
        !p->freeSpaceClusters(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                              &totalClusters)) {
        return 0;
    }
    uint32_t bytesPerCluster = sectorsPerCluster * bytesPerSector;
    uint64_t freeBytes = static_cast<uint64_t>(freeClusters) * bytesPerCluster;
    *available = freeBytes;
    if (totalFree != nullptr) {
        *totalFree = freeBytes;
    }
    *total = static_cast<uint64_t>(totalClusters) * bytesPerCluster;
    return 1;
}

// The environment variable `name` when it is set, not empty and leaves room
// for the run's paths below it. A longer value is passed over rather than
// cut: a cut path names another directory, and one without room would fail
// every extraction.
bool ReadDirectoryVariable(const WorkDirectoryPlatform* p, const char* name, char* buffer,
                           size_t size) {
    buffer[0] = '\0';
    size_t n = p->readEnvironment(name, buffer, size);
    if (n == 0 || n >= size || n + strlen(kLongestWorkPath) >= kPathSize) {
        buffer[0] = '\0';
        return false;
    }
    buffer[size - 1] = '\0';
    return buffer[0] != '\0';
}

struct DeleteContext {
    const WorkDirectoryPlatform* platform;
    const char* directory;
};

// Deletes each entry not beginning with '.' that is a plain file;
// directories and links among them stay.
void DeleteEntry(const char* name, void* context) {
    const DeleteContext* c = static_cast<const DeleteContext*>(context);
    if (name[0] == '.') {
        return;
    }
    char path[kPathSize];
    if (!FormatText(path, sizeof path, "%s\\%s", c->directory, name)) {
        return;
    }
    c->platform->deleteFile(path);
}

void DeleteFilesIn(const WorkDirectoryPlatform* p, const char* directory) {
    char pattern[kPathSize];
    if (!FormatText(pattern, sizeof pattern, "%s\\*.*", directory)) {
        return;
    }
    DeleteContext context = {p, directory};
    p->forEachEntry(pattern, DeleteEntry, &context);
}

bool FormatBaseName(char* name, size_t size, const char* base, unsigned n) {
    size_t length = strlen(base);
    const char* separator = length > 0 && base[length - 1] == '\\' ? "" : "\\";
    return FormatText(name, size, "%s%sKVSETUP%u.TMP", base, separator, n);
}

// Only folders that can be claimed are touched: a live run holds its own,
// and a link or junction of that name is never entered, aged or removed.
void ClearStaleDirectories(const WorkDirectoryPlatform* p, const char* base) {
    for (unsigned n = 0; n < 10; ++n) {
        char name[kPathSize];
        int64_t created = 0;
        if (!FormatBaseName(name, sizeof name, base, n) || !p->pathExists(name)) {
            continue;
        }
        void* claim = p->claimDirectory(name, &created);
        if (claim == nullptr) {
            continue;
        }
        if (p->currentTime() - created >= kStaleSeconds) {
            DeleteFilesIn(p, name);
        }
        // Removal only succeeds when empty.
        p->dropDirectory(claim, name);
        if (!p->pathExists(name)) LogEvent("removed the work folder of an earlier run: %s", name);
    }
}

// Creates `name` and claims it for the life of the run; false when either
// fails.
bool CreateClaimed(const WorkDirectoryPlatform* p, const char* name, int privateToUser,
                   uint32_t attributes) {
    int created = p->createDirectory(name, privateToUser);
    // Only a folder made here gets attributes: an entry of that name that
    // appeared meanwhile is someone else's.
    if (created && attributes != 0) {
        p->setAttributes(name, attributes);
    }
    int64_t time = 0;
    void* claim = created ? p->claimDirectory(name, &time) : nullptr;
    if (claim == nullptr) {
        return false;
    }
    workClaim = claim;
    snprintf(claimedPath, sizeof claimedPath, "%s", name);
    snprintf(bootstrapState->workDirectoryPath, kPathSize, "%s", name);
    return true;
}

// Whether `base` is the root of a drive ("C:\\"), a folder shared by all
// users.
bool IsDriveRoot(const char* base) {
    return base[0] != '\0' && base[1] == ':' && base[2] == '\\' && base[3] == '\0';
}

// Creates the first free KVSETUP<n>.TMP in `base`. A failed creation ends
// the search at once. `lastName` keeps the last name tried.
bool CreateInBase(const WorkDirectoryPlatform* p, const char* base, char* lastName) {
    for (unsigned n = 0; n < 10; ++n) {
        char name[kPathSize];
        if (!FormatBaseName(name, sizeof name, base, n)) {
            return false;
        }
        snprintf(lastName, kPathSize, "%s", name);
        if (p->pathExists(name)) {
            continue;
        }
        return CreateClaimed(p, name, IsDriveRoot(base) ? 1 : 0, 0);
    }
    return false;
}

bool CreateAtDriveRoot(const WorkDirectoryPlatform* p, char drive, char* lastName) {
    for (unsigned n = 0; n < 10; ++n) {
        char name[kPathSize];
        FormatText(name, sizeof name, "%c:\\KVSETUP%u.TMP", drive, n);
        snprintf(lastName, kPathSize, "%s", name);
        if (p->pathExists(name)) {
            continue;
        }
        return CreateClaimed(p, name, 1, kAttributesHiddenSystem);
    }
    return false;
}

}  // namespace

void SetWorkDirectoryPlatform(const WorkDirectoryPlatform* platform) {
    installedPlatform = platform;
    freeSpaceBinding = FreeSpaceBinding::Unbound;
    freeSpaceEx = nullptr;
}

const WorkDirectoryPlatform* CurrentWorkDirectoryPlatform() { return installedPlatform; }

void SetWorkDirectoryInterface(const WorkDirectoryInterface* hooks) { installedInterface = hooks; }

int ListFixedDrives(char* drives) {
    const WorkDirectoryPlatform* p = CurrentWorkDirectoryPlatform();
    int count = 0;
    uint32_t present = p != nullptr && p->logicalDrives != nullptr ? p->logicalDrives() : 0x03FFFFFF;
    for (char letter = 'A'; p != nullptr && letter <= 'Z'; ++letter) {
        char root[4] = {letter, ':', '\\', '\0'};
        if (((present >> (letter - 'A')) & 1u) != 0 && p->driveType(root) == kDriveFixed) {
            drives[count++] = letter;
        }
    }
    drives[count] = '\0';
    return count;
}

int QueryFreeSpace(const char* root, uint64_t* available, uint64_t* total, uint64_t* totalFree) {
    const WorkDirectoryPlatform* p = CurrentWorkDirectoryPlatform();
    if (p == nullptr) {
        return 0;
    }
    if (freeSpaceBinding == FreeSpaceBinding::Unbound) {
        FreeSpaceExFunction extended = p->findFreeSpaceEx != nullptr ? p->findFreeSpaceEx() : nullptr;
        if (extended != nullptr) {
            uint32_t error = 0;
            int result = extended(root, available, total, totalFree, &error);
            if (result || error != kErrorCallNotImplemented) {
                freeSpaceEx = extended;
                freeSpaceBinding = FreeSpaceBinding::Extended;
                return result;
            }
        }
        freeSpaceBinding = FreeSpaceBinding::Clusters;
    }
    if (freeSpaceBinding == FreeSpaceBinding::Extended) {
        uint32_t error = 0;
        return freeSpaceEx(root, available, total, totalFree, &error);
    }
    return FreeSpaceFromClusters(p, root, available, total, totalFree);
}

int CreateWorkDirectory() {
    const WorkDirectoryPlatform* p = CurrentWorkDirectoryPlatform();
    if (bootstrapState == nullptr) {
        return 0;
    }
    bootstrapState->workDirectoryPath[0] = '\0';
    char lastName[kPathSize] = "";
    if (p == nullptr) {
        return 0;
    }

    char drives[27];
    ListFixedDrives(drives);
    unsigned previousMode = p->setErrorMode(1);

    char bestDrive = 0;
    uint64_t bestFree = 0;
    for (const char* d = drives; *d != '\0'; ++d) {
        char root[4] = {*d, ':', '\\', '\0'};
        if (!p->probeDrive(root)) {
            continue;
        }
        uint64_t available = 0;
        uint64_t total = 0;
        if (!QueryFreeSpace(root, &available, &total, nullptr)) {
            continue;
        }
        if (available > bestFree) {
            bestDrive = *d;
            bestFree = available;
        }
    }

    char base[kPathSize];
    const char* why = "in TEMP";
    if (!ReadDirectoryVariable(p, "TEMP", base, sizeof base)) {
        why = "in TMP (TEMP is not set)";
        if (!ReadDirectoryVariable(p, "TMP", base, sizeof base) && bestDrive != 0) {
            why = "at the root of the fixed drive with the most free space (neither TEMP nor TMP is set)";
            FormatText(base, sizeof base, "%c:\\", bestDrive);
        }
    }

    // With neither variable nor a usable drive there is no base: nothing
    // is sought relative to the current directory.
    bool created = false;
    if (base[0] != '\0') {
        ClearStaleDirectories(p, base);
        created = CreateInBase(p, base, lastName);
    }
    p->setErrorMode(previousMode);

    if (!created && bestDrive != 0) {
        LogEvent("cannot create a work folder %s: %s", why, lastName);
        why = "hidden at the root of the fixed drive with the most free space";
        created = CreateAtDriveRoot(p, bestDrive, lastName);
    }
    if (created) {
        LogEvent("work folder %s, %s", bootstrapState->workDirectoryPath, why);
        return 1;
    }
    char message[kMessageSize];
    snprintf(message, sizeof message, "ERROR B111: Cannot create temporary directory:\n%s",
             lastName);
    ReportMessage(message, bootstrapState->progressWindow);
    bootstrapState->workDirectoryPath[0] = '\0';
    return 0;
}

void RemoveWorkDirectory(const char* path) {
    const WorkDirectoryPlatform* p = CurrentWorkDirectoryPlatform();
    if (p == nullptr) {
        return;
    }
    if (installedInterface != nullptr && installedInterface->releaseUserInterface != nullptr) {
        installedInterface->releaseUserInterface();
    }
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    // The path usually is workDirectoryPath itself; keep a copy of our own.
    char directory[kPathSize];
    if (!FormatText(directory, sizeof directory, "%s", path)) {
        return;
    }
    // Logged once: a second removal finds nothing.
    bool existed = p->pathExists(directory);
    const char* key = bootstrapState != nullptr ? bootstrapState->languageKey : "";
    static const char* const kRunFiles[] = {"KVSETUP.EXE", "SETUPLNG.DLL", "SETUPNTR.DLL",
                                            "BOOTLNG.DLL", nullptr,       "SETUP.INF",
                                            "SETUPC.DLL",  "SETUP.LNG"};
    for (const char* name : kRunFiles) {
        char file[kPathSize];
        bool fits = name != nullptr ? FormatText(file, sizeof file, "%s\\%s", directory, name)
                                    : FormatText(file, sizeof file, "%s\\BOOT%s.DLL", directory, key);
        if (fits) {
            p->deleteFile(file);
        }
    }
    if (bootstrapState != nullptr && bootstrapState->settingsFilePath[0] != '\0') {
        p->deleteFile(bootstrapState->settingsFilePath);
    }
    DeleteFilesIn(p, directory);
    char root[4] = {directory[0], ':', '\\', '\0'};
    p->setCurrentDirectory(root);
    // The run's own directory is removed through its claim; any other one
    // only when it can be claimed.
    void* claim = nullptr;
    if (workClaim != nullptr && strcmp(claimedPath, directory) == 0) {
        claim = workClaim;
        workClaim = nullptr;
        claimedPath[0] = '\0';
    } else {
        int64_t created = 0;
        claim = p->claimDirectory(directory, &created);
    }
    if (claim != nullptr) {
        p->dropDirectory(claim, directory);
    }
    if (existed) {
        bool removed = !p->pathExists(directory);
        LogEvent(removed ? "work folder removed: %s" : "cannot remove the work folder %s", directory);
    }
}

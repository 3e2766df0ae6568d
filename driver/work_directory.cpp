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

// The environment variable `name` when it is set, not empty and fits.
// A longer value is passed over rather than cut: a cut path names another
// directory.
bool ReadDirectoryVariable(const WorkDirectoryPlatform* p, const char* name, char* buffer,
                           size_t size) {
    buffer[0] = '\0';
    size_t n = p->readEnvironment(name, buffer, size);
    if (n == 0 || n >= size) {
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

// Clears the attributes of each entry not beginning with '.' and deletes
// it; directories among them fail to delete and stay.
void DeleteEntry(const char* name, void* context) {
    const DeleteContext* c = static_cast<const DeleteContext*>(context);
    if (name[0] == '.') {
        return;
    }
    char path[kPathSize];
    if (!FormatText(path, sizeof path, "%s\\%s", c->directory, name)) {
        return;
    }
    c->platform->setAttributes(path, kAttributesNormal);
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

void ClearStaleDirectories(const WorkDirectoryPlatform* p, const char* base) {
    for (unsigned n = 0; n < 10; ++n) {
        char name[kPathSize];
        int64_t created = 0;
        if (!FormatBaseName(name, sizeof name, base, n) || !p->pathExists(name) ||
            !p->creationTime(name, &created)) {
            continue;
        }
        if (p->currentTime() - created >= kStaleSeconds) {
            DeleteFilesIn(p, name);
        }
        // Removal only succeeds when empty, so a younger directory that a
        // running installer is still using survives.
        p->setAttributes(name, kAttributesNormal);
        if (p->removeDirectory(name)) LogEvent("removed the work folder of an earlier run: %s", name);
    }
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
        if (!p->createDirectory(name)) {
            return false;
        }
        snprintf(bootstrapState->workDirectoryPath, kPathSize, "%s", name);
        return true;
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
        int created = p->createDirectory(name);
        p->setAttributes(name, kAttributesHiddenSystem);
        if (!created) {
            return false;
        }
        snprintf(bootstrapState->workDirectoryPath, kPathSize, "%s", name);
        return true;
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
        char probe[kPathSize];
        FormatText(probe, sizeof probe, "%c:\\~qsttest.tmp", *d);
        if (!p->writeProbeFile(probe)) {
            continue;
        }
        char root[4] = {*d, ':', '\\', '\0'};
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
    p->setAttributes(directory, kAttributesNormal);
    bool removed = p->removeDirectory(directory);
    if (existed) LogEvent(removed ? "work folder removed: %s" : "cannot remove the work folder %s", directory);
}

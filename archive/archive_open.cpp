// The front of the library: opening (or creating) an archive, locating it
// inside a host file, reading its directory, looking entries up, closing.
// Nothing here is thrown; results and ArchiveError say what happened.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archive/archive.h"
#include "archive/archive_locate_pe.h"
#include "archive_internal.h"

namespace {

constexpr size_t kForwardScan = 16;
// Records are read a field and names a byte at a time, stored data 256
// bytes at a time: all of it through this stream buffer. 64 KiB rather than
// 8 KiB: each refill is a system call, and at 8 KiB a large stored entry
// spends more time in refills than in copying (measured by archive_bench).
constexpr size_t kStreamBuffer = 65536;

ArchiveEntry* NewNode() {
    return static_cast<ArchiveEntry*>(ArchiveAllocateZeroed(sizeof(ArchiveEntry)));
}

void FreeEntries(PackageArchive* archive) {
    ArchiveEntry* node = archive->entries;
    while (node != nullptr) {
        ArchiveEntry* next = node->next;
        free(node->shortName);
        free(node->longName);
        free(node);
        node = next;
    }
    archive->entries = nullptr;
}

// Fails (without touching the file) when `position` is not a C long.
bool SeekTo(ArchiveFile* file, uint64_t position) {
    if (position > static_cast<uint64_t>(LONG_MAX)) return false;
    return SeekArchiveFile(file, static_cast<long>(position), 0) == 0;
}

bool IsValid(const PackageArchive* archive) {
    return archive != nullptr && archive->tag == PACKAGE_ARCHIVE_TAG;
}

}  // namespace

const char* FileNamePart(const char* name) {
    const char* last = name;
    for (const char* p = name; *p != '\0'; p++) {
        if (*p == '\\' || *p == '/') last = p + 1;
    }
    return last;
}

const char* LastPathComponent(const char* path) {
    const char* last = FileNamePart(path);
    // A drive colon counts as a separator when no later one follows.
    if (path[0] != '\0' && path[1] == ':' && last < path + 2) last = path + 2;
    return last;
}

uint32_t CurrentTime() { return static_cast<uint32_t>(time(nullptr)); }

int32_t DefaultArchiveCallback(int32_t, void*, uint32_t) { return 1; }

PackageArchive* OpenArchive(const char* path, uint32_t flags, ArchiveCallback callback) {
    if (flags & OPEN_REFUSED) {
        SetArchiveError(ARCHIVE_BAD_FLAG);
        return nullptr;
    }
    return OpenArchiveEx(path, flags, callback, 0xFFFFFFFFu, nullptr);
}

bool LocateArchive(PackageArchive* archive, uint32_t flags) {
    ArchiveFile* file = archive->file;
    // Forward: a header within the first 16 bytes.
    if (SeekArchiveFile(file, 0, 0) == 0) {
        char window[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < kForwardScan; i++) {
            char c;
            if (ReadItems(&c, 1, 1, file) != 1) break;
            memmove(window, window + 1, 3);
            window[3] = c;
            if (i >= 3 && memcmp(window, kArchiveMagic, 4) == 0) {
                archive->baseOffset = static_cast<uint32_t>(i - 3);
                return true;
            }
        }
    }
    if (flags & OPEN_APPEND) return false;

    // Backward: the last magic within the file's last 8191 bytes, which is
    // the EndRecord's. The tail is read in one piece; the result is the same
    // as stepping back one byte at a time, without a seek per byte.
    // A signed executable carries its certificate table behind the package,
    // so there the scan ends where the table begins.
    if (SeekArchiveFile(file, 0, 2) != 0) return false;
    long size = TellArchiveFile(file);
    long end = FindCertificateTable(file, size);
    if (end < 0) end = size;
    if (end < 4) return false;
    long start = end > static_cast<long>(kTailScanLimit) ? end - static_cast<long>(kTailScanLimit) : 0;
    size_t length = static_cast<size_t>(end - start);
    char tail[kTailScanLimit];
    if (SeekArchiveFile(file, start, 0) != 0 || ReadItems(tail, 1, length, file) != length) return false;
    for (size_t i = length - 3; i-- > 0;) {
        if (memcmp(tail + i, kArchiveMagic, 4) != 0) continue;
        if (SeekArchiveFile(file, start + static_cast<long>(i), 0) != 0) return false;
        ArchiveEntry node;
        memset(&node, 0, sizeof node);
        uint32_t error = GetArchiveError();
        ReadEntryRecord(&node, archive);
        SetArchiveError(error);
        free(node.shortName);
        free(node.longName);
        return true;
    }
    return false;
}

int ReadDirectory(PackageArchive* archive) {
    ArchiveFile* file = archive->file;
    bool directory = (archive->header.flags & HEADER_DIRECTORY_LAYOUT) != 0;
    if (directory && !SeekTo(file, static_cast<uint64_t>(archive->baseOffset) + archive->header.directoryOffset)) {
        SetArchiveError(ARCHIVE_READ_FAILED);
        return 0;
    }
    ArchiveEntry** link = &archive->entries;
    while (*link != nullptr) link = &(*link)->next;
    for (;;) {
        ArchiveEntry* node = NewNode();
        if (node == nullptr) {
            SetArchiveError(ARCHIVE_NO_MEMORY);
            return 0;
        }
        *link = node;
        link = &node->next;
        if (!ReadEntryRecord(node, archive)) return 0;
        if (node->recordCode == END_RECORD_CODE) break;
        // Sequential layout: step over the data. Always forward, so a
        // damaged size cannot send the reader round in a circle.
        if (!directory && !SeekTo(file, static_cast<uint64_t>(node->dataPosition) + node->storedSize)) {
            SetArchiveError(ARCHIVE_READ_FAILED);
            return 0;
        }
    }
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

int StartEmptyDirectory(PackageArchive* archive) {
    long position = TellArchiveFile(archive->file);
    archive->header.directoryOffset = static_cast<uint32_t>(position) - archive->baseOffset;
    FreeEntries(archive);
    ArchiveEntry* end = NewNode();
    if (end == nullptr) {
        SetArchiveError(ARCHIVE_NO_MEMORY);
        return 0;
    }
    memcpy(end->magic, kArchiveMagic, 4);
    end->recordCode = END_RECORD_CODE;
    end->recordPosition = static_cast<uint32_t>(position);
    archive->entries = end;
    if (archive->openFlags & OPEN_DIRECTORY_LAYOUT) {
        archive->state |= ARCHIVE_WRITE_DIRECTORY;
    } else {
        WriteEntryRecord(end, archive);
    }
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

PackageArchive* OpenArchiveEx(const char* path, uint32_t flags, ArchiveCallback callback,
                              uint32_t userValue, PackageArchive* reuse) {
    // The file name, ".DUV" added when the last component has no extension.
    char name[kMaxArchiveName + 1];
    if (!ArchiveFileName(path != nullptr ? path : "", name, sizeof name)) {
        if (reuse != nullptr) FreeEntries(reuse);
        SetArchiveError(ARCHIVE_CANNOT_OPEN);
        return nullptr;
    }

    // The object.
    PackageArchive* archive = reuse;
    if (archive == nullptr) {
        archive = static_cast<PackageArchive*>(ArchiveAllocateZeroed(sizeof(PackageArchive)));
        if (archive == nullptr) {
            SetArchiveError(ARCHIVE_NO_MEMORY);
            return nullptr;
        }
    }

    // Open or create the file.
    archive->file = nullptr;
    archive->tag = PACKAGE_ARCHIVE_TAG;
    bool created = false;
    if (!(flags & OPEN_TRUNCATE)) archive->file = OpenArchiveFile(name, (flags & OPEN_READ_ONLY) ? "rb" : "r+b");
    if (archive->file == nullptr && !(flags & OPEN_NEVER_CREATE)) {
        archive->file = OpenArchiveFile(name, "w+b");
        created = archive->file != nullptr;
    }
    if (reuse == nullptr) archive->openFlags = flags;
    if (archive->file == nullptr) {
        if (reuse == nullptr) free(archive);
        SetArchiveError(ARCHIVE_CANNOT_OPEN);
        return nullptr;
    }
    if (reuse == nullptr) {
        archive->userValue = userValue;
        archive->state = 0;
        archive->header.volumeNumber = 1;
        archive->callbackValue = 0;
    }
    archive->callback = callback != nullptr ? callback : DefaultArchiveCallback;
    SetFileBuffering(archive->file, nullptr, _IOFBF, kStreamBuffer);

    uint16_t volume = reuse != nullptr ? archive->header.volumeNumber : 1;
    bool fail = false;
    if (created) {
        CreateArchiveHeader(archive, name, archive->openFlags, 0, volume);
    } else if (LocateArchive(archive, flags)) {
        fail = !SeekTo(archive->file, archive->baseOffset);
        if (fail) {
            SetArchiveError(ARCHIVE_READ_FAILED);
        } else if (!ReadArchiveHeader(&archive->header, archive->file)) {
            fail = true;
        } else {
            archive->openTime = CurrentTime();
            if (!ReadDirectory(archive)) fail = true;
        }
        if (!fail) {
            SetArchiveError(ARCHIVE_OK);
            return archive;
        }
    } else if (flags & OPEN_APPEND) {
        SeekArchiveFile(archive->file, 0, 2);
        created = true;
        CreateArchiveHeader(archive, name, flags, static_cast<uint32_t>(TellArchiveFile(archive->file)), volume);
    } else {
        SetArchiveError(ARCHIVE_NOT_FOUND);
        fail = true;
    }

    if (!fail) {
        if (StartEmptyDirectory(archive)) return archive;
        fail = true;
    }

    // Failure: close the file; a reused object stays, closed, with its caller.
    uint32_t error = GetArchiveError();
    CloseArchiveFile(archive->file);
    archive->file = nullptr;
    FreeEntries(archive);
    if (reuse == nullptr) {
        archive->tag = 0;
        free(archive);
    }
    SetArchiveError(error);
    return nullptr;
}

int CloseArchiveEx(PackageArchive* archive, bool keep) {
    if (!IsValid(archive)) {
        SetArchiveError(ARCHIVE_INVALID_OBJECT);
        return 0;
    }
    if (archive->file != nullptr) {
        if (archive->state & ARCHIVE_WRITE_DIRECTORY) {
            if (SeekTo(archive->file, static_cast<uint64_t>(archive->baseOffset) + archive->header.directoryOffset)) {
                for (ArchiveEntry* node = archive->entries; node != nullptr; node = node->next) {
                    WriteEntryRecord(node, archive);
                }
                RewriteArchiveHeader(archive);
            }
        }
        CloseArchiveFile(archive->file);
    }
    FreeEntries(archive);
    archive->file = nullptr;
    if (!keep) {
        EndInflater(archive);
        archive->tag = 0;
        free(archive);
    }
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

int CloseArchive(PackageArchive* archive) { return CloseArchiveEx(archive, false); }

ArchiveEntry* FindEntry(PackageArchive* archive, const char* name) {
    if (!IsValid(archive) || name == nullptr) return nullptr;
    for (ArchiveEntry* node = archive->entries; node != nullptr; node = node->next) {
        if (node->recordCode == END_RECORD_CODE) break;
        if (node->shortName != nullptr && MatchEntryName(node->shortName, name)) return node;
        if (node->longName != nullptr && node->longName[0] != '\0' && MatchEntryName(node->longName, name)) {
            return node;
        }
    }
    return nullptr;
}

ArchiveEntry* FirstEntry(PackageArchive* archive) {
    if (!IsValid(archive) || archive->entries == nullptr || archive->entries->recordCode == END_RECORD_CODE) {
        return nullptr;
    }
    return archive->entries;
}

ArchiveEntry* NextEntry(const ArchiveEntry* entry) {
    if (entry == nullptr || entry->next == nullptr || entry->next->recordCode == END_RECORD_CODE) return nullptr;
    return entry->next;
}

namespace {

int Upper(char c) { return toupper(static_cast<unsigned char>(c)); }

}  // namespace

bool MatchEntryName(const char* storedName, const char* pattern) {
    // Path rule: a bare pattern matches by file name.
    const char* storedSlash = strrchr(storedName, '\\');
    const char* patternSlash = strrchr(pattern, '\\');
    if (storedSlash == nullptr || patternSlash == nullptr) {
        if (storedSlash != nullptr) storedName = storedSlash + 1;
        if (patternSlash != nullptr) pattern = patternSlash + 1;
    }
    // Up to the first '*', character by character.
    while (*pattern != '*') {
        if (*pattern == '?') {
            if (*storedName == '\0') return false;
        } else {
            if (Upper(*pattern) != Upper(*storedName)) return false;
            if (*storedName == '\0') return true;
        }
        storedName++;
        pattern++;
    }
    // At a '*': try every place where the rest of the pattern could start.
    pattern++;
    for (;;) {
        while (*storedName != '\0' && Upper(*storedName) != Upper(*pattern)) storedName++;
        if (MatchEntryName(storedName, pattern)) return true;
        if (*storedName == '\0') return false;
        storedName++;
    }
}

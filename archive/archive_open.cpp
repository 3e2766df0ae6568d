// The front of the library: opening (or creating) an archive, locating it
// inside a host file, reading its directory, looking entries up, closing.
// Nothing here is thrown. The work is done by the ...Code functions, which
// return their reason; the public calls set ArchiveError from it.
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

uint32_t CurrentTime() { return static_cast<uint32_t>(time(nullptr)); }

int32_t DefaultArchiveCallback(int32_t, void*, uint32_t) { return 1; }

PackageArchive* OpenArchive(const char* path, uint32_t flags, ArchiveCallback callback) {
    uint32_t code = ARCHIVE_OK;
    PackageArchive* archive = OpenArchiveWith(path, flags, callback, &code);
    SetArchiveError(code);
    return archive;
}

PackageArchive* OpenArchiveWith(const char* path, uint32_t flags, ArchiveCallback callback, uint32_t* code) {
    if (flags & OPEN_REFUSED) {
        *code = ARCHIVE_BAD_FLAG;
        return nullptr;
    }
    return OpenArchiveCode(path, flags, callback, 0xFFFFFFFFu, nullptr, code);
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
        ReadEntryRecordCode(&node, archive);
        free(node.shortName);
        free(node.longName);
        return true;
    }
    return false;
}

uint32_t ReadDirectoryCode(PackageArchive* archive) {
    ArchiveFile* file = archive->file;
    bool directory = (archive->header.flags & HEADER_DIRECTORY_LAYOUT) != 0;
    if (directory && !SeekTo(file, static_cast<uint64_t>(archive->baseOffset) + archive->header.directoryOffset)) {
        return ARCHIVE_READ_FAILED;
    }
    ArchiveEntry** link = &archive->entries;
    while (*link != nullptr) link = &(*link)->next;
    for (;;) {
        ArchiveEntry* node = NewNode();
        if (node == nullptr) {
            return ARCHIVE_NO_MEMORY;
        }
        *link = node;
        link = &node->next;
        uint32_t code = ReadEntryRecordCode(node, archive);
        if (code != ARCHIVE_OK) return code;
        if (node->recordCode == END_RECORD_CODE) break;
        // Sequential layout: step over the data. Always forward, so a
        // damaged size cannot send the reader round in a circle.
        if (!directory && !SeekTo(file, static_cast<uint64_t>(node->dataPosition) + node->storedSize)) {
            return ARCHIVE_READ_FAILED;
        }
    }
    return ARCHIVE_OK;
}

int ReadDirectory(PackageArchive* archive) {
    uint32_t code = ReadDirectoryCode(archive);
    SetArchiveError(code);
    return code == ARCHIVE_OK ? 1 : 0;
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
    uint32_t code = ARCHIVE_OK;
    PackageArchive* archive = OpenArchiveCode(path, flags, callback, userValue, reuse, &code);
    SetArchiveError(code);
    return archive;
}

PackageArchive* OpenArchiveCode(const char* path, uint32_t flags, ArchiveCallback callback, uint32_t userValue,
                                PackageArchive* reuse, uint32_t* code) {
    // The file name, ".DUV" added when the last component has no extension.
    char name[kMaxArchiveName + 1];
    if (!ArchiveFileName(path != nullptr ? path : "", name, sizeof name)) {
        if (reuse != nullptr) FreeEntries(reuse);
        *code = ARCHIVE_CANNOT_OPEN;
        return nullptr;
    }

    // The object.
    PackageArchive* archive = reuse;
    if (archive == nullptr) {
        archive = static_cast<PackageArchive*>(ArchiveAllocateZeroed(sizeof(PackageArchive)));
        if (archive == nullptr) {
            *code = ARCHIVE_NO_MEMORY;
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
        *code = ARCHIVE_CANNOT_OPEN;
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
        *code = SeekTo(archive->file, archive->baseOffset) ? ReadArchiveHeaderCode(&archive->header, archive->file)
                                                           : ARCHIVE_READ_FAILED;
        if (*code == ARCHIVE_OK) {
            archive->openTime = CurrentTime();
            *code = ReadDirectoryCode(archive);
        }
        if (*code == ARCHIVE_OK) return archive;
        fail = true;
    } else if (flags & OPEN_APPEND) {
        SeekArchiveFile(archive->file, 0, 2);
        created = true;
        CreateArchiveHeader(archive, name, flags, static_cast<uint32_t>(TellArchiveFile(archive->file)), volume);
    } else {
        *code = ARCHIVE_NOT_FOUND;
        fail = true;
    }

    // A new archive (the writer's, never a read-only open's): its records'
    // writes still report through ArchiveError, which the public open sets
    // again from this result.
    if (!fail) {
        if (StartEmptyDirectory(archive)) {
            *code = ARCHIVE_OK;
            return archive;
        }
        *code = ARCHIVE_NO_MEMORY;  // its only failure
    }

    // Failure: close the file; a reused object stays, closed, with its caller.
    CloseArchiveFile(archive->file);
    archive->file = nullptr;
    FreeEntries(archive);
    if (reuse == nullptr) {
        archive->tag = 0;
        free(archive);
    }
    return nullptr;
}

int CloseArchiveEx(PackageArchive* archive, bool keep) {
    uint32_t code = CloseArchiveCode(archive, keep);
    SetArchiveError(code);
    return code == ARCHIVE_OK ? 1 : 0;
}

uint32_t CloseArchiveCode(PackageArchive* archive, bool keep) {
    if (!IsValid(archive)) return ARCHIVE_INVALID_OBJECT;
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
    return ARCHIVE_OK;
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

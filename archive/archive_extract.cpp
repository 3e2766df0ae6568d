// ExtractEntry and ExtractEntryAt: one entry into a new file in a directory
// or into a caller's open ArchiveFile, across volumes through the archive's
// callback, with the content CRC checked and the entry's time and attributes
// applied.
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "archive_internal.h"
#ifdef QST_ARCHIVE_BLOCKS
#include "archive/archive_block.h"
#endif

namespace {

constexpr size_t kMaxPath = 260;
constexpr size_t kOutputBuffer = 1 << 16;

bool EndsWithSeparator(const char* directory) {
    size_t length = strlen(directory);
    return length > 0 && (directory[length - 1] == '\\' || directory[length - 1] == '/');
}

// Ends a failed extraction: context, a destination the extraction opened,
// the inflater, the busy bit. Returns `error` for the caller to return.
uint32_t Fail(PackageArchive* archive, DecodeContext* context, ArchiveFile* opened, uint32_t error) {
    if (context != nullptr) ReleaseDecodeContext(context);
    if (opened != nullptr) CloseArchiveFile(opened);
    EndInflater(archive);
    archive->state &= ~ARCHIVE_BUSY_BIT;
    return error;
}

// The callback of one ExtractEntryWith call; none for the other calls,
// which use the archive's.
struct Call {
    ArchiveCallCallback callback;
    void* context;
};

int32_t GoOn(void*, int32_t, void*) { return 1; }

int32_t AskForVolume(PackageArchive* archive, const Call* call, VolumeRequest* request) {
    if (call == nullptr) return archive->callback(ARCHIVE_NEXT_VOLUME, request, archive->callbackValue);
    return call->callback != nullptr ? call->callback(call->context, ARCHIVE_NEXT_VOLUME, request) : 0;
}

bool SeekToData(PackageArchive* archive, const ArchiveEntry* entry) {
    return entry->dataPosition <= 0x7FFFFFFFu &&
           SeekArchiveFile(archive->file, static_cast<long>(entry->dataPosition), 0) == 0;
}

// The piece of `entry` in the volume just opened: looked up by `name` as
// ExtractEntry was asked for it, or, for an entry given as a node, the first
// node under the same two names.
ArchiveEntry* NextPiece(PackageArchive* archive, const char* name, const char* shortName, const char* longName) {
    if (name != nullptr) return FindEntry(archive, name);
    for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node)) {
        if (node->shortName != nullptr && node->longName != nullptr && strcmp(node->shortName, shortName) == 0 &&
            strcmp(node->longName, longName) == 0) {
            return node;
        }
    }
    return nullptr;
}

// The extraction of `entry`, found by `name` (nullptr when the caller gave
// the node itself, whose names `fileName` and the piece lookup then use).
// Returns the outcome's code; ArchiveError is the caller's to set.
uint32_t Extract(PackageArchive* archive, ArchiveEntry* entry, const char* name, const char* directory,
                 ArchiveFile* target, const Call* call) {
    // A node's names go when a volume change replaces the directory.
    char shortName[kMaxRecordString + 1] = "";
    char longName[kMaxRecordString + 1] = "";
    if (name == nullptr) {
        snprintf(shortName, sizeof shortName, "%s", entry->shortName != nullptr ? entry->shortName : "");
        snprintf(longName, sizeof longName, "%s", entry->longName != nullptr ? entry->longName : "");
    }
    const char* fileName = FileNamePart(name != nullptr ? name : longName[0] != '\0' ? longName : shortName);

    archive->state |= ARCHIVE_BUSY_BIT;
    // An inflater left over from an abandoned entry must not feed this one.
    EndInflater(archive);
    if (!SeekToData(archive, entry)) return Fail(archive, nullptr, nullptr, ARCHIVE_READ_FAILED);

    char path[kMaxPath];
    ArchiveFile* opened = nullptr;
    ArchiveFile* output = target;
    if (output == nullptr) {
        bool bare = directory == nullptr || directory[0] == '\0';
        int written = snprintf(path, sizeof path, "%s%s%s", bare ? "" : directory,
                               bare || EndsWithSeparator(directory) ? "" : kPathSeparator, fileName);
        if (written < 0 || static_cast<size_t>(written) >= sizeof path) {
            return Fail(archive, nullptr, nullptr, ARCHIVE_WRITE_FAILED);
        }
        opened = OpenArchiveFile(path, "w+b");
        if (opened == nullptr) return Fail(archive, nullptr, nullptr, ARCHIVE_WRITE_FAILED);
        // The decoders write 256 or 2048 bytes at a time; a large stream
        // buffer turns that into few system calls.
        SetFileBuffering(opened, nullptr, _IOFBF, kOutputBuffer);
        output = opened;
    }

    DecodeContext* context = CreateDecodeContext();
    if (context == nullptr) return Fail(archive, nullptr, opened, ARCHIVE_NO_MEMORY);
    context->totalSize = entry->contentSize;
    context->pieceSize = entry->storedSize;
    context->archive = archive;
    context->entry = entry;
    context->runningCrc = 0xFFFFFFFFu;
    if (call != nullptr) {
        context->callCallback = call->callback != nullptr ? call->callback : GoOn;
        context->callContext = call->context;
    }

    uint32_t (*decoder)(ArchiveFile*, ArchiveFile*, DecodeContext*);
    if (entry->method == METHOD_STORED) {
        decoder = DecodeStored;
    } else if (entry->method == METHOD_ZLIB) {
        decoder = DecodeDeflate;
#ifdef QST_ARCHIVE_BLOCKS
    } else if (entry->method == METHOD_LZMA_BLOCK) {
        decoder = nullptr;  // a block is never continued: one call below
#endif
    } else {
        return Fail(archive, context, opened, ARCHIVE_BAD_METHOD);
    }

    uint32_t produced = 0;
#ifndef QST_ARCHIVE_NO_EXCEPTIONS
    try {
#endif
#ifdef QST_ARCHIVE_BLOCKS
        if (decoder == nullptr) {
            uint32_t code = DecodeBlockEntry(archive->file, output, context);
            if (code != ARCHIVE_OK) return Fail(archive, context, opened, code);
            produced = context->producedBytes;
        } else
#endif
        for (;;) {
            context->producedBytes = produced;
            uint32_t result = decoder(archive->file, output, context);
#ifdef QST_ARCHIVE_NO_EXCEPTIONS
            if (result == DECODE_ABANDONED) return Fail(archive, context, opened, ARCHIVE_ABORTED);
#endif
            if (result == CONTENT_SIZE_WRONG) return Fail(archive, context, opened, ARCHIVE_CONTENT_CRC);
            produced += context->producedBytes;
            if (result != VOLUME_CONTINUES) break;
            // Each volume must carry the number asked for, and numbers do not
            // wrap: a chain of volumes can neither cycle nor outgrow 16 bits.
            if (archive->header.volumeNumber == 0xFFFF) return Fail(archive, context, opened, ARCHIVE_NO_ENTRY);

            archive->header.volumeNumber++;
            VolumeRequest request;
            memset(&request, 0, sizeof request);
            request.volumeNumber = archive->header.volumeNumber;
            request.archive = archive;
            CloseArchiveEx(archive, true);
            if (AskForVolume(archive, call, &request) == 0) return Fail(archive, context, opened, ARCHIVE_ABORTED);
            request.name[sizeof request.name - 1] = '\0';
            // A reader never creates the volume it asked for.
            if (OpenArchiveEx(request.name, OPEN_READ_ONLY | OPEN_NEVER_CREATE, archive->callback,
                              archive->userValue, archive) != nullptr &&
                archive->header.volumeNumber != request.volumeNumber) {
                CloseArchiveEx(archive, true);
            }
            entry = NextPiece(archive, name, shortName, longName);
            if (entry == nullptr) return Fail(archive, context, opened, ARCHIVE_NO_ENTRY);
            context->pieceSize = entry->storedSize;
            context->entry = entry;
            if (!SeekToData(archive, entry)) return Fail(archive, context, opened, ARCHIVE_ABORTED);
        }
#ifndef QST_ARCHIVE_NO_EXCEPTIONS
    } catch (const TXDCS&) {
        return Fail(archive, context, opened, ARCHIVE_ABORTED);
    }
#endif

    uint32_t crc = ~context->runningCrc;
    bool whole = produced == context->totalSize;
    ReleaseDecodeContext(context);
    EndInflater(archive);
    // The last buffer reaches the disk only here: a full disk shows at this
    // flush (or at the close), and then the file is not whole.
    bool written = FlushArchiveFile(output) == 0;
    SetFileModifiedTime(output, static_cast<time_t>(entry->modifiedTime));
    if (opened != nullptr) {
        SetPathAttributes(path, entry->attributes & APPLIED_ATTRIBUTES);
        if (CloseArchiveFile(opened) != 0) written = false;
    }
    archive->state &= ~ARCHIVE_BUSY_BIT;
    if (!written) return ARCHIVE_WRITE_FAILED;
    if (crc != entry->dataCrc || !whole) return ARCHIVE_CONTENT_CRC;
    return ARCHIVE_OK;
}

// The result of ExtractEntry and ExtractEntryAt from an outcome's code.
int Finish(uint32_t code) {
    SetArchiveError(code);
    return code == ARCHIVE_OK ? 1 : 0;
}

// Whether an extraction may start: the archive valid and idle, the entry
// found. The reason for refusing, or ARCHIVE_OK.
uint32_t Refusal(const PackageArchive* archive, const ArchiveEntry* entry) {
    if (archive == nullptr || archive->tag != PACKAGE_ARCHIVE_TAG) return ARCHIVE_INVALID_OBJECT;
    if (archive->state & ARCHIVE_BUSY_BIT) return ARCHIVE_BUSY;
    if (entry == nullptr || entry->recordCode == END_RECORD_CODE) return ARCHIVE_NO_ENTRY;
    return ARCHIVE_OK;
}

}  // namespace

int ExtractEntry(PackageArchive* archive, const char* name, const char* directory, ArchiveFile* target) {
    bool usable = archive != nullptr && archive->tag == PACKAGE_ARCHIVE_TAG && !(archive->state & ARCHIVE_BUSY_BIT);
    ArchiveEntry* entry = usable && name != nullptr ? FindEntry(archive, name) : nullptr;
    uint32_t refusal = Refusal(archive, entry);
    if (refusal != ARCHIVE_OK) return Finish(refusal);
    return Finish(Extract(archive, entry, name, directory, target, nullptr));
}

int ExtractEntryAt(PackageArchive* archive, ArchiveEntry* entry, const char* directory, ArchiveFile* target) {
    uint32_t refusal = Refusal(archive, entry);
    if (refusal != ARCHIVE_OK) return Finish(refusal);
    return Finish(Extract(archive, entry, nullptr, directory, target, nullptr));
}

uint32_t ExtractEntryWith(PackageArchive* archive, ArchiveEntry* entry, ArchiveFile* target,
                          ArchiveCallCallback callback, void* context) {
    uint32_t refusal = Refusal(archive, entry);
    if (refusal != ARCHIVE_OK) return refusal;
    if (target == nullptr) return ARCHIVE_WRITE_FAILED;
    Call call = {callback, context};
    return Extract(archive, entry, nullptr, nullptr, target, &call);
}

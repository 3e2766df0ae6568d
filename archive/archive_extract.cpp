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
    if (context != nullptr) FreeDecodeContext(context);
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

// The names of an entry given as a node, copied: they go when a volume
// change replaces the directory. Empty when the entry was found by name.
struct NodeNames {
    char shortName[kMaxRecordString + 1];
    char longName[kMaxRecordString + 1];
};

// The file `fileName` in `directory`, created for the extraction with a
// large stream buffer, into `path`; nullptr when the path does not fit or
// the file cannot be created.
ArchiveFile* CreateDestination(const char* directory, const char* fileName, char (&path)[kMaxPath]) {
    bool bare = directory == nullptr || directory[0] == '\0';
    int written = snprintf(path, sizeof path, "%s%s%s", bare ? "" : directory,
                           bare || EndsWithSeparator(directory) ? "" : kPathSeparator, fileName);
    if (written < 0 || static_cast<size_t>(written) >= sizeof path) return nullptr;
    ArchiveFile* opened = OpenArchiveFile(path, "w+b");
    // The decoders write 256 or 2048 bytes at a time; a large stream buffer
    // turns that into few system calls.
    if (opened != nullptr) SetFileBuffering(opened, nullptr, _IOFBF, kOutputBuffer);
    return opened;
}

typedef uint32_t (*Decoder)(ArchiveFile*, ArchiveFile*, DecodeContext*);

// The decoder of `method`; false for a method this variant cannot decode.
// A solid block's entry has none (*decoder null): it is decoded in one call.
bool ChooseDecoder(uint16_t method, Decoder* decoder) {
    if (method == METHOD_STORED) {
        *decoder = DecodeStored;
    } else if (method == METHOD_ZLIB) {
        *decoder = DecodeDeflate;
#ifdef QST_ARCHIVE_BLOCKS
    } else if (method == METHOD_LZMA_BLOCK) {
        *decoder = nullptr;
#endif
    } else {
        return false;
    }
    return true;
}

// Opens the next volume in place of the archive's current one and finds
// the entry's piece there: ARCHIVE_OK with the context on that piece, or the
// reason (the archive is then closed, kept for its caller to release).
uint32_t FollowIntoNextVolume(PackageArchive* archive, DecodeContext* context, const Call* call, const char* name,
                              const NodeNames& names) {
    // Each volume must carry the number asked for, and numbers do not
    // wrap: a chain of volumes can neither cycle nor outgrow 16 bits.
    if (archive->header.volumeNumber == 0xFFFF) return ARCHIVE_NO_ENTRY;

    archive->header.volumeNumber++;
    VolumeRequest request;
    memset(&request, 0, sizeof request);
    request.volumeNumber = archive->header.volumeNumber;
    request.archive = archive;
    CloseArchiveCode(archive, true);
    if (AskForVolume(archive, call, &request) == 0) return ARCHIVE_ABORTED;
    request.name[sizeof request.name - 1] = '\0';
    // A reader never creates the volume it asked for.
    uint32_t opening = ARCHIVE_OK;
    if (OpenArchiveCode(request.name, OPEN_READ_ONLY | OPEN_NEVER_CREATE, archive->callback, archive->userValue,
                        archive, &opening) != nullptr &&
        archive->header.volumeNumber != request.volumeNumber) {
        CloseArchiveCode(archive, true);
    }
    ArchiveEntry* entry = NextPiece(archive, name, names.shortName, names.longName);
    if (entry == nullptr) return ARCHIVE_NO_ENTRY;
    context->pieceSize = entry->storedSize;
    context->entry = entry;
    return SeekToData(archive, entry) ? ARCHIVE_OK : ARCHIVE_ABORTED;
}

// Runs the decoder over the entry's pieces, volume after volume, into
// `output`: ARCHIVE_OK with the content's length in *produced (its CRC is
// the caller's to check), or the reason. A decoder's own failure gives
// ARCHIVE_ABORTED, its reason left in the context's `error`.
uint32_t DecodePieces(PackageArchive* archive, DecodeContext* context, Decoder decoder, ArchiveFile* output,
                      const Call* call, const char* name, const NodeNames& names, uint32_t* produced) {
#ifdef QST_ARCHIVE_BLOCKS
    if (decoder == nullptr) {
        uint32_t code = DecodeBlockEntry(archive->file, output, context);
        if (code != ARCHIVE_OK) context->error = code;
        *produced = context->producedBytes;
        return code;
    }
#endif
#ifndef QST_ARCHIVE_NO_EXCEPTIONS
    try {
#endif
        for (;;) {
            context->producedBytes = *produced;
            uint32_t result = decoder(archive->file, output, context);
#ifdef QST_ARCHIVE_NO_EXCEPTIONS
            if (result == DECODE_ABANDONED) return ARCHIVE_ABORTED;
#endif
            if (result == CONTENT_SIZE_WRONG) return ARCHIVE_CONTENT_CRC;
            *produced += context->producedBytes;
            if (result != VOLUME_CONTINUES) return ARCHIVE_OK;
            uint32_t code = FollowIntoNextVolume(archive, context, call, name, names);
            if (code != ARCHIVE_OK) return code;
        }
#ifndef QST_ARCHIVE_NO_EXCEPTIONS
    } catch (const TXDCS&) {
        return ARCHIVE_ABORTED;
    }
#endif
}

// Ends a decoded entry: the context and inflater released, the last buffer
// flushed, the time (and, for a file it created, the attributes) set. The
// outcome's code: a write that failed here, then a wrong CRC or length.
uint32_t FinishEntry(PackageArchive* archive, DecodeContext* context, const ArchiveEntry* entry,
                     ArchiveFile* output, ArchiveFile* opened, const char* path, uint32_t produced) {
    uint32_t crc = ~context->runningCrc;
    bool whole = produced == context->totalSize;
    FreeDecodeContext(context);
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

// The extraction of `entry`, found by `name` (nullptr when the caller gave
// the node itself, whose names `fileName` and the piece lookup then use).
// Returns the outcome's code and, when a decoder gave up (ARCHIVE_ABORTED),
// its reason in *decoderReason; ArchiveError is the caller's to set.
uint32_t Extract(PackageArchive* archive, ArchiveEntry* entry, const char* name, const char* directory,
                 ArchiveFile* target, const Call* call, uint32_t* decoderReason) {
    // Zeroed in place: an initialiser list would copy a 1 KiB template.
    NodeNames names;
    memset(&names, 0, sizeof names);
    if (name == nullptr) {
        snprintf(names.shortName, sizeof names.shortName, "%s", entry->shortName != nullptr ? entry->shortName : "");
        snprintf(names.longName, sizeof names.longName, "%s", entry->longName != nullptr ? entry->longName : "");
    }
    const char* fileName =
        FileNamePart(name != nullptr ? name : names.longName[0] != '\0' ? names.longName : names.shortName);

    archive->state |= ARCHIVE_BUSY_BIT;
    // An inflater left over from an abandoned entry must not feed this one.
    EndInflater(archive);
    if (!SeekToData(archive, entry)) return Fail(archive, nullptr, nullptr, ARCHIVE_READ_FAILED);

    char path[kMaxPath];
    ArchiveFile* opened = nullptr;
    ArchiveFile* output = target;
    if (output == nullptr) {
        opened = CreateDestination(directory, fileName, path);
        if (opened == nullptr) return Fail(archive, nullptr, nullptr, ARCHIVE_WRITE_FAILED);
        output = opened;
    }

    DecodeContext* context = NewDecodeContext();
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

    Decoder decoder = nullptr;
    if (!ChooseDecoder(entry->method, &decoder)) return Fail(archive, context, opened, ARCHIVE_BAD_METHOD);
    uint32_t produced = 0;
    uint32_t code = DecodePieces(archive, context, decoder, output, call, name, names, &produced);
    if (code != ARCHIVE_OK) {
        if (code == ARCHIVE_ABORTED) *decoderReason = context->error;
        return Fail(archive, context, opened, code);
    }
    // The entry's node in the volume where its last piece was.
    return FinishEntry(archive, context, context->entry, output, opened, path, produced);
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
    uint32_t reason = ARCHIVE_OK;
    return Finish(Extract(archive, entry, name, directory, target, nullptr, &reason));
}

int ExtractEntryAt(PackageArchive* archive, ArchiveEntry* entry, const char* directory, ArchiveFile* target) {
    uint32_t refusal = Refusal(archive, entry);
    if (refusal != ARCHIVE_OK) return Finish(refusal);
    uint32_t reason = ARCHIVE_OK;
    return Finish(Extract(archive, entry, nullptr, directory, target, nullptr, &reason));
}

uint32_t ExtractEntryWith(PackageArchive* archive, ArchiveEntry* entry, ArchiveFile* target,
                          ArchiveCallCallback callback, void* context) {
    uint32_t refusal = Refusal(archive, entry);
    if (refusal != ARCHIVE_OK) return refusal;
    if (target == nullptr) return ARCHIVE_WRITE_FAILED;
    Call call = {callback, context};
    uint32_t reason = ARCHIVE_OK;
    uint32_t code = Extract(archive, entry, nullptr, nullptr, target, &call, &reason);
    // A decoder's failed write is this call's write failure; its other
    // failures stay ARCHIVE_ABORTED, as for ExtractEntryAt.
    return code == ARCHIVE_ABORTED && reason == ARCHIVE_WRITE_FAILED ? ARCHIVE_WRITE_FAILED : code;
}

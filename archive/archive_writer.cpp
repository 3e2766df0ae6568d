// AddArchiveEntry: appends one entry to an archive being created, keeping
// the EndRecord last in the directory.
#include "archive/archive_writer.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

int Fail(uint32_t error) {
    SetArchiveError(error);
    return 0;
}

char* Duplicate(const char* text) {
    size_t length = strlen(text != nullptr ? text : "");
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy != nullptr) memcpy(copy, text != nullptr ? text : "", length + 1);
    return copy;
}

}  // namespace

int AddArchiveEntry(PackageArchive* archive, const ArchiveEntry* model, uint16_t method, const void* content,
                    size_t contentSize) {
    if (archive == nullptr || archive->tag != PACKAGE_ARCHIVE_TAG || archive->file == nullptr ||
        model == nullptr || (content == nullptr && contentSize > 0) || contentSize > 0xFFFFFFFFu ||
        (method != METHOD_STORED && method != METHOD_ZLIB)) {
        return Fail(ARCHIVE_INVALID_OBJECT);
    }
    ArchiveEntry** link = &archive->entries;
    while (*link != nullptr && (*link)->recordCode != END_RECORD_CODE) link = &(*link)->next;
    ArchiveEntry* end = *link;
    if (end == nullptr) return Fail(ARCHIVE_INVALID_OBJECT);

    // The stored bytes.
    const Bytef* stored = static_cast<const Bytef*>(content);
    uLongf storedSize = static_cast<uLongf>(contentSize);
    Bytef* packed = nullptr;
    if (method == METHOD_ZLIB) {
        storedSize = compressBound(static_cast<uLong>(contentSize));
        packed = static_cast<Bytef*>(malloc(storedSize));
        if (packed == nullptr) return Fail(ARCHIVE_NO_MEMORY);
        if (compress2(packed, &storedSize, stored, static_cast<uLong>(contentSize), Z_BEST_COMPRESSION) != Z_OK) {
            free(packed);
            return Fail(ARCHIVE_NO_MEMORY);
        }
        stored = packed;
    }

    ArchiveEntry* node = static_cast<ArchiveEntry*>(calloc(1, sizeof(ArchiveEntry)));
    if (node != nullptr) {
        node->shortName = Duplicate(model->shortName);
        node->longName = Duplicate(model->longName);
    }
    if (node == nullptr || node->shortName == nullptr || node->longName == nullptr) {
        if (node != nullptr) {
            free(node->shortName);
            free(node->longName);
        }
        free(node);
        free(packed);
        return Fail(ARCHIVE_NO_MEMORY);
    }
    memcpy(node->magic, kArchiveMagic, 4);
    node->recordCode = ENTRY_RECORD_CODE;
    node->stampA = STAMP_A;
    node->stampB = STAMP_B;
    node->stampC = STAMP_C;
    node->flags = model->flags;
    node->method = method;
    node->stampE = STAMP_E;
    node->modifiedTime = model->modifiedTime;
    node->storedSize = static_cast<uint32_t>(storedSize);
    node->contentSize = static_cast<uint32_t>(contentSize);
    node->dataCrc = ArchiveCrc(content, contentSize);
    node->attributes = model->attributes;
    node->extraWord = model->extraWord;
    // In directory order the new node goes before the EndRecord's.
    node->next = end;
    *link = node;

    // Data (and in the sequential layout the record before it and a new
    // EndRecord after it) go where the EndRecord stands now.
    bool directory = (archive->header.flags & HEADER_DIRECTORY_LAYOUT) != 0;
    bool ok = SeekArchiveFile(archive->file, static_cast<long>(archive->baseOffset + archive->header.directoryOffset),
                              0) == 0;
    if (ok && !directory) ok = WriteEntryRecord(node, archive) == 1;
    node->dataPosition = static_cast<uint32_t>(TellArchiveFile(archive->file));
    ok = ok && WriteItems(stored, 1, storedSize, archive->file) == storedSize;
    free(packed);
    archive->header.directoryOffset = static_cast<uint32_t>(TellArchiveFile(archive->file)) - archive->baseOffset;
    if (ok && !directory) {
        WriteEntryRecord(end, archive);
        ok = FlushArchiveFile(archive->file) == 0;
    }
    return ok ? (SetArchiveError(ARCHIVE_OK), 1) : Fail(ARCHIVE_WRITE_FAILED);
}

// The package writer and AddArchiveEntry. Both place an entry's pieces the
// same way (AppendPiece): behind the data written so far, the record before
// the data in the sequential layout, kept for the directory in the other.
// The writer encodes each entry once into a scratch file (one pass over the
// source gives its CRC, its sizes and its stored bytes) before placing it,
// because a record must carry them before its data.
#include "archive/archive_writer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "archive_internal.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kStreamBuffer = 64 * 1024;
// Temporary files are the final name followed by ".N.qsttmp"; N counts up
// past ones left by an interrupted run, which are never touched.
constexpr unsigned kTemporaryTries = 99;
constexpr char kTemporaryFormat[] = "%s.%u.qsttmp";
constexpr size_t kTemporaryExtra = sizeof ".99.qsttmp" - 1;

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

bool SeekTo(ArchiveFile* file, uint64_t position) {
    if (position > static_cast<uint64_t>(LONG_MAX)) return false;
    if (TellArchiveFile(file) == static_cast<long>(position)) return true;
    return SeekArchiveFile(file, static_cast<long>(position), 0) == 0;
}

// The stored bytes of a piece: in memory, or read from a file at its position.
struct PieceSource {
    const unsigned char* bytes;
    ArchiveFile* file;
    unsigned char* buffer;  // kChunk bytes for copying from `file`
};

// Appends a piece whose record takes every field but the constants,
// storedSize and dataPosition from `model`. `endLink` holds the link to the
// EndRecord's node and afterwards the link after the new node. The data goes
// where the EndRecord stands; in the sequential layout the record goes
// before it, and with `endNow` the EndRecord is written again behind it.
// 1 and ArchiveError 0; 0 with ArchiveError 1 or 8 (errno then tells why).
int AppendPiece(PackageArchive* archive, ArchiveEntry*** endLink, const ArchiveEntry* model, uint32_t storedSize,
                const PieceSource& source, bool endNow) {
    ArchiveEntry* end = **endLink;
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
        errno = ENOMEM;
        return Fail(ARCHIVE_NO_MEMORY);
    }
    memcpy(node->magic, kArchiveMagic, 4);
    node->recordCode = ENTRY_RECORD_CODE;
    node->stampA = STAMP_A;
    node->stampB = STAMP_B;
    node->stampC = STAMP_C;
    node->flags = model->flags;
    node->method = model->method;
    node->stampE = STAMP_E;
    node->modifiedTime = model->modifiedTime;
    node->storedSize = storedSize;
    node->contentSize = model->contentSize;
    node->dataCrc = model->dataCrc;
    node->attributes = model->attributes;
    node->extraWord = (model->flags & ENTRY_HAS_EXTRA_WORD) ? model->extraWord : 0;
    // In directory order the new node goes before the EndRecord's.
    node->next = end;
    **endLink = node;
    *endLink = &node->next;

    ArchiveFile* file = archive->file;
    bool directory = (archive->header.flags & HEADER_DIRECTORY_LAYOUT) != 0;
    bool ok = SeekTo(file, static_cast<uint64_t>(archive->baseOffset) + archive->header.directoryOffset);
    if (ok && !directory) ok = WriteEntryRecord(node, archive) == 1;
    node->dataPosition = static_cast<uint32_t>(TellArchiveFile(file));
    if (source.file == nullptr) {
        ok = ok && WriteItems(source.bytes, 1, storedSize, file) == storedSize;
    } else {
        for (uint32_t left = storedSize; ok && left > 0;) {
            size_t n = left < kChunk ? left : kChunk;
            if (ReadItems(source.buffer, 1, n, source.file) != n) {
                if (errno == 0) errno = EIO;
                ok = false;
                break;
            }
            ok = WriteItems(source.buffer, 1, n, file) == n;
            left -= static_cast<uint32_t>(n);
        }
    }
    archive->header.directoryOffset = static_cast<uint32_t>(TellArchiveFile(file)) - archive->baseOffset;
    if (ok && !directory && endNow) {
        WriteEntryRecord(end, archive);
        ok = FlushArchiveFile(file) == 0;
    }
    return ok ? (SetArchiveError(ARCHIVE_OK), 1) : Fail(ARCHIVE_WRITE_FAILED);
}

// The bytes a piece's record takes in its volume.
uint32_t RecordSize(const ArchiveEntry* model, bool directory) {
    return kEntryFixedSize + static_cast<uint32_t>(strlen(model->shortName) + strlen(model->longName)) +
           ((model->flags & ENTRY_HAS_EXTRA_WORD) ? 4 : 0) + (directory ? 4 : 0);
}

struct VolumeFiles {
    char finalName[kMaxArchiveName + 1];
    char temporaryName[kMaxArchiveName + 1];
    uint32_t records;
};

bool FileExists(const char* path) {
    FILE* probe = fopen(path, "rb");
    if (probe == nullptr) return false;
    fclose(probe);
    return true;
}

}  // namespace

struct PackageWriter {
    char path[kMaxArchiveName + 1];
    PackageWriterOptions options;
    uint64_t limit;          // most bytes of a volume
    bool directory;          // directory layout
    enum { WRITING, FINISHED, FAILED } state;
    int systemError;
    PackageArchive* archive;  // the volume being written, or nullptr
    ArchiveEntry** endLink;   // the link holding its EndRecord's node
    uint64_t directoryBytes;  // directory-layout records not yet written
    VolumeFiles* volumes;     // every volume started, the current one last
    uint32_t volumeCount;
    uint32_t volumeCapacity;
    ArchiveFile* scratch;
    char scratchName[kMaxArchiveName + 1];
    unsigned char* input;     // kChunk bytes each
    unsigned char* output;
};

namespace {

// Marks the writer failed with `error` and the current errno as its reason.
int WriterFails(PackageWriter* writer, uint32_t error) {
    int reason = errno;
    if (error == ARCHIVE_WRITE_FAILED || error == ARCHIVE_CANNOT_OPEN) {
        writer->systemError = reason != 0 ? reason : EIO;
    }
    writer->state = PackageWriter::FAILED;
    return Fail(error);
}

int StartVolume(PackageWriter* writer) {
    uint32_t number = writer->volumeCount + 1;
    if (number > kMaxVolumes) return WriterFails(writer, ARCHIVE_TOO_LARGE);
    if (writer->volumeCount == writer->volumeCapacity) {
        uint32_t capacity = writer->volumeCapacity == 0 ? 4 : writer->volumeCapacity * 2;
        VolumeFiles* grown = static_cast<VolumeFiles*>(realloc(writer->volumes, capacity * sizeof(VolumeFiles)));
        if (grown == nullptr) return WriterFails(writer, ARCHIVE_NO_MEMORY);
        writer->volumes = grown;
        writer->volumeCapacity = capacity;
    }
    VolumeFiles* files = &writer->volumes[writer->volumeCount];
    files->records = 0;
    files->temporaryName[0] = '\0';
    errno = ENAMETOOLONG;
    if (!VolumeFileName(writer->path, number, files->finalName, sizeof files->finalName) ||
        strlen(files->finalName) + kTemporaryExtra > kMaxArchiveName) {
        return WriterFails(writer, ARCHIVE_CANNOT_OPEN);
    }
    ArchiveFile* file = CreateTemporaryFile(files->finalName, files->temporaryName, sizeof files->temporaryName);
    if (file == nullptr) {
        files->temporaryName[0] = '\0';
        return WriterFails(writer, ARCHIVE_CANNOT_OPEN);
    }
    writer->volumeCount++;  // from here on its temporary file is removed on failure
    PackageArchive* archive = static_cast<PackageArchive*>(calloc(1, sizeof(PackageArchive)));
    if (archive == nullptr) {
        CloseArchiveFile(file);
        return WriterFails(writer, ARCHIVE_NO_MEMORY);
    }
    archive->tag = PACKAGE_ARCHIVE_TAG;
    archive->file = file;
    archive->openFlags = writer->options.openFlags & (OPEN_DIRECTORY_LAYOUT | OPEN_MARK_HEADER);
    archive->userValue = 0xFFFFFFFFu;
    archive->callback = DefaultArchiveCallback;
    writer->archive = archive;
    SetFileBuffering(file, nullptr, _IOFBF, kStreamBuffer);
    // The header names the volume's final file, and carries the given time.
    CreateArchiveHeader(archive, files->finalName, archive->openFlags, 0, static_cast<uint16_t>(number));
    archive->header.createdTime = writer->options.time;
    archive->openTime = writer->options.time;
    if (!RewriteArchiveHeader(archive) || !StartEmptyDirectory(archive)) {
        return WriterFails(writer, GetArchiveError() == ARCHIVE_NO_MEMORY ? ARCHIVE_NO_MEMORY : ARCHIVE_WRITE_FAILED);
    }
    writer->endLink = &archive->entries;
    writer->directoryBytes = 0;
    return 1;
}

// Writes the directory (or the EndRecord) and the final header, then closes.
int CloseVolume(PackageWriter* writer) {
    PackageArchive* archive = writer->archive;
    ArchiveFile* file = archive->file;
    bool ok = SeekTo(file, static_cast<uint64_t>(archive->baseOffset) + archive->header.directoryOffset);
    for (ArchiveEntry* node = writer->directory ? archive->entries : *writer->endLink; ok && node != nullptr;
         node = node->next) {
        WriteEntryRecord(node, archive);
    }
    if (ok && writer->directory) RewriteArchiveHeader(archive);
    archive->state &= ~ARCHIVE_WRITE_DIRECTORY;
    errno = 0;
    ok = ok && FlushArchiveFile(file) == 0 && !ferror(file->stream);
    int reason = errno;
    archive->file = nullptr;
    ok = CloseArchiveFile(file) == 0 && ok;
    CloseArchive(archive);
    writer->archive = nullptr;
    if (!ok) {
        errno = reason != 0 ? reason : errno;
        return WriterFails(writer, ARCHIVE_WRITE_FAILED);
    }
    return 1;
}

struct Encoded {
    uint32_t contentSize;
    uint32_t dataCrc;
    uint64_t storedSize;
};

int ScratchFails(PackageWriter* writer) { return WriterFails(writer, ARCHIVE_WRITE_FAILED); }

// Reads `source` to its end once: the CRC and size of the content, its
// stored form into the scratch file, which is left at its start.
int Encode(PackageWriter* writer, ArchiveFile* source, Encoded* encoded) {
    ArchiveFile* scratch = writer->scratch;
    uint64_t total = 0;
    long start = TellArchiveFile(source);
    if (start >= 0 && SeekArchiveFile(source, 0, 2) == 0) {
        long end = TellArchiveFile(source);
        if (end > start) total = static_cast<uint64_t>(end - start);
        SeekArchiveFile(source, start, 0);
    }
    if (SeekArchiveFile(scratch, 0, 0) != 0) return ScratchFails(writer);
    bool zlib = writer->options.method == METHOD_ZLIB;
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (zlib && deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return WriterFails(writer, ARCHIVE_NO_MEMORY);
    uint64_t content = 0;
    uint64_t stored = 0;
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t error = ARCHIVE_OK;
    for (bool done = false; !done && error == ARCHIVE_OK;) {
        size_t got = ReadItems(writer->input, 1, kChunk, source);
        if (got < kChunk && ferror(source->stream)) {
            error = ARCHIVE_READ_FAILED;
            break;
        }
        done = got < kChunk;
        content += got;
        if (content > 0xFFFFFFFFu) {
            error = ARCHIVE_TOO_LARGE;
            break;
        }
        crc = UpdateCrc(crc, writer->input, got);
        if (!zlib) {
            if (WriteItems(writer->input, 1, got, scratch) != got) error = ARCHIVE_WRITE_FAILED;
            stored += got;
        } else {
            stream.next_in = writer->input;
            stream.avail_in = static_cast<uInt>(got);
            do {
                stream.next_out = writer->output;
                stream.avail_out = static_cast<uInt>(kChunk);
                deflate(&stream, done ? Z_FINISH : Z_NO_FLUSH);
                size_t have = kChunk - stream.avail_out;
                if (WriteItems(writer->output, 1, have, scratch) != have) {
                    error = ARCHIVE_WRITE_FAILED;
                    break;
                }
                stored += have;
            } while (stream.avail_out == 0);
        }
        if (writer->options.callback != nullptr && error == ARCHIVE_OK) {
            ProgressRecord record = {static_cast<uint32_t>(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total),
                                     static_cast<uint32_t>(content), done ? 1 : 0};
            if (writer->options.callback(ARCHIVE_PROGRESS, &record, 0) == ARCHIVE_CANCEL && !done) {
                error = ARCHIVE_ABORTED;
            }
        }
    }
    if (zlib) deflateEnd(&stream);
    if (error == ARCHIVE_OK && (FlushArchiveFile(scratch) != 0 || SeekArchiveFile(scratch, 0, 0) != 0)) {
        error = ARCHIVE_WRITE_FAILED;
    }
    if (error != ARCHIVE_OK) return WriterFails(writer, error);
    encoded->contentSize = static_cast<uint32_t>(content);
    encoded->dataCrc = ~crc;
    encoded->storedSize = stored;
    return 1;
}

bool IsWriting(const PackageWriter* writer) {
    return writer != nullptr && writer->state == PackageWriter::WRITING;
}

void RemoveTemporaries(PackageWriter* writer) {
    if (writer->archive != nullptr) {
        writer->archive->state &= ~ARCHIVE_WRITE_DIRECTORY;
        CloseArchive(writer->archive);
        writer->archive = nullptr;
    }
    for (uint32_t i = 0; i < writer->volumeCount; i++) {
        if (writer->volumes[i].temporaryName[0] != '\0') remove(writer->volumes[i].temporaryName);
        writer->volumes[i].temporaryName[0] = '\0';
    }
}

void RemoveScratch(PackageWriter* writer) {
    if (writer->scratch != nullptr) {
        CloseArchiveFile(writer->scratch);
        writer->scratch = nullptr;
        remove(writer->scratchName);
    }
}

// Every volume reads back with as many records as were written to it.
bool ReadsBack(const PackageWriter* writer) {
    for (uint32_t i = 0; i < writer->volumeCount; i++) {
        PackageArchive* archive =
            OpenArchive(writer->volumes[i].temporaryName, OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
        if (archive == nullptr) return false;
        uint32_t count = 0;
        for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node)) count++;
        bool same = count == writer->volumes[i].records && archive->header.volumeNumber == i + 1;
        CloseArchive(archive);
        if (!same) return false;
    }
    return true;
}

}  // namespace

ArchiveFile* CreateTemporaryFile(const char* path, char* name, size_t size) {
    if (path == nullptr || name == nullptr || size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    for (unsigned n = 1; n <= kTemporaryTries; n++) {
        int written = snprintf(name, size, kTemporaryFormat, path, n);
        if (written < 0 || static_cast<size_t>(written) >= size) {
            name[0] = '\0';
            errno = ENAMETOOLONG;
            return nullptr;
        }
        ArchiveFile* file = CreateNewArchiveFile(name);
        if (file != nullptr || errno != EEXIST) return file;
    }
    return nullptr;
}

PackageWriter* CreatePackageWriter(const char* path, const PackageWriterOptions* options) {
    if (path == nullptr || options == nullptr ||
        (options->method != METHOD_STORED && options->method != METHOD_ZLIB) ||
        options->volumeSize > kMaxVolumeSize) {
        SetArchiveError(ARCHIVE_INVALID_OBJECT);
        return nullptr;
    }
    char first[kMaxArchiveName + 1];
    if (strlen(path) > kMaxArchiveName || !ArchiveFileName(path, first, sizeof first) ||
        strlen(first) + kTemporaryExtra > kMaxArchiveName) {
        SetArchiveError(ARCHIVE_CANNOT_OPEN);
        return nullptr;
    }
    PackageWriter* writer = static_cast<PackageWriter*>(calloc(1, sizeof(PackageWriter)));
    unsigned char* buffers = static_cast<unsigned char*>(malloc(2 * kChunk));
    if (writer == nullptr || buffers == nullptr) {
        free(writer);
        free(buffers);
        SetArchiveError(ARCHIVE_NO_MEMORY);
        return nullptr;
    }
    snprintf(writer->path, sizeof writer->path, "%s", path);
    writer->options = *options;
    writer->limit = options->volumeSize != 0 ? options->volumeSize : kMaxVolumeSize;
    writer->directory = (options->openFlags & OPEN_DIRECTORY_LAYOUT) != 0;
    writer->state = PackageWriter::WRITING;
    writer->input = buffers;
    writer->output = buffers + kChunk;
    SetArchiveError(ARCHIVE_OK);
    return writer;
}

int AddPackageEntry(PackageWriter* writer, const ArchiveEntry* model, ArchiveFile* source) {
    if (!IsWriting(writer) || model == nullptr || source == nullptr || model->shortName == nullptr ||
        model->longName == nullptr || strlen(model->shortName) > kMaxRecordString ||
        strlen(model->longName) > kMaxRecordString) {
        return Fail(ARCHIVE_INVALID_OBJECT);
    }
    if (writer->scratch == nullptr) {
        char first[kMaxArchiveName + 1];
        ArchiveFileName(writer->path, first, sizeof first);
        writer->scratch = CreateTemporaryFile(first, writer->scratchName, sizeof writer->scratchName);
        if (writer->scratch == nullptr) return WriterFails(writer, ARCHIVE_CANNOT_OPEN);
        SetFileBuffering(writer->scratch, nullptr, _IOFBF, kStreamBuffer);
    }
    if (writer->archive == nullptr && !StartVolume(writer)) return 0;
    Encoded encoded = {0, 0, 0};
    if (!Encode(writer, source, &encoded)) return 0;

    ArchiveEntry piece = *model;
    piece.method = writer->options.method;
    piece.contentSize = encoded.contentSize;
    piece.dataCrc = encoded.dataCrc;
    piece.flags = model->flags & ENTRY_HAS_EXTRA_WORD;
    const bool split = writer->options.volumeSize != 0;
    const uint32_t recordSize = RecordSize(model, writer->directory);
    const PieceSource stored = {nullptr, writer->scratch, writer->input};
    uint64_t remaining = encoded.storedSize;
    for (;;) {
        if (writer->archive == nullptr && !StartVolume(writer)) return 0;
        long position = TellArchiveFile(writer->archive->file);
        if (position < 0) return WriterFails(writer, ARCHIVE_WRITE_FAILED);
        // Data bytes this volume has room for behind a new record.
        int64_t room = static_cast<int64_t>(writer->limit) -
                       static_cast<int64_t>(static_cast<uint64_t>(position) + writer->directoryBytes + recordSize +
                                            kEndRecordSize);
        VolumeFiles* files = &writer->volumes[writer->volumeCount - 1];
        bool fits = split ? (remaining == 0 ? room >= 0 : room >= 1) : room >= static_cast<int64_t>(remaining);
        if (fits) {
            uint32_t size = static_cast<uint32_t>(remaining < static_cast<uint64_t>(room) ? remaining : room);
            uint16_t continued = size < remaining ? ENTRY_CONTINUED : 0;
            piece.flags = static_cast<uint16_t>((piece.flags & ~ENTRY_CONTINUED) | continued);
            if (!AppendPiece(writer->archive, &writer->endLink, &piece, size, stored, false)) {
                return WriterFails(writer, GetArchiveError());
            }
            if (writer->directory) writer->directoryBytes += recordSize;
            files->records++;
            remaining -= size;
            if (remaining == 0) break;
        } else if (!split) {
            return WriterFails(writer, ARCHIVE_TOO_LARGE);
        } else if (files->records == 0) {
            return WriterFails(writer, ARCHIVE_VOLUME_TOO_SMALL);
        } else if (!CloseVolume(writer)) {
            return 0;
        }
    }
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

int FinishPackageWriter(PackageWriter* writer) {
    if (!IsWriting(writer)) return Fail(ARCHIVE_INVALID_OBJECT);
    // A package without entries is one empty volume.
    if (writer->volumeCount == 0 && !StartVolume(writer)) return 0;
    if (writer->archive != nullptr && !CloseVolume(writer)) return 0;
    RemoveScratch(writer);
    if (!ReadsBack(writer)) {
        errno = EIO;
        return WriterFails(writer, ARCHIVE_WRITE_FAILED);
    }
    for (uint32_t i = 0; i < writer->volumeCount; i++) {
        VolumeFiles* files = &writer->volumes[i];
        if (!ReplaceFileName(files->temporaryName, files->finalName)) return WriterFails(writer, ARCHIVE_WRITE_FAILED);
        files->temporaryName[0] = '\0';
    }
    writer->state = PackageWriter::FINISHED;
    // Volumes of an earlier, longer package would be followed as if they belonged to this one.
    for (uint32_t number = writer->volumeCount + 1; number <= kMaxVolumes; number++) {
        char stale[kMaxArchiveName + 1];
        if (!VolumeFileName(writer->path, number, stale, sizeof stale) || !FileExists(stale)) break;
        remove(stale);
    }
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

uint32_t PackageWriterVolumes(const PackageWriter* writer) { return writer != nullptr ? writer->volumeCount : 0; }

int PackageWriterSystemError(const PackageWriter* writer) { return writer != nullptr ? writer->systemError : 0; }

void ReleasePackageWriter(PackageWriter* writer) {
    if (writer == nullptr) return;
    uint32_t error = GetArchiveError();
    if (writer->state != PackageWriter::FINISHED) RemoveTemporaries(writer);
    RemoveScratch(writer);
    free(writer->volumes);
    free(writer->input);
    free(writer);
    SetArchiveError(error);
}

int AddArchiveEntry(PackageArchive* archive, const ArchiveEntry* model, uint16_t method, const void* content,
                    size_t contentSize) {
    if (archive == nullptr || archive->tag != PACKAGE_ARCHIVE_TAG || archive->file == nullptr ||
        model == nullptr || (content == nullptr && contentSize > 0) || contentSize > 0xFFFFFFFFu ||
        (method != METHOD_STORED && method != METHOD_ZLIB)) {
        return Fail(ARCHIVE_INVALID_OBJECT);
    }
    ArchiveEntry** link = &archive->entries;
    while (*link != nullptr && (*link)->recordCode != END_RECORD_CODE) link = &(*link)->next;
    if (*link == nullptr) return Fail(ARCHIVE_INVALID_OBJECT);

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
    ArchiveEntry piece = *model;
    piece.method = method;
    piece.contentSize = static_cast<uint32_t>(contentSize);
    piece.dataCrc = ArchiveCrc(content, contentSize);
    int result = AppendPiece(archive, &link, &piece, static_cast<uint32_t>(storedSize), {stored, nullptr, nullptr},
                             true);
    free(packed);
    return result;
}

// The package writer and AddArchiveEntry. Both place an entry's pieces the
// same way (AppendPiece): behind the data written so far, the record before
// the data in the sequential layout, kept for the directory in the other.
// The writer reads each entry once, in pieces that worker threads encode
// (archive_pieces.h), and places the entries in the order added once their
// pieces are done, because a record must carry the CRC and sizes before its
// data. Entries wait in memory up to a limit; an entry larger than that goes
// through a scratch file instead. In the directory layout of one volume an
// entry whose stored bytes equal an earlier entry's points at that data.
#include "archive/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <zlib.h>

#include "archive/archive_block.h"
#include "archive_internal.h"
#include "archive_pieces.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kStreamBuffer = 64 * 1024;
// Content bytes held in memory by default while entries wait for their pieces.
constexpr uint32_t kDefaultMemoryLimit = 64u << 20;
// Content bytes of block entries held in memory by default until the blocks
// are planned; the rest waits in a scratch file. A 32-bit process keeps
// room for the encoders.
constexpr uint64_t kDefaultBlockMemory = sizeof(void*) > 4 ? uint64_t{1} << 30 : uint64_t{384} << 20;
// A zlib stream's header at the best level (deflate, 32 KiB window), and the
// Adler-32 that ends it.
constexpr unsigned char kZlibHeader[2] = {0x78, 0xDA};
constexpr size_t kZlibTrailer = 4;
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

// An entry's content as added: a caller's file from its position to its
// end, or bytes in memory.
struct EntrySource {
    ArchiveFile* file;
    const unsigned char* bytes;
    size_t size;
    size_t at;  // read so far, for bytes in memory
};

long SourcePosition(EntrySource* source) {
    return source->file != nullptr ? TellArchiveFile(source->file) : static_cast<long>(source->at);
}

bool SeekSource(EntrySource* source, long position) {
    if (source->file != nullptr) return SeekArchiveFile(source->file, position, 0) == 0;
    if (position < 0 || static_cast<size_t>(position) > source->size) return false;
    source->at = static_cast<size_t>(position);
    return true;
}

// Bytes from the position to the end; 0 when that cannot be told.
uint64_t SourceRemaining(EntrySource* source) {
    if (source->file == nullptr) return source->size - source->at;
    uint64_t total = 0;
    long start = TellArchiveFile(source->file);
    if (start >= 0 && SeekArchiveFile(source->file, 0, 2) == 0) {
        long end = TellArchiveFile(source->file);
        if (end > start) total = static_cast<uint64_t>(end - start);
        SeekArchiveFile(source->file, start, 0);
    }
    return total;
}

// Up to `size` bytes into `buffer`; fewer only at the end. False when the file fails.
bool ReadSource(EntrySource* source, unsigned char* buffer, size_t size, size_t* got) {
    if (source->file != nullptr) {
        *got = ReadItems(buffer, 1, size, source->file);
        return *got == size || !ferror(source->file->stream);
    }
    *got = size < source->size - source->at ? size : source->size - source->at;
    if (*got > 0) memcpy(buffer, source->bytes + source->at, *got);
    source->at += *got;
    return true;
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
// With `sharedPosition` (directory layout only) nothing is written: the
// record points at data already in the volume there.
// 1 and ArchiveError 0; 0 with ArchiveError 1 or 8 (errno then tells why).
int AppendPiece(PackageArchive* archive, ArchiveEntry*** endLink, const ArchiveEntry* model, uint32_t storedSize,
                const PieceSource& source, bool endNow, const uint32_t* sharedPosition = nullptr) {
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
    if (sharedPosition != nullptr) {
        node->dataPosition = *sharedPosition;
        SetArchiveError(ARCHIVE_OK);
        return 1;
    }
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

// An entry read and waiting until its pieces are encoded and it is placed.
struct PendingEntry {
    ArchiveEntry model;  // names point into the strings below
    std::string shortName;
    std::string longName;
    uint32_t number = 0;       // entries added before it
    uint16_t method = METHOD_ZLIB;  // METHOD_STORED or METHOD_ZLIB
    uint64_t contentSize = 0;
    std::deque<std::unique_ptr<ContentPiece>> pieces;  // in memory, in content order
    uint32_t crc = 0;          // ArchiveCrc of the content, once read
    // Content of the same size and CRC as an earlier entry's: its pieces are
    // not deflated unless it proves to be other content after all.
    bool probableRepeat = false;
    // The pieces already moved to the scratch file, when the entry is too
    // large to hold: their stored bytes (behind the zlib header) and Adler-32.
    bool spilled = false;
    uint64_t spilledStored = 0;
    uint32_t adler = 1;
};

// An entry bound for a solid block: its content held until the blocks are
// planned, in FinishPackageWriter.
struct BlockItem {
    ArchiveEntry model;  // names point into the strings below
    std::string shortName;
    std::string longName;
    uint32_t number = 0;
    uint32_t crc = 0;
    uint32_t size = 0;
    std::vector<unsigned char> content;  // released once its block is written
    bool spilled = false;                // the content waits in the block scratch file
    uint64_t at = 0;                     // there
};

// A record of a block's entry whose data is written but which waits to be
// added to the volume's directory, so that the records keep the order in
// which the entries were added.
struct WaitingRecord {
    uint32_t item;      // in blockItems
    uint32_t position;  // the data's
    uint32_t storedSize;
    uint32_t offset;    // in the decoded block
    uint16_t method;
};

// Data already placed in the volume, found again by what identifies content.
struct PlacedKey {
    uint32_t contentSize;
    uint32_t dataCrc;
    uint16_t method;
    uint32_t storedSize;
    bool operator<(const PlacedKey& other) const {
        return std::tie(contentSize, dataCrc, method, storedSize) <
               std::tie(other.contentSize, other.dataCrc, other.method, other.storedSize);
    }
};

struct PackageWriter {
    char path[kMaxArchiveName + 1] = {};
    PackageWriterOptions options = {};
    uint64_t limit = 0;              // most bytes of a volume
    bool directory = false;          // directory layout
    bool shareData = false;          // entries of equal content share their data
    enum { WRITING, FINISHED, FAILED } state = WRITING;
    int systemError = 0;
    uint32_t entryAtFault = 0;
    PackageArchive* archive = nullptr;  // the volume being written, or nullptr
    ArchiveEntry** endLink = nullptr;   // the link holding its EndRecord's node
    uint64_t directoryBytes = 0;        // directory-layout records not yet written
    VolumeFiles* volumes = nullptr;     // every volume started, the current one last
    uint32_t volumeCount = 0;
    uint32_t volumeCapacity = 0;
    ArchiveFile* scratch = nullptr;
    char scratchName[kMaxArchiveName + 1] = {};
    unsigned char* input = nullptr;     // kChunk bytes each
    unsigned char* output = nullptr;
    std::vector<unsigned char> readBuffer;  // one piece
    std::unique_ptr<PieceWorkers> workers;
    std::deque<std::unique_ptr<PendingEntry>> pending;  // in the order added
    uint64_t held = 0;                  // content bytes of the pending pieces in memory
    uint64_t memoryLimit = 0;
    uint32_t added = 0;
    std::map<PlacedKey, std::vector<uint32_t>> placed;  // data positions, when sharing
    std::set<std::pair<uint32_t, uint32_t>> contents;   // size and CRC of every content read, when sharing
    std::vector<unsigned char> prefix;  // written in front of the first volume's header
    uint16_t method = METHOD_ZLIB;      // of the entries added now, unless solid
    bool solid = false;                 // entries added now go into solid blocks
    PackageBlockSettings blocks = {kBlockDefaultSize, kBlockDefaultDictionary, kBlockDefaultLevel};
    std::vector<std::unique_ptr<BlockItem>> blockItems;  // in the order added
    std::vector<WaitingRecord> waiting;  // records of the current volume not yet in its directory
    uint64_t waitingBytes = 0;           // their size
    uint64_t blockMemory = 0;            // most block content held in memory
    uint64_t blockHeld = 0;              // block content held in memory
    ArchiveFile* blockScratch = nullptr; // block contents beyond blockMemory
    char blockScratchName[kMaxArchiveName + 1] = {};
    uint64_t blockScratchEnd = 0;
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
    // A program in front: the file is the caller's program, named as given.
    const bool program = number == 1 && !writer->prefix.empty();
    if (program) snprintf(files->finalName, sizeof files->finalName, "%s", writer->path);
    if ((!program && !VolumeFileName(writer->path, number, files->finalName, sizeof files->finalName)) ||
        strlen(files->finalName) + kTemporaryExtra > kMaxArchiveName) {
        return WriterFails(writer, ARCHIVE_CANNOT_OPEN);
    }
    ArchiveFile* file = CreateTemporaryFile(files->finalName, files->temporaryName, sizeof files->temporaryName);
    if (file == nullptr) {
        files->temporaryName[0] = '\0';
        return WriterFails(writer, ARCHIVE_CANNOT_OPEN);
    }
    writer->volumeCount++;  // from here on its temporary file is removed on failure
    // The first volume behind a program image: offsets count from the header.
    const uint32_t base = number == 1 ? static_cast<uint32_t>(writer->prefix.size()) : 0;
    if (base > 0 && WriteItems(writer->prefix.data(), 1, base, file) != base) {
        CloseArchiveFile(file);
        return WriterFails(writer, ARCHIVE_WRITE_FAILED);
    }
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
    CreateArchiveHeader(archive, files->finalName, archive->openFlags, base, static_cast<uint16_t>(number));
    archive->header.createdTime = writer->options.time;
    archive->openTime = writer->options.time;
    if (!RewriteArchiveHeader(archive) || !StartEmptyDirectory(archive)) {
        return WriterFails(writer, GetArchiveError() == ARCHIVE_NO_MEMORY ? ARCHIVE_NO_MEMORY : ARCHIVE_WRITE_FAILED);
    }
    writer->endLink = &archive->entries;
    writer->directoryBytes = 0;
    return 1;
}

int FlushWaiting(PackageWriter* writer);

// Writes the directory (or the EndRecord) and the final header, then closes;
// `more`: the package goes on in the next volume, which the header says, so
// that a reader knows a volume is missing rather than the package ending.
int CloseVolume(PackageWriter* writer, bool more) {
    if (!FlushWaiting(writer)) return 0;
    PackageArchive* archive = writer->archive;
    if (more) archive->header.flags |= HEADER_MORE_VOLUMES;
    ArchiveFile* file = archive->file;
    bool ok = SeekTo(file, static_cast<uint64_t>(archive->baseOffset) + archive->header.directoryOffset);
    for (ArchiveEntry* node = writer->directory ? archive->entries : *writer->endLink; ok && node != nullptr;
         node = node->next) {
        WriteEntryRecord(node, archive);
    }
    if (ok && (writer->directory || more)) RewriteArchiveHeader(archive);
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

// The entry at the front of the queue failed with `error`.
int EntryFails(PackageWriter* writer, const PendingEntry* entry, uint32_t error) {
    writer->entryAtFault = entry->number;
    return WriterFails(writer, error);
}

bool WriteScratch(PackageWriter* writer, const unsigned char* bytes, size_t size) {
    return WriteItems(bytes, 1, size, writer->scratch) == size;
}

// Starts the scratch file over for the entry that is now too large to hold.
int StartSpill(PackageWriter* writer, PendingEntry* entry) {
    if (writer->scratch == nullptr) {
        char first[kMaxArchiveName + 1];
        ArchiveFileName(writer->path, first, sizeof first);
        writer->scratch = CreateTemporaryFile(first, writer->scratchName, sizeof writer->scratchName);
        if (writer->scratch == nullptr) return EntryFails(writer, entry, ARCHIVE_CANNOT_OPEN);
        SetFileBuffering(writer->scratch, nullptr, _IOFBF, kStreamBuffer);
    }
    if (SeekArchiveFile(writer->scratch, 0, 0) != 0 ||
        (entry->method == METHOD_ZLIB && !WriteScratch(writer, kZlibHeader, sizeof kZlibHeader))) {
        return EntryFails(writer, entry, ARCHIVE_WRITE_FAILED);
    }
    entry->spilled = true;
    entry->spilledStored = entry->method == METHOD_ZLIB ? sizeof kZlibHeader : 0;
    return 1;
}

// Encodes, on this thread, the pieces that were not deflated because the
// entry seemed to repeat an earlier one.
void EncodeSkipped(PackageWriter* writer, PendingEntry* entry) {
    entry->probableRepeat = false;
    if (entry->method != METHOD_ZLIB) return;
    for (const std::unique_ptr<ContentPiece>& piece : entry->pieces) {
        writer->workers->Wait(piece.get());
        if (piece->deflated.empty()) {
            piece->deflate = true;
            EncodePiece(piece.get());
        }
    }
}

// Moves the entry's first piece in memory, once encoded, to the scratch file.
int SpillPiece(PackageWriter* writer, PendingEntry* entry) {
    // A spilled entry shares its data only through its stored bytes.
    if (entry->probableRepeat) EncodeSkipped(writer, entry);
    ContentPiece* piece = entry->pieces.front().get();
    writer->workers->Wait(piece);
    if (piece->failed) return EntryFails(writer, entry, ARCHIVE_NO_MEMORY);
    if (!entry->spilled && !StartSpill(writer, entry)) return 0;
    const std::vector<unsigned char>& stored = piece->deflate ? piece->deflated : piece->content;
    if (!WriteScratch(writer, stored.data(), stored.size())) return EntryFails(writer, entry, ARCHIVE_WRITE_FAILED);
    entry->adler =
        static_cast<uint32_t>(adler32_combine(entry->adler, piece->adler, static_cast<z_off_t>(piece->content.size())));
    entry->spilledStored += stored.size();
    writer->held -= piece->content.size();
    entry->pieces.pop_front();
    return 1;
}

// Whether the `size` bytes at `position` in the volume equal `source`
// (which is left where it was). Leaves the volume's file at its end.
bool SameData(PackageWriter* writer, uint32_t position, const PieceSource& source, uint32_t size, bool* same) {
    ArchiveFile* file = writer->archive->file;
    long end = TellArchiveFile(file);
    long sourceStart = source.file != nullptr ? TellArchiveFile(source.file) : 0;
    *same = end >= 0 && sourceStart >= 0 && SeekArchiveFile(file, static_cast<long>(position), 0) == 0;
    for (uint32_t done = 0; *same && done < size;) {
        size_t n = size - done < kChunk ? size - done : kChunk;
        const unsigned char* other = source.bytes + done;
        if (source.file != nullptr) {
            if (ReadItems(writer->output, 1, n, source.file) != n) {
                *same = false;
                break;
            }
            other = writer->output;
        }
        *same = ReadItems(writer->input, 1, n, file) == n && memcmp(writer->input, other, n) == 0;
        done += static_cast<uint32_t>(n);
    }
    // Writing after reading needs a seek in between, also to where the file stands.
    bool ok = end >= 0 && SeekArchiveFile(file, end, 0) == 0;
    if (source.file != nullptr) ok = SeekArchiveFile(source.file, sourceStart, 0) == 0 && ok;
    return ok;
}

// Whether the content of `entry`, in memory, equals the data of `method` and
// `storedSize` at `position` in the volume once decoded. Leaves the volume's
// file at its end.
bool SameContent(PackageWriter* writer, const PendingEntry* entry, uint32_t position, uint16_t method,
                 uint32_t storedSize, bool* same) {
    ArchiveFile* file = writer->archive->file;
    long end = TellArchiveFile(file);
    size_t index = 0;
    size_t offset = 0;
    // Compares the next bytes of the content with `bytes`.
    auto next = [&](const unsigned char* bytes, size_t n) {
        while (n > 0) {
            if (index == entry->pieces.size()) return false;
            const std::vector<unsigned char>& content = entry->pieces[index]->content;
            size_t take = content.size() - offset < n ? content.size() - offset : n;
            if (memcmp(content.data() + offset, bytes, take) != 0) return false;
            bytes += take;
            n -= take;
            offset += take;
            if (offset == content.size()) {
                index++;
                offset = 0;
            }
        }
        return true;
    };
    z_stream stream = {};
    bool zlib = method == METHOD_ZLIB;
    *same = end >= 0 && SeekArchiveFile(file, static_cast<long>(position), 0) == 0 &&
            (!zlib || inflateInit(&stream) == Z_OK);
    bool ended = !zlib;
    for (uint32_t done = 0; *same && done < storedSize;) {
        size_t n = storedSize - done < kChunk ? storedSize - done : kChunk;
        if (ReadItems(writer->input, 1, n, file) != n) {
            *same = false;
            break;
        }
        done += static_cast<uint32_t>(n);
        if (!zlib) {
            *same = next(writer->input, n);
            continue;
        }
        stream.next_in = writer->input;
        stream.avail_in = static_cast<uInt>(n);
        // Until this input is used up and no output waits in the inflater.
        while (*same && !ended) {
            stream.next_out = writer->output;
            stream.avail_out = static_cast<uInt>(kChunk);
            int result = inflate(&stream, Z_NO_FLUSH);
            bool wantsInput = result == Z_BUF_ERROR && stream.avail_in == 0;
            *same = (result == Z_OK || result == Z_STREAM_END || wantsInput) &&
                    next(writer->output, kChunk - stream.avail_out);
            ended = result == Z_STREAM_END;
            if (wantsInput || (stream.avail_in == 0 && stream.avail_out > 0)) break;
        }
    }
    if (zlib) inflateEnd(&stream);
    // All of the content, and all of the data, to its stream's end.
    if (*same) *same = ended && stream.avail_in == 0 && index == entry->pieces.size();
    return end >= 0 && SeekArchiveFile(file, end, 0) == 0;
}

// Appends the record of `piece` pointing at data already in the volume.
int AppendShared(PackageWriter* writer, const PendingEntry* entry, ArchiveEntry* piece, uint32_t storedSize,
                 const uint32_t* position) {
    const uint32_t recordSize = RecordSize(piece, writer->directory);
    piece->flags = static_cast<uint16_t>(piece->flags & ~ENTRY_CONTINUED);
    // Room for the record alone: the data is there already.
    long at = TellArchiveFile(writer->archive->file);
    if (at < 0 || static_cast<uint64_t>(at) + writer->directoryBytes + recordSize + kEndRecordSize > writer->limit) {
        return EntryFails(writer, entry, at < 0 ? ARCHIVE_WRITE_FAILED : ARCHIVE_TOO_LARGE);
    }
    PieceSource none = {nullptr, nullptr, nullptr};
    if (!AppendPiece(writer->archive, &writer->endLink, piece, storedSize, none, false, position)) {
        return EntryFails(writer, entry, GetArchiveError());
    }
    writer->directoryBytes += recordSize;
    writer->volumes[writer->volumeCount - 1].records++;
    return 1;
}

// For an entry that seems to repeat an earlier content: finds the data
// placed for that content and, when it decodes to the same bytes, points
// the entry's record at it. `shared` tells whether it did.
int ShareRepeatedContent(PackageWriter* writer, const PendingEntry* entry, ArchiveEntry* piece, bool* shared) {
    *shared = false;
    if (writer->archive == nullptr && !StartVolume(writer)) return 0;
    const PlacedKey first = {piece->contentSize, piece->dataCrc, 0, 0};
    for (auto found = writer->placed.lower_bound(first); found != writer->placed.end() &&
                                                         found->first.contentSize == piece->contentSize &&
                                                         found->first.dataCrc == piece->dataCrc;
         ++found) {
        for (const uint32_t& position : found->second) {
            bool same = false;
            if (!SameContent(writer, entry, position, found->first.method, found->first.storedSize, &same)) {
                return EntryFails(writer, entry, ARCHIVE_WRITE_FAILED);
            }
            if (!same) continue;
            piece->method = found->first.method;
            *shared = true;
            return AppendShared(writer, entry, piece, found->first.storedSize, &position);
        }
    }
    return 1;
}

// Places an entry whose stored bytes are `source`: its data once (shared
// with an earlier entry of the same data when sharing), its records in as
// many volumes as it needs.
int PlaceEntry(PackageWriter* writer, const PendingEntry* entry, ArchiveEntry* piece, uint64_t storedSize,
               PieceSource stored) {
    const bool split = writer->options.volumeSize != 0;
    const uint32_t recordSize = RecordSize(piece, writer->directory);
    const PlacedKey key = {piece->contentSize, piece->dataCrc, piece->method, static_cast<uint32_t>(storedSize)};
    bool share = writer->shareData && storedSize > 0 && storedSize <= 0xFFFFFFFFu;
    if (share) {
        if (writer->archive == nullptr && !StartVolume(writer)) return 0;
        auto found = writer->placed.find(key);
        for (size_t i = 0; found != writer->placed.end() && i < found->second.size(); i++) {
            bool same = false;
            if (!SameData(writer, found->second[i], stored, key.storedSize, &same)) {
                return EntryFails(writer, entry, ARCHIVE_WRITE_FAILED);
            }
            if (same) return AppendShared(writer, entry, piece, key.storedSize, &found->second[i]);
        }
    }
    uint64_t remaining = storedSize;
    for (;;) {
        if (writer->archive == nullptr && !StartVolume(writer)) return 0;
        long position = TellArchiveFile(writer->archive->file);
        if (position < 0) return EntryFails(writer, entry, ARCHIVE_WRITE_FAILED);
        // Data bytes this volume has room for behind a new record.
        int64_t room = static_cast<int64_t>(writer->limit) -
                       static_cast<int64_t>(static_cast<uint64_t>(position) + writer->directoryBytes + recordSize +
                                            kEndRecordSize);
        VolumeFiles* files = &writer->volumes[writer->volumeCount - 1];
        bool fits = split ? (remaining == 0 ? room >= 0 : room >= 1) : room >= static_cast<int64_t>(remaining);
        if (fits) {
            uint32_t size = static_cast<uint32_t>(remaining < static_cast<uint64_t>(room) ? remaining : room);
            piece->flags =
                static_cast<uint16_t>((piece->flags & ~ENTRY_CONTINUED) | (size < remaining ? ENTRY_CONTINUED : 0));
            if (share) {
                try {
                    writer->placed[key].push_back(static_cast<uint32_t>(position));
                } catch (const std::bad_alloc&) {
                    return EntryFails(writer, entry, ARCHIVE_NO_MEMORY);
                }
            }
            if (!AppendPiece(writer->archive, &writer->endLink, piece, size, stored, false)) {
                return EntryFails(writer, entry, GetArchiveError());
            }
            if (stored.file == nullptr) stored.bytes += size;
            if (writer->directory) writer->directoryBytes += recordSize;
            files->records++;
            remaining -= size;
            if (remaining == 0) break;
        } else if (!split) {
            return EntryFails(writer, entry, ARCHIVE_TOO_LARGE);
        } else if (files->records == 0) {
            return EntryFails(writer, entry, ARCHIVE_VOLUME_TOO_SMALL);
        } else if (!CloseVolume(writer, true)) {
            writer->entryAtFault = entry->number;
            return 0;
        }
    }
    return 1;
}

// Copies a spilled entry's content from `source` into the scratch file anew,
// to store it as it is; the content must not have changed since it was read.
int RereadSpilled(PackageWriter* writer, const PendingEntry* entry, EntrySource* source, long start) {
    if (source == nullptr || start < 0 || !SeekSource(source, start)) {
        return EntryFails(writer, entry, ARCHIVE_READ_FAILED);
    }
    if (SeekArchiveFile(writer->scratch, 0, 0) != 0) return EntryFails(writer, entry, ARCHIVE_WRITE_FAILED);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t left = entry->contentSize; left > 0;) {
        size_t n = left < kChunk ? static_cast<size_t>(left) : kChunk;
        size_t got = 0;
        if (!ReadSource(source, writer->input, n, &got) || got != n) {
            return EntryFails(writer, entry, ARCHIVE_READ_FAILED);
        }
        crc = UpdateCrc(crc, writer->input, n);
        if (!WriteScratch(writer, writer->input, n)) return EntryFails(writer, entry, ARCHIVE_WRITE_FAILED);
        left -= n;
    }
    if (~crc != entry->crc) return EntryFails(writer, entry, ARCHIVE_READ_FAILED);
    return 1;
}

// Waits for the pieces of the oldest pending entry and places it. A spilled
// entry is placed while its `source` (read from `start`) is still open.
int RetireFront(PackageWriter* writer, EntrySource* source = nullptr, long start = -1) {
    std::unique_ptr<PendingEntry> entry = std::move(writer->pending.front());
    writer->pending.pop_front();
    writer->entryAtFault = entry->number;
    // Every piece is waited for before any can be released.
    for (const std::unique_ptr<ContentPiece>& part : entry->pieces) {
        writer->workers->Wait(part.get());
        writer->held -= part->content.size();
    }
    const bool zlib = entry->method == METHOD_ZLIB;
    ArchiveEntry piece = entry->model;
    piece.method = entry->method;
    piece.contentSize = static_cast<uint32_t>(entry->contentSize);
    piece.dataCrc = entry->crc;
    piece.flags = entry->model.flags & ENTRY_HAS_EXTRA_WORD;
    if (entry->probableRepeat) {
        bool shared = false;
        if (!ShareRepeatedContent(writer, entry.get(), &piece, &shared)) return 0;
        if (shared) return 1;
        // Other content of the same size and CRC.
        EncodeSkipped(writer, entry.get());
    }
    uint32_t adler = entry->adler;
    uint64_t deflated = entry->spilledStored;
    for (const std::unique_ptr<ContentPiece>& part : entry->pieces) {
        if (part->failed) return EntryFails(writer, entry.get(), ARCHIVE_NO_MEMORY);
        adler = static_cast<uint32_t>(adler32_combine(adler, part->adler, static_cast<z_off_t>(part->content.size())));
        deflated += part->deflated.size();
    }
    if (!entry->spilled && zlib) deflated += sizeof kZlibHeader;
    const uint64_t zlibSize = deflated + kZlibTrailer;
    // Content that deflate would not make smaller is stored as it is.
    const bool deflate = zlib && zlibSize < entry->contentSize;
    const uint64_t storedSize = deflate ? zlibSize : entry->contentSize;
    piece.method = deflate ? METHOD_ZLIB : METHOD_STORED;

    unsigned char trailer[kZlibTrailer] = {static_cast<unsigned char>(adler >> 24), static_cast<unsigned char>(adler >> 16),
                                           static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)};
    PieceSource stored = {nullptr, nullptr, writer->input};
    std::vector<unsigned char> bytes;
    if (entry->spilled) {
        // The scratch file holds the deflated pieces, or, with the stored method, the content.
        if (deflate ? !WriteScratch(writer, trailer, sizeof trailer)
                    : zlib && !RereadSpilled(writer, entry.get(), source, start)) {
            return writer->state == PackageWriter::FAILED ? 0 : EntryFails(writer, entry.get(), ARCHIVE_WRITE_FAILED);
        }
        if (FlushArchiveFile(writer->scratch) != 0 || SeekArchiveFile(writer->scratch, 0, 0) != 0) {
            return EntryFails(writer, entry.get(), ARCHIVE_WRITE_FAILED);
        }
        stored.file = writer->scratch;
    } else {
        try {
            bytes.reserve(static_cast<size_t>(storedSize));
            if (deflate) bytes.insert(bytes.end(), kZlibHeader, kZlibHeader + sizeof kZlibHeader);
            for (const std::unique_ptr<ContentPiece>& part : entry->pieces) {
                const std::vector<unsigned char>& from = deflate ? part->deflated : part->content;
                bytes.insert(bytes.end(), from.begin(), from.end());
            }
            if (deflate) bytes.insert(bytes.end(), trailer, trailer + sizeof trailer);
        } catch (const std::bad_alloc&) {
            return EntryFails(writer, entry.get(), ARCHIVE_NO_MEMORY);
        }
        entry->pieces.clear();
        stored.bytes = bytes.data();
    }
    return PlaceEntry(writer, entry.get(), &piece, storedSize, stored);
}

// Keeps the content held in memory below the limit: places the oldest
// entries, or, when the one being read is the oldest, moves its encoded
// pieces to the scratch file.
int MakeRoom(PackageWriter* writer, PendingEntry* reading) {
    while (writer->held > writer->memoryLimit && !writer->pending.empty()) {
        PendingEntry* front = writer->pending.front().get();
        if (front != reading) {
            if (!RetireFront(writer)) return 0;
        } else if (front->pieces.empty()) {
            break;
        } else if (!SpillPiece(writer, front)) {
            return 0;
        }
    }
    return 1;
}

int SubmitPiece(PackageWriter* writer, PendingEntry* entry, std::unique_ptr<ContentPiece> piece, bool last) {
    piece->last = last;
    piece->deflate = entry->method == METHOD_ZLIB && !entry->probableRepeat;
    writer->held += piece->content.size();
    entry->pieces.push_back(std::move(piece));
    writer->workers->Submit(entry->pieces.back().get());
    return MakeRoom(writer, entry);
}

// Reads `source` to its end in pieces, each handed to the workers as soon as
// the next one shows whether it is the last.
int ReadEntry(PackageWriter* writer, PendingEntry* entry, EntrySource* source) {
    const uint64_t total = SourceRemaining(source);
    long start = SourcePosition(source);
    std::unique_ptr<ContentPiece> held;
    uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        size_t got = 0;
        if (!ReadSource(source, writer->readBuffer.data(), kPieceSize, &got)) {
            return EntryFails(writer, entry, ARCHIVE_READ_FAILED);
        }
        bool done = got < kPieceSize;
        crc = UpdateCrc(crc, writer->readBuffer.data(), got);
        entry->contentSize += got;
        if (entry->contentSize > 0xFFFFFFFFu) return EntryFails(writer, entry, ARCHIVE_TOO_LARGE);
        if (writer->options.callback != nullptr) {
            ProgressRecord record = {static_cast<uint32_t>(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total),
                                     static_cast<uint32_t>(entry->contentSize), done ? 1 : 0};
            if (writer->options.callback(&record, writer->options.context) == ARCHIVE_CANCEL && !done) {
                return EntryFails(writer, entry, ARCHIVE_ABORTED);
            }
        }
        if (got > 0 || held == nullptr) {
            std::unique_ptr<ContentPiece> next(new ContentPiece);
            next->content.assign(writer->readBuffer.begin(), writer->readBuffer.begin() + static_cast<long>(got));
            if (held != nullptr) {
                next->dictionary.assign(held->content.end() - kDictionarySize, held->content.end());
                if (!SubmitPiece(writer, entry, std::move(held), false)) return 0;
            }
            held = std::move(next);
        }
        if (done) break;
    }
    entry->crc = ~crc;
    // A content of a size and CRC read before is most likely a repeat: its
    // pieces not yet begun need no deflating if it proves to be one.
    if (writer->shareData && !entry->spilled && entry->contentSize > 0 &&
        !writer->contents.insert(std::make_pair(static_cast<uint32_t>(entry->contentSize), entry->crc)).second) {
        entry->probableRepeat = true;
        for (const std::unique_ptr<ContentPiece>& piece : entry->pieces) writer->workers->Cancel(piece.get());
    }
    if (!SubmitPiece(writer, entry, std::move(held), true)) return 0;
    if (!entry->spilled) return 1;
    while (!entry->pieces.empty()) {
        if (!SpillPiece(writer, entry)) return 0;
    }
    return RetireFront(writer, source, start);
}


// The entry `number` failed with `error`.
int FailsAt(PackageWriter* writer, uint32_t number, uint32_t error) {
    writer->entryAtFault = number;
    return WriterFails(writer, error);
}

// The package library's code for a block codec's result.
uint32_t BlockFailure(uint32_t result) {
    if (result == 1) return ARCHIVE_NO_MEMORY;
    if (result == 22) return ARCHIVE_TOO_LARGE;
    return ARCHIVE_INVALID_OBJECT;
}

// Appends `size` bytes to the block scratch file, created at the first.
bool WriteBlockScratch(PackageWriter* writer, const unsigned char* bytes, size_t size) {
    if (writer->blockScratch == nullptr) {
        char first[kMaxArchiveName + 1];
        ArchiveFileName(writer->path, first, sizeof first);
        writer->blockScratch = CreateTemporaryFile(first, writer->blockScratchName, sizeof writer->blockScratchName);
        if (writer->blockScratch == nullptr) return false;
        SetFileBuffering(writer->blockScratch, nullptr, _IOFBF, kStreamBuffer);
    }
    if (size > 0 && WriteItems(bytes, 1, size, writer->blockScratch) != size) return false;
    writer->blockScratchEnd += size;
    return true;
}

// Brings a spilled content back into memory; false when the scratch file fails.
bool LoadBlockItem(PackageWriter* writer, BlockItem* item) {
    if (!item->spilled || item->content.size() == item->size) return true;
    item->content.resize(item->size);
    return FlushArchiveFile(writer->blockScratch) == 0 && SeekTo(writer->blockScratch, item->at) &&
           ReadItems(item->content.data(), 1, item->size, writer->blockScratch) == item->size &&
           SeekArchiveFile(writer->blockScratch, 0, 2) == 0;
}

void UnloadBlockItem(BlockItem* item) {
    if (item->spilled) std::vector<unsigned char>().swap(item->content);
}

// Reads a block entry's content into memory, or, beyond the writer's block
// memory, into the block scratch file, reporting as ReadEntry does.
int ReadBlockItem(PackageWriter* writer, BlockItem* item, EntrySource* source) {
    const uint64_t total = SourceRemaining(source);
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t read = 0;
    for (;;) {
        size_t got = 0;
        if (!ReadSource(source, writer->readBuffer.data(), kPieceSize, &got)) {
            return FailsAt(writer, item->number, ARCHIVE_READ_FAILED);
        }
        bool done = got < kPieceSize;
        read += got;
        if (read > 0xFFFFFFFFu) return FailsAt(writer, item->number, ARCHIVE_TOO_LARGE);
        if (!item->spilled && writer->blockHeld + read > writer->blockMemory) {
            item->spilled = true;
            item->at = writer->blockScratchEnd;
            if (!WriteBlockScratch(writer, item->content.data(), item->content.size())) {
                return FailsAt(writer, item->number, ARCHIVE_WRITE_FAILED);
            }
            std::vector<unsigned char>().swap(item->content);
        }
        if (item->spilled) {
            if (!WriteBlockScratch(writer, writer->readBuffer.data(), got)) {
                return FailsAt(writer, item->number, ARCHIVE_WRITE_FAILED);
            }
        } else {
            item->content.insert(item->content.end(), writer->readBuffer.begin(),
                                 writer->readBuffer.begin() + static_cast<long>(got));
        }
        crc = UpdateCrc(crc, writer->readBuffer.data(), got);
        if (writer->options.callback != nullptr) {
            ProgressRecord record = {static_cast<uint32_t>(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total),
                                     static_cast<uint32_t>(read), done ? 1 : 0};
            if (writer->options.callback(&record, writer->options.context) == ARCHIVE_CANCEL && !done) {
                return FailsAt(writer, item->number, ARCHIVE_ABORTED);
            }
        }
        if (done) break;
    }
    item->crc = ~crc;
    item->size = static_cast<uint32_t>(read);
    if (!item->spilled) writer->blockHeld += read;
    return 1;
}

// Adds the waiting records to the current volume's directory, in the order
// their entries were added.
int FlushWaiting(PackageWriter* writer) {
    std::sort(writer->waiting.begin(), writer->waiting.end(),
              [](const WaitingRecord& a, const WaitingRecord& b) { return a.item < b.item; });
    for (const WaitingRecord& record : writer->waiting) {
        const BlockItem& item = *writer->blockItems[record.item];
        ArchiveEntry piece = item.model;
        piece.method = record.method;
        piece.contentSize = item.size;
        piece.dataCrc = item.crc;
        piece.flags = record.method == METHOD_LZMA_BLOCK ? ENTRY_HAS_EXTRA_WORD : 0;
        piece.extraWord = record.offset;
        PieceSource none = {nullptr, nullptr, nullptr};
        if (!AppendPiece(writer->archive, &writer->endLink, &piece, record.storedSize, none, false,
                         &record.position)) {
            return FailsAt(writer, item.number, GetArchiveError());
        }
        writer->directoryBytes += RecordSize(&piece, true);
        writer->volumes[writer->volumeCount - 1].records++;
    }
    writer->waiting.clear();
    writer->waitingBytes = 0;
    return 1;
}

// Where the next data goes in the current volume.
uint32_t DataEnd(const PackageWriter* writer) {
    return writer->archive->baseOffset + writer->archive->header.directoryOffset;
}

// Writes `size` bytes of data behind the data written so far; `position`
// receives where they begin.
int WriteBlockData(PackageWriter* writer, uint32_t number, const unsigned char* bytes, size_t size,
                   uint32_t* position) {
    PackageArchive* archive = writer->archive;
    ArchiveFile* file = archive->file;
    *position = DataEnd(writer);
    errno = 0;
    bool ok = SeekTo(file, *position) && WriteItems(bytes, 1, size, file) == size;
    archive->header.directoryOffset = static_cast<uint32_t>(TellArchiveFile(file)) - archive->baseOffset;
    return ok ? 1 : FailsAt(writer, number, ARCHIVE_WRITE_FAILED);
}

// The record a block entry will take in its volume.
uint32_t BlockRecordSize(const BlockItem& item, bool inBlock) {
    ArchiveEntry piece = item.model;
    piece.flags = inBlock ? ENTRY_HAS_EXTRA_WORD : 0;
    return RecordSize(&piece, true);
}

int PlaceBlock(PackageWriter* writer, const std::vector<uint32_t>& unique, const std::vector<uint8_t>& bytes,
               const std::vector<std::vector<uint32_t>>& copies);

// A content whose block alone is larger than a volume: a zlib entry (or a
// stored one, when deflate does not make it smaller) in pieces over the
// volumes, as other large entries are.
int PlaceAlone(PackageWriter* writer, uint32_t index) {
    const BlockItem& item = *writer->blockItems[index];
    if (!FlushWaiting(writer)) return 0;
    uLongf storedSize = compressBound(static_cast<uLong>(item.content.size()));
    std::vector<unsigned char> packed(storedSize);
    if (compress2(packed.data(), &storedSize, item.content.data(), static_cast<uLong>(item.content.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return FailsAt(writer, item.number, ARCHIVE_NO_MEMORY);
    }
    const bool deflate = storedSize < item.content.size();
    ArchiveEntry piece = item.model;
    piece.method = deflate ? METHOD_ZLIB : METHOD_STORED;
    piece.contentSize = static_cast<uint32_t>(item.content.size());
    piece.dataCrc = item.crc;
    piece.flags = item.model.flags & ENTRY_HAS_EXTRA_WORD;
    PendingEntry entry;
    entry.number = item.number;
    PieceSource stored = {deflate ? packed.data() : item.content.data(), nullptr, nullptr};
    return PlaceEntry(writer, &entry, &piece, deflate ? storedSize : item.content.size(), stored);
}

// A block that no volume holds whole: its contents in two blocks, or, for a
// single content, PlaceAlone.
int PlaceHalves(PackageWriter* writer, const std::vector<uint32_t>& unique,
                const std::vector<std::vector<uint32_t>>& copies) {
    if (unique.size() == 1) return PlaceAlone(writer, unique[0]);
    const size_t half = unique.size() / 2;
    for (int part = 0; part < 2; part++) {
        std::vector<uint32_t> items(part == 0 ? unique.begin() : unique.begin() + static_cast<long>(half),
                                    part == 0 ? unique.begin() + static_cast<long>(half) : unique.end());
        std::vector<BlockContent> contents;
        for (uint32_t index : items) {
            const BlockItem& item = *writer->blockItems[index];
            contents.push_back({item.content.data(), item.content.size()});
        }
        BlockSettings settings = {writer->blocks.dictionarySize, writer->blocks.level, true};
        std::vector<uint8_t> bytes;
        uint32_t result = EncodeBlock(contents.data(), contents.size(), &settings, &bytes, nullptr);
        if (result != 0) return FailsAt(writer, writer->blockItems[items[0]]->number, BlockFailure(result));
        if (!PlaceBlock(writer, items, bytes, copies)) return 0;
    }
    return 1;
}

// Writes the block of the contents `unique` (in this order), encoded as
// `bytes`, into the first volume from the current one that holds it whole,
// and keeps the records of its entries (the contents' and their copies')
// waiting for the directory.
int PlaceBlock(PackageWriter* writer, const std::vector<uint32_t>& unique, const std::vector<uint8_t>& bytes,
               const std::vector<std::vector<uint32_t>>& copies) {
    std::vector<WaitingRecord> records;
    uint64_t recordBytes = 0;
    uint32_t offset = 0;
    for (uint32_t index : unique) {
        records.push_back({index, 0, static_cast<uint32_t>(bytes.size()), offset, METHOD_LZMA_BLOCK});
        for (uint32_t copy : copies[index]) {
            records.push_back({copy, 0, static_cast<uint32_t>(bytes.size()), offset, METHOD_LZMA_BLOCK});
        }
        offset += writer->blockItems[index]->size;
    }
    for (const WaitingRecord& record : records) recordBytes += BlockRecordSize(*writer->blockItems[record.item], true);
    const uint32_t number = writer->blockItems[unique[0]]->number;
    for (;;) {
        if (writer->archive == nullptr && !StartVolume(writer)) return FailsAt(writer, number, GetArchiveError());
        uint64_t need = static_cast<uint64_t>(DataEnd(writer)) + writer->directoryBytes + writer->waitingBytes +
                        recordBytes + kEndRecordSize + bytes.size();
        if (need <= writer->limit) break;
        // A block never spans volumes: it starts the next one, or, when not
        // even an empty volume holds it, is cut in two.
        if (writer->options.volumeSize == 0) return FailsAt(writer, number, ARCHIVE_TOO_LARGE);
        const bool empty = writer->volumes[writer->volumeCount - 1].records == 0 && writer->waiting.empty();
        if (empty) return PlaceHalves(writer, unique, copies);
        writer->entryAtFault = number;
        if (!CloseVolume(writer, true)) return 0;
    }
    uint32_t position = 0;
    if (!WriteBlockData(writer, number, bytes.data(), bytes.size(), &position)) return 0;
    for (WaitingRecord& record : records) {
        record.position = position;
        writer->waiting.push_back(record);
    }
    writer->waitingBytes += recordBytes;
    return 1;
}

// Plans the block entries' blocks over their unique contents, encodes them
// on the writer's threads, a few blocks at a time, and places them.
int PlaceBlocks(PackageWriter* writer) {
    std::vector<std::unique_ptr<BlockItem>>& items = writer->blockItems;
    if (items.empty()) return 1;
    const size_t count = items.size();
    // Identical contents share a block's bytes, within one volume only.
    std::vector<BlockPlanItem> offered(count);
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> seen;
    for (size_t i = 0; i < count; i++) {
        const BlockItem& item = *items[i];
        const uint32_t size = item.size;
        offered[i] = {item.longName.empty() ? item.shortName.c_str() : item.longName.c_str(), size, -1};
        if (!writer->shareData || size == 0) continue;
        std::vector<uint32_t>& same = seen[std::make_pair(size, item.crc)];
        for (uint32_t earlier : same) {
            if (!LoadBlockItem(writer, items[earlier].get()) || !LoadBlockItem(writer, items[i].get())) {
                return FailsAt(writer, item.number, ARCHIVE_WRITE_FAILED);
            }
            const bool equal = items[earlier]->content == item.content;
            UnloadBlockItem(items[earlier].get());
            UnloadBlockItem(items[i].get());
            if (equal) {
                offered[i].sameAs = static_cast<int32_t>(earlier);
                break;
            }
        }
        if (offered[i].sameAs < 0) same.push_back(static_cast<uint32_t>(i));
    }
    BlockPlan plan;
    uint32_t planned = PlanBlocks(offered.data(), count, writer->blocks.blockSize, &plan);
    if (planned != 0) return FailsAt(writer, items[0]->number, BlockFailure(planned));
    std::vector<std::vector<uint32_t>> copies(count);
    for (size_t i = 0; i < count; i++) {
        if (offered[i].sameAs >= 0) copies[static_cast<size_t>(offered[i].sameAs)].push_back(static_cast<uint32_t>(i));
    }
    // Empty contents are in no block: stored, readable by every reader.
    if (writer->archive == nullptr && !StartVolume(writer)) return FailsAt(writer, items[0]->number, GetArchiveError());
    for (size_t i = 0; i < count; i++) {
        if (items[i]->size != 0) continue;
        writer->waiting.push_back({static_cast<uint32_t>(i), DataEnd(writer), 0, 0, METHOD_STORED});
        writer->waitingBytes += BlockRecordSize(*items[i], false);
    }

    const uint32_t threads = writer->options.threads > 1 ? writer->options.threads : 1;
    const BlockSettings settings = {writer->blocks.dictionarySize, writer->blocks.level, true};
    // Two blocks per thread at a time: the threads stay busy while the
    // encoded blocks waiting to be written stay few. A block of one content
    // larger than a block counts for as many blocks as it holds, so that
    // large contents do not multiply what is held (one per thread at least).
    const size_t batch = static_cast<size_t>(threads) * 2;
    const uint64_t batchBytes = uint64_t{batch} * writer->blocks.blockSize;
    uint64_t total = 0;
    uint64_t done = 0;
    for (uint32_t size : plan.decodedSizes) total += size;
    for (size_t first = 0, n = 0; first < plan.blocks.size(); first += n) {
        uint64_t bytes = 0;
        for (n = 0; first + n < plan.blocks.size() && n < batch; n++) {
            const uint32_t next = plan.decodedSizes[first + n];
            if (n >= threads && bytes + next > batchBytes) break;
            bytes += next;
        }
        std::vector<std::vector<BlockContent>> contents(n);
        std::vector<BlockJob> jobs(n);
        for (size_t k = 0; k < n; k++) {
            for (uint32_t index : plan.blocks[first + k]) {
                if (!LoadBlockItem(writer, items[index].get())) {
                    return FailsAt(writer, items[index]->number, ARCHIVE_WRITE_FAILED);
                }
                contents[k].push_back({items[index]->content.data(), items[index]->content.size()});
            }
            jobs[k] = {contents[k].data(), contents[k].size()};
        }
        std::vector<std::vector<uint8_t>> encoded;
        uint32_t result = EncodeBlocks(jobs.data(), n, &settings, threads, &encoded);
        if (result != 0) return FailsAt(writer, items[plan.blocks[first][0]]->number, BlockFailure(result));
        for (size_t k = 0; k < n; k++) {
            if (!PlaceBlock(writer, plan.blocks[first + k], encoded[k], copies)) return 0;
            std::vector<uint8_t>().swap(encoded[k]);
            for (uint32_t index : plan.blocks[first + k]) std::vector<unsigned char>().swap(items[index]->content);
            done += plan.decodedSizes[first + k];
        }
        if (writer->options.callback != nullptr) {
            // Only the share is told: the sizes may pass 4 GiB.
            const uint32_t scale = total > 0xFFFFFFFFu ? static_cast<uint32_t>(total >> 32) + 1 : 1;
            ProgressRecord record = {static_cast<uint32_t>(total / scale), static_cast<uint32_t>(done / scale),
                                     done == total ? 1 : 0};
            if (writer->options.callback(&record, writer->options.context) == ARCHIVE_CANCEL && done < total) {
                return FailsAt(writer, items[plan.blocks[first][0]]->number, ARCHIVE_ABORTED);
            }
        }
    }
    return FlushWaiting(writer);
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
    if (writer->blockScratch != nullptr) {
        CloseArchiveFile(writer->blockScratch);
        writer->blockScratch = nullptr;
        remove(writer->blockScratchName);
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
        (options->method != METHOD_STORED && options->method != METHOD_ZLIB &&
         options->method != METHOD_LZMA_BLOCK) ||
        (options->method == METHOD_LZMA_BLOCK && (options->openFlags & OPEN_DIRECTORY_LAYOUT) == 0) ||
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
    PackageWriter* writer = new (std::nothrow) PackageWriter;
    unsigned char* buffers = static_cast<unsigned char*>(malloc(2 * kChunk));
    if (writer != nullptr && buffers != nullptr) {
        try {
            writer->readBuffer.resize(kPieceSize);
            writer->workers.reset(new PieceWorkers(options->threads > 1 ? options->threads : 0));
        } catch (const std::bad_alloc&) {
            free(buffers);
            buffers = nullptr;
        }
    }
    if (writer == nullptr || buffers == nullptr) {
        delete writer;
        free(buffers);
        SetArchiveError(ARCHIVE_NO_MEMORY);
        return nullptr;
    }
    snprintf(writer->path, sizeof writer->path, "%s", path);
    writer->options = *options;
    writer->limit = options->volumeSize != 0 ? options->volumeSize : kMaxVolumeSize;
    writer->directory = (options->openFlags & OPEN_DIRECTORY_LAYOUT) != 0;
    // Pieces of one volume only: a record can point back only into its own volume.
    writer->shareData = writer->directory && options->volumeSize == 0;
    writer->memoryLimit = options->memoryLimit != 0 ? options->memoryLimit : kDefaultMemoryLimit;
    writer->blockMemory = options->memoryLimit != 0 ? options->memoryLimit : kDefaultBlockMemory;
    writer->solid = options->method == METHOD_LZMA_BLOCK;
    writer->method = writer->solid ? METHOD_ZLIB : options->method;
    writer->state = PackageWriter::WRITING;
    writer->input = buffers;
    writer->output = buffers + kChunk;
    SetArchiveError(ARCHIVE_OK);
    return writer;
}

namespace {

int AddEntry(PackageWriter* writer, const ArchiveEntry* model, EntrySource* source) {
    if (!IsWriting(writer) || model == nullptr || model->shortName == nullptr ||
        model->longName == nullptr || strlen(model->shortName) > kMaxRecordString ||
        strlen(model->longName) > kMaxRecordString) {
        return Fail(ARCHIVE_INVALID_OBJECT);
    }
    writer->entryAtFault = writer->added;
    if (writer->archive == nullptr && writer->volumeCount == 0 && !StartVolume(writer)) return 0;
    try {
        if (writer->solid) {
            std::unique_ptr<BlockItem> item(new BlockItem);
            item->model = *model;
            item->shortName = model->shortName;
            item->longName = model->longName;
            item->model.shortName = &item->shortName[0];
            item->model.longName = &item->longName[0];
            item->number = writer->added++;
            BlockItem* reading = item.get();
            writer->blockItems.push_back(std::move(item));
            if (!ReadBlockItem(writer, reading, source)) return 0;
            SetArchiveError(ARCHIVE_OK);
            return 1;
        }
        std::unique_ptr<PendingEntry> entry(new PendingEntry);
        entry->method = writer->method;
        entry->model = *model;
        entry->shortName = model->shortName;
        entry->longName = model->longName;
        entry->model.shortName = &entry->shortName[0];
        entry->model.longName = &entry->longName[0];
        entry->number = writer->added++;
        PendingEntry* reading = entry.get();
        writer->pending.push_back(std::move(entry));
        if (!ReadEntry(writer, reading, source)) return 0;
    } catch (const std::bad_alloc&) {
        return WriterFails(writer, ARCHIVE_NO_MEMORY);
    }
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

}  // namespace

int AddPackageEntry(PackageWriter* writer, const ArchiveEntry* model, ArchiveFile* source) {
    if (source == nullptr) return Fail(ARCHIVE_INVALID_OBJECT);
    EntrySource from = {source, nullptr, 0, 0};
    return AddEntry(writer, model, &from);
}

int AddPackageEntryBytes(PackageWriter* writer, const ArchiveEntry* model, const void* content, size_t size) {
    if (content == nullptr && size > 0) return Fail(ARCHIVE_INVALID_OBJECT);
    EntrySource from = {nullptr, static_cast<const unsigned char*>(content), size, 0};
    return AddEntry(writer, model, &from);
}

int SetPackageWriterPrefix(PackageWriter* writer, const void* image, size_t size) {
    if (!IsWriting(writer) || writer->volumeCount != 0 || (image == nullptr && size > 0) ||
        size >= kMaxVolumeSize) {
        return Fail(ARCHIVE_INVALID_OBJECT);
    }
    try {
        const unsigned char* bytes = static_cast<const unsigned char*>(image);
        writer->prefix.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return Fail(ARCHIVE_NO_MEMORY);
    }
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

int SetPackageWriterMethod(PackageWriter* writer, uint16_t method, const PackageBlockSettings* blocks) {
    if (!IsWriting(writer) || (method != METHOD_STORED && method != METHOD_ZLIB && method != METHOD_LZMA_BLOCK) ||
        (method == METHOD_LZMA_BLOCK && !writer->directory)) {
        return Fail(ARCHIVE_INVALID_OBJECT);
    }
    if (blocks != nullptr) {
        PackageBlockSettings settings = *blocks;
        if (settings.blockSize == 0) settings.blockSize = kBlockDefaultSize;
        if (settings.dictionarySize == 0) settings.dictionarySize = kBlockDefaultDictionary;
        if (settings.dictionarySize < kBlockMinDictionary || settings.dictionarySize > kBlockMaxDictionary ||
            settings.level > 9) {
            return Fail(ARCHIVE_INVALID_OBJECT);
        }
        writer->blocks = settings;
    }
    writer->solid = method == METHOD_LZMA_BLOCK;
    if (!writer->solid) writer->method = method;
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

int FinishPackageWriter(PackageWriter* writer) {
    if (!IsWriting(writer)) return Fail(ARCHIVE_INVALID_OBJECT);
    try {
        while (!writer->pending.empty()) {
            if (!RetireFront(writer)) return 0;
        }
        if (!PlaceBlocks(writer)) return 0;
    } catch (const std::bad_alloc&) {
        return WriterFails(writer, ARCHIVE_NO_MEMORY);
    }
    // A package without entries is one empty volume.
    if (writer->volumeCount == 0 && !StartVolume(writer)) return 0;
    if (writer->archive != nullptr && !CloseVolume(writer, false)) return 0;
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
    // Volumes of an earlier, longer package would be followed as if they
    // belonged to this one. A program is no package's first volume: files
    // named like further volumes beside it are not its own.
    for (uint32_t number = writer->volumeCount + 1; writer->prefix.empty() && number <= kMaxVolumes; number++) {
        char stale[kMaxArchiveName + 1];
        if (!VolumeFileName(writer->path, number, stale, sizeof stale) || !FileExists(stale)) break;
        remove(stale);
    }
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

uint32_t PackageWriterEntryAtFault(const PackageWriter* writer) {
    return writer != nullptr ? writer->entryAtFault : 0;
}

uint32_t PackageWriterVolumes(const PackageWriter* writer) { return writer != nullptr ? writer->volumeCount : 0; }

int PackageWriterSystemError(const PackageWriter* writer) { return writer != nullptr ? writer->systemError : 0; }

void ReleasePackageWriter(PackageWriter* writer) {
    if (writer == nullptr) return;
    uint32_t error = GetArchiveError();
    // The workers end before the pieces they may be encoding are released.
    writer->workers.reset();
    if (writer->state != PackageWriter::FINISHED) RemoveTemporaries(writer);
    RemoveScratch(writer);
    free(writer->volumes);
    free(writer->input);
    delete writer;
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

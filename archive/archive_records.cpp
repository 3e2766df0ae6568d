// Moves the three record kinds between the file and memory, and computes
// their CRCs over the "CRC image" (integers little-endian, magic and strings
// as they stand). Uses only the archive's file, baseOffset, header and
// openTime.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "archive/archive.h"
#include "archive_internal.h"

// The CRC image starts at 0xFFFFFFFF and is inverted at the end. It covers the magic, then each
// field in the order WriteArchiveHeader writes them, but not headerCrc itself. The directory
// offset is included only when the layout flag says it is written.
uint32_t HeaderCrc(const ArchiveHeader* header) {
    uint32_t c = 0xFFFFFFFFu;
    c = static_cast<uint32_t>(crc32(c, reinterpret_cast<const Bytef*>(header->magic), 4));
    c = CrcAddU16(header->recordCode, c);
    c = CrcAddU16(header->stampA, c);
    c = CrcAddU16(header->stampB, c);
    c = CrcAddU8(header->stampC, c);
    c = CrcAddU16(header->flags, c);
    c = CrcAddU8(header->stampD, c);
    c = CrcAddU32(header->createdTime, c);
    c = CrcAddU32(header->modifiedTime, c);
    c = CrcAddU16(header->volumeNumber, c);
    c = CrcAddU16(header->reserved, c);
    c = CrcAddU16(header->nameLength, c);
    c = CrcAddString(header->name, c);
    if (header->flags & HEADER_DIRECTORY_LAYOUT) c = CrcAddU32(header->directoryOffset, c);
    return ~c;
}

// The same scheme is used for entries. Null names count as empty strings, just as WriteEntryRecord
// writes them. The third, always empty string that is written is not part of the image.
uint32_t EntryCrc(const ArchiveEntry* node, const PackageArchive* archive) {
    uint32_t c = 0xFFFFFFFFu;
    c = static_cast<uint32_t>(crc32(c, reinterpret_cast<const Bytef*>(node->magic), 4));
    c = CrcAddU16(node->recordCode, c);
    c = CrcAddU16(node->stampA, c);
    c = CrcAddU16(node->stampB, c);
    c = CrcAddU8(node->stampC, c);
    c = CrcAddU16(node->flags, c);
    c = CrcAddU16(node->method, c);
    c = CrcAddU8(node->stampE, c);
    c = CrcAddU32(node->modifiedTime, c);
    c = CrcAddU32(node->storedSize, c);
    c = CrcAddU32(node->contentSize, c);
    c = CrcAddU32(node->dataCrc, c);
    c = CrcAddU32(node->attributes, c);
    if (node->flags & ENTRY_HAS_EXTRA_WORD) c = CrcAddU32(node->extraWord, c);
    c = CrcAddString(node->shortName != nullptr ? node->shortName : "", c);
    c = CrcAddString(node->longName != nullptr ? node->longName : "", c);
    if (archive->header.flags & HEADER_DIRECTORY_LAYOUT) {
        // The offset is relative to baseOffset, matching what is written at 553 and what is
        // rebuilt at 602, so a prefix in front of the header does not change the CRC.
        c = CrcAddU32(node->dataPosition - archive->baseOffset, c);
    }
    return ~c;
}

namespace {

// Writes a record's closing CRC: 1 with ArchiveError 0 when it was written,
// 0 with ArchiveError 8 when not.
int FinishRecord(uint32_t crc, ArchiveFile* file) {
    if (!WriteU32(crc, file)) {
        SetArchiveError(ARCHIVE_WRITE_FAILED);
        return 0;
    }
    SetArchiveError(ARCHIVE_OK);
    return 1;
}

}  // namespace

// The header is written at the file's current position. headerCrc is computed from the fields and
// stored in the header before it is written last.
int WriteArchiveHeader(ArchiveHeader* header, ArchiveFile* file) {
    WriteItems(header->magic, 1, 4, file);
    WriteU16(header->recordCode, file);
    WriteU16(header->stampA, file);
    WriteU16(header->stampB, file);
    WriteU8(header->stampC, file);
    WriteU16(header->flags, file);
    WriteU8(header->stampD, file);
    WriteU32(header->createdTime, file);
    WriteU32(header->modifiedTime, file);
    WriteU16(header->volumeNumber, file);
    WriteU16(header->reserved, file);
    WriteU16(header->nameLength, file);
    for (uint16_t i = 0; i < header->nameLength && i < kMaxHeaderName; i++) {
        WriteU8(static_cast<uint8_t>(header->name[i]), file);
    }
    if (header->flags & HEADER_DIRECTORY_LAYOUT) WriteU32(header->directoryOffset, file);
    header->headerCrc = HeaderCrc(header);
    return FinishRecord(header->headerCrc, file);
}

uint32_t ReadArchiveHeaderCode(ArchiveHeader* header, ArchiveFile* file) {
    // The magic is zeroed so that a short read leaves zeros rather than the bytes of an earlier
    // header.
    memset(header->magic, 0, 4);
    ReadItems(header->magic, 1, 4, file);
    ReadU16(&header->recordCode, file);
    ReadU16(&header->stampA, file);
    ReadU16(&header->stampB, file);
    ReadU8(&header->stampC, file);
    ReadU16(&header->flags, file);
    ReadU8(&header->stampD, file);
    ReadU32(&header->createdTime, file);
    ReadU32(&header->modifiedTime, file);
    ReadU16(&header->volumeNumber, file);
    ReadU16(&header->reserved, file);
    ReadU16(&header->nameLength, file);
    // This is rejected before the name is read, so name[length] below always stays inside the
    // buffer.
    if (header->nameLength > kMaxHeaderName) {
        // Outside the format: the name would not fit. Treated as damaged.
        header->name[0] = '\0';
        return ARCHIVE_RECORD_CRC;
    }
    uint16_t length = 0;
    while (length < header->nameLength && ReadItems(&header->name[length], 1, 1, file) == 1) length++;
    header->name[length] = '\0';
    // It is cleared so that a header without the layout flag does not keep the offset of an
    // earlier read.
    header->directoryOffset = 0;
    if (header->flags & HEADER_DIRECTORY_LAYOUT) ReadU32(&header->directoryOffset, file);
    if (!ReadU32(&header->headerCrc, file)) {
        return ARCHIVE_READ_FAILED;
    }
    if (HeaderCrc(header) != header->headerCrc || strlen(header->name) != header->nameLength) {
        // A NUL inside the name would drop characters from the CRC image;
        // such a header is damaged too.
        return ARCHIVE_RECORD_CRC;
    }
    return ARCHIVE_OK;
}

// This sets ArchiveError to the read's code, 0 on success, and returns 1 only for ARCHIVE_OK.
int ReadArchiveHeader(ArchiveHeader* header, ArchiveFile* file) {
    uint32_t code = ReadArchiveHeaderCode(header, file);
    SetArchiveError(code);
    return code == ARCHIVE_OK ? 1 : 0;
}

// The header of a new volume is written at the file's current position. A last path component
// longer than kMaxHeaderName fails with ARCHIVE_CANNOT_OPEN before anything is written. Only
// OPEN_MARK_HEADER and OPEN_DIRECTORY_LAYOUT pass into the header flags.
int CreateArchiveHeader(PackageArchive* archive, const char* path, uint32_t flags, uint32_t base,
                        uint16_t volumeNumber) {
    ArchiveHeader* header = &archive->header;
    const char* name = LastPathComponent(path);
    size_t length = strlen(name);
    if (length > kMaxHeaderName) {
        SetArchiveError(ARCHIVE_CANNOT_OPEN);
        return 0;
    }
    memcpy(header->magic, kArchiveMagic, 4);
    header->recordCode = HEADER_RECORD_CODE;
    header->stampA = STAMP_A;
    header->stampB = STAMP_B;
    header->stampC = STAMP_C;
    header->flags = static_cast<uint16_t>(((flags & OPEN_MARK_HEADER) ? HEADER_CREATED_WITH_0x04 : 0) |
                                          ((flags & OPEN_DIRECTORY_LAYOUT) ? HEADER_DIRECTORY_LAYOUT : 0));
    header->stampD = STAMP_D;
    uint32_t now = CurrentTime();
    header->createdTime = now;
    header->modifiedTime = now;
    archive->openTime = now;
    header->volumeNumber = volumeNumber;
    header->reserved = 0;
    // The copy includes the terminator, and length has already been checked to fit.
    memcpy(header->name, name, length + 1);
    header->nameLength = static_cast<uint16_t>(length);
    archive->baseOffset = base;
    return WriteArchiveHeader(header, archive->file);
}

// The modified time becomes openTime, not the current time. Rewriting in place keeps the header's
// length only while nameLength and the HEADER_DIRECTORY_LAYOUT bit are unchanged, since only they
// change how many bytes are written.
int RewriteArchiveHeader(PackageArchive* archive) {
    archive->header.modifiedTime = archive->openTime;
    long position = TellArchiveFile(archive->file);
    SeekArchiveFile(archive->file, static_cast<long>(archive->baseOffset), 0);
    WriteArchiveHeader(&archive->header, archive->file);
    SeekArchiveFile(archive->file, position, 0);
    return 1;
}

int WriteEntryRecord(ArchiveEntry* node, PackageArchive* archive) {
    ArchiveFile* file = archive->file;
    // The record's own position is kept in the node, and an EndRecord's offset is derived from it.
    node->recordPosition = static_cast<uint32_t>(TellArchiveFile(file));
    memcpy(node->magic, kArchiveMagic, 4);
    WriteItems(node->magic, 1, 4, file);
    WriteU16(node->recordCode, file);
    if (node->recordCode == END_RECORD_CODE) {
        // For example, an EndRecord at file position 5000 with baseOffset 1000 stores 4000. It has
        // no CRC and leaves ArchiveError untouched.
        WriteU32(node->recordPosition - archive->baseOffset, file);
        return 1;
    }
    WriteU16(node->stampA, file);
    WriteU16(node->stampB, file);
    WriteU8(node->stampC, file);
    WriteU16(node->flags, file);
    WriteU16(node->method, file);
    WriteU8(node->stampE, file);
    WriteU32(node->modifiedTime, file);
    WriteU32(node->storedSize, file);
    WriteU32(node->contentSize, file);
    WriteU32(node->dataCrc, file);
    WriteU32(node->attributes, file);
    if (node->flags & ENTRY_HAS_EXTRA_WORD) WriteU32(node->extraWord, file);
    WriteString(node->shortName != nullptr ? node->shortName : "", file);
    WriteString(node->longName != nullptr ? node->longName : "", file);
    // The reader reads this third string into `aux` and drops it.
    WriteString("", file);
    if (archive->header.flags & HEADER_DIRECTORY_LAYOUT) {
        WriteU32(node->dataPosition - archive->baseOffset, file);
    }
    node->recordCrc = EntryCrc(node, archive);
    return FinishRecord(node->recordCrc, file);
}

uint32_t ReadEntryRecordCode(ArchiveEntry* node, PackageArchive* archive) {
    ArchiveFile* file = archive->file;
    // recordPosition is needed for an EndRecord to recover baseOffset.
    node->recordPosition = static_cast<uint32_t>(TellArchiveFile(file));
    ReadItems(node->magic, 1, 4, file);
    // A short read would leave recordCode 0 and pass for an EndRecord: a
    // directory cut off there would silently lose its remaining entries.
    if (!ReadU16(&node->recordCode, file)) {
        return ARCHIVE_READ_FAILED;
    }
    if (node->recordCode == END_RECORD_CODE) {
        uint32_t endOffset = 0;
        if (!ReadU32(&endOffset, file)) {
            return ARCHIVE_READ_FAILED;
        }
        // This recovers the volume's base from the stored offset. For example, position 5000 minus
        // a stored 4000 gives baseOffset 1000, which later directory-layout data positions are
        // added to.
        archive->baseOffset = node->recordPosition - endOffset;
        return ARCHIVE_OK;
    }
    ReadU16(&node->stampA, file);
    ReadU16(&node->stampB, file);
    ReadU8(&node->stampC, file);
    ReadU16(&node->flags, file);
    ReadU16(&node->method, file);
    ReadU8(&node->stampE, file);
    ReadU32(&node->modifiedTime, file);
    ReadU32(&node->storedSize, file);
    ReadU32(&node->contentSize, file);
    ReadU32(&node->dataCrc, file);
    ReadU32(&node->attributes, file);
    node->extraWord = 0;
    if (node->flags & ENTRY_HAS_EXTRA_WORD) ReadU32(&node->extraWord, file);
    // The names are newly allocated by ReadNewStringCode; any failure is returned as its code.
    uint32_t code = ReadNewStringCode(&node->shortName, file);
    if (code == ARCHIVE_OK) code = ReadNewStringCode(&node->longName, file);
    if (code != ARCHIVE_OK) return code;
    char aux[kMaxRecordString + 1];
    // A third string that cannot be read counts as a damaged record rather than a read failure.
    if (!ReadString(aux, sizeof aux, file)) {
        return ARCHIVE_RECORD_CRC;
    }
    uint32_t dataOffset = 0;
    bool directory = (archive->header.flags & HEADER_DIRECTORY_LAYOUT) != 0;
    if (directory) ReadU32(&dataOffset, file);
    if (!ReadU32(&node->recordCrc, file)) {
        return ARCHIVE_READ_FAILED;
    }
    // In the sequential layout the data follows the record's CRC, so the current position is the
    // data's. This is set before EntryCrc, which reads dataPosition in the directory layout.
    node->dataPosition = directory ? archive->baseOffset + dataOffset
                                   : static_cast<uint32_t>(TellArchiveFile(file));
    if (EntryCrc(node, archive) != node->recordCrc) {
        return ARCHIVE_RECORD_CRC;
    }
    return ARCHIVE_OK;
}

int ReadEntryRecord(ArchiveEntry* node, PackageArchive* archive) {
    uint32_t code = ReadEntryRecordCode(node, archive);
    // An EndRecord read leaves ArchiveError as it was.
    if (code != ARCHIVE_OK || node->recordCode != END_RECORD_CODE) SetArchiveError(code);
    return code == ARCHIVE_OK ? 1 : 0;
}

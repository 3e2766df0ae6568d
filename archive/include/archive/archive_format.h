// The package format's records in memory, and their reading and writing.
//
//   sequential layout                      directory layout
//   +---------------------------+          +---------------------------+ base
//   | ArchiveHeader             | base     | ArchiveHeader             |
//   +---------------------------+          |   + directoryOffset       |
//   | entry record 1            |          +---------------------------+
//   | stored data 1             |          | stored data 1 .. n        |
//   | ...                       |          +---------------------------+ base+directoryOffset
//   | entry record n            |          | entry record 1 (+dataOffset)
//   | stored data n             |          | ...                       |
//   +---------------------------+          | entry record n            |
//   | EndRecord (10 bytes)      |          +---------------------------+
//   +---------------------------+          | EndRecord (10 bytes)      |
//                                          +---------------------------+
//
//   ArchiveHeader: "KVCF" u16 recordCode=40 u16 stampA=352 u16 stampB=304
//     u8 stampC=3 u16 flags u8 stampD=2 u32 createdTime u32 modifiedTime
//     u16 volumeNumber u16 reserved u16 nameLength name[nameLength]
//     [u32 directoryOffset if flags&0x0002] u32 headerCrc
//   Entry record: "KVCF" u16 recordCode=72 u16 stampA u16 stampB u8 stampC
//     u16 flags u16 method u8 stampE u32 modifiedTime u32 storedSize
//     u32 contentSize u32 dataCrc u32 attributes [u32 extraWord if flags&4]
//     shortName\0 longName\0 auxText\0 [u32 dataOffset in directory layout]
//     u32 recordCrc
//   EndRecord: "KVCF" u16 recordCode=0 u32 endOffset
//
// All integers are big-endian on disk; offsets are relative to base. Record
// CRCs are taken over the "CRC image": integers as little-endian bytes of
// their width, the magic and strings as they stand, the CRC itself left out.
//
// This header must not include <windows.h>.
#ifndef ARCHIVE_ARCHIVE_FORMAT_H
#define ARCHIVE_ARCHIVE_FORMAT_H

#include <cstdint>

struct ArchiveFile;
struct PackageArchive;

constexpr char kArchiveMagic[4] = {'K', 'V', 'C', 'F'};

constexpr uint16_t HEADER_RECORD_CODE = 40;
constexpr uint16_t ENTRY_RECORD_CODE = 72;
constexpr uint16_t END_RECORD_CODE = 0;
constexpr uint16_t STAMP_A = 352;
constexpr uint16_t STAMP_B = 304;
constexpr uint8_t STAMP_C = 3;
constexpr uint8_t STAMP_D = 2;
constexpr uint8_t STAMP_E = 0;

// Header flags.
constexpr uint16_t HEADER_CREATED_WITH_0x04 = 0x0001;
constexpr uint16_t HEADER_DIRECTORY_LAYOUT = 0x0002;
// The package goes on in the next volume (set by the package writer on every
// volume but the last): a reader that finds no next volume knows it is
// missing, not that the package ended there. Packages written before it
// carry it nowhere, and their readers ignore it.
constexpr uint16_t HEADER_MORE_VOLUMES = 0x0004;

// Entry flags.
constexpr uint16_t ENTRY_CONTINUED = 0x0002;
constexpr uint16_t ENTRY_HAS_EXTRA_WORD = 0x0004;

// Entry methods.
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_ZLIB = 4;
// Solid LZMA blocks (archive_block.h): readers that know only 0 and 4
// refuse such an entry with error 4 and still list it.
constexpr uint16_t METHOD_LZMA_BLOCK = 14;

// Attribute bits that extraction applies: read-only, hidden, system, archive.
constexpr uint32_t APPLIED_ATTRIBUTES = 0x27;

// Fixed record sizes in bytes.
constexpr uint32_t kHeaderFixedSize = 32;       // without name and directoryOffset
constexpr uint32_t kEntryFixedSize = 36 + 3 + 4; // no extraWord, three empty strings, CRC
constexpr uint32_t kEndRecordSize = 10;
constexpr uint32_t kMaxHeaderName = 261;

static_assert(4 + 2 + 2 + 2 + 1 + 2 + 1 + 4 + 4 + 2 + 2 + 2 + 4 == kHeaderFixedSize,
              "header fields without the name");
static_assert(4 + 2 + 4 == kEndRecordSize, "end record");
static_assert(kHeaderFixedSize + 22 + 4 == 58, "directory-layout header with a 22-character name");
static_assert(kEntryFixedSize + 12 + 12 + 4 == 71, "directory-layout entry with two 12-character names");

// The in-memory header, fields in record order.
struct ArchiveHeader {
    char magic[4];
    uint16_t recordCode;
    uint16_t stampA;
    uint16_t stampB;
    uint8_t stampC;
    uint16_t flags;
    uint8_t stampD;
    uint32_t createdTime;
    uint32_t modifiedTime;
    uint16_t volumeNumber;
    uint16_t reserved;
    uint16_t nameLength;
    char name[kMaxHeaderName + 1];  // NUL-terminated in memory
    uint32_t directoryOffset;       // meaningful only with HEADER_DIRECTORY_LAYOUT
    uint32_t headerCrc;
};

// One directory entry in memory, owned by its archive's `entries` list.
// The EndRecord's node uses only magic, recordCode (0) and recordPosition.
struct ArchiveEntry {
    char magic[4];
    uint16_t recordCode;
    uint16_t stampA;
    uint16_t stampB;
    uint8_t stampC;
    uint16_t flags;
    uint16_t method;
    uint8_t stampE;
    uint32_t modifiedTime;
    uint32_t storedSize;
    uint32_t contentSize;
    uint32_t dataCrc;
    uint32_t attributes;
    uint32_t extraWord;
    char* shortName;       // owned, malloc'ed; null only in a fresh node
    char* longName;        // owned, malloc'ed; may be ""
    uint32_t recordCrc;
    uint32_t recordPosition;  // absolute file offset of the record
    uint32_t dataPosition;    // absolute file offset of the stored data
    ArchiveEntry* next;
};

// CRC of the header's CRC image. Pure; sets no ArchiveError.
uint32_t HeaderCrc(const ArchiveHeader* header);

// CRC of an entry record's CRC image; includes dataPosition - baseOffset when
// the archive's header has the directory layout. Pure.
uint32_t EntryCrc(const ArchiveEntry* node, const PackageArchive* archive);

// Writes the header at the file's position and computes headerCrc.
// 1 and ArchiveError 0; 0 and ArchiveError 8 when the CRC write fails
// (earlier field writes are not tested).
int WriteArchiveHeader(ArchiveHeader* header, ArchiveFile* file);

// Reads a header at the file's position. 1 and ArchiveError 0; 0 with
// ArchiveError 7 when the CRC cannot be read, 6 on a CRC mismatch, and 6 when
// nameLength exceeds 261 (outside the format; nothing past `name` is written).
int ReadArchiveHeader(ArchiveHeader* header, ArchiveFile* file);

// Fills the archive's header for a new archive (flags from the open flags
// 0x04 and 0x20, times and openTime = now, name = last component of `path`),
// sets baseOffset = `base` and writes the header. Result of WriteArchiveHeader.
int CreateArchiveHeader(PackageArchive* archive, const char* path, uint32_t flags,
                        uint32_t base, uint16_t volumeNumber);

// Rewrites the header at baseOffset with modifiedTime = openTime and returns
// to the current position. Returns 1; ArchiveError as WriteArchiveHeader.
int RewriteArchiveHeader(PackageArchive* archive);

// Writes `node` at the archive file's position (recordPosition = position).
// EndRecord: 1, ArchiveError untouched. Entry: 1 and ArchiveError 0, or 0 and
// ArchiveError 8 when the CRC write fails.
int WriteEntryRecord(ArchiveEntry* node, PackageArchive* archive);

// Reads a record at the archive file's position into the zeroed `node`.
// EndRecord (recordCode 0): sets the archive's baseOffset = position -
// endOffset, returns 1, ArchiveError untouched. A record cut off before its
// recordCode or endOffset could be read: 0 and ArchiveError 7 (it would
// otherwise pass for an EndRecord and end the directory early). Entry: 1 and ArchiveError 0;
// 0 with ArchiveError 1 (name copy without memory), 6 (CRC mismatch, or a
// string longer than 511 characters), or 7 (CRC field cut off). Strings read
// before a failure stay owned by the node.
int ReadEntryRecord(ArchiveEntry* node, PackageArchive* archive);

#endif

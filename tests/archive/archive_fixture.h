// Test helpers: a scratch directory, whole-file reads and writes, and a small
// package writer built on the library's own record writers.
#ifndef TESTS_ARCHIVE_ARCHIVE_FIXTURE_H
#define TESTS_ARCHIVE_ARCHIVE_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"

using Bytes = std::string;

// Where the records' fields lie, counted from a record's start, and the
// sizes that depend on names (see archive_format.h), so that a test names
// the field it touches. Integers are big-endian: a field's low byte is its
// last.
constexpr size_t kHeaderNameLengthAt = 26;
constexpr size_t kHeaderNameAt = 28;
constexpr size_t kEntryStampAAt = 6;
constexpr size_t kEntryStampCAt = 10;
constexpr size_t kEntryFlagsAt = 11;
constexpr size_t kEntryMethodAt = 13;
constexpr size_t kEntryStampEAt = 15;
constexpr size_t kEntryTimeAt = 16;
constexpr size_t kEntryStoredSizeAt = 20;
constexpr size_t kEntryContentSizeAt = 24;
constexpr size_t kEntryDataCrcAt = 28;
constexpr size_t kEntryAttributesAt = 32;
constexpr size_t kEntryExtraWordAt = 36;  // when flagged
constexpr size_t kEntryNamesAt = 36;      // without extraWord
static_assert(kEntryNamesAt + 3 + 4 == kEntryFixedSize, "fields, three empty strings, CRC");

// A header with a name of `nameLength` characters.
constexpr size_t HeaderSize(size_t nameLength, bool directoryLayout) {
    return kHeaderFixedSize + nameLength + (directoryLayout ? 4 : 0);
}
// An entry record with names of the given lengths and an empty third string.
constexpr size_t EntrySize(size_t shortLength, size_t longLength, bool extraWord, bool directoryLayout) {
    return kEntryFixedSize + shortLength + longLength + (extraWord ? 4 : 0) + (directoryLayout ? 4 : 0);
}

Bytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const Bytes& bytes);
bool FileExists(const std::string& path);
// Every file and folder below `dir`, as sorted relative generic paths.
std::vector<std::string> Listing(const std::string& dir);
Bytes Compress(const Bytes& content);
// Deterministic content of `size` bytes, text-like when `compressible`.
Bytes MakeContent(size_t size, bool compressible, uint32_t seed = 1);

// A test that works in its own empty directory, removed afterwards.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const;
    std::string dir;
};

// One entry as a writer sees it.
struct TestEntry {
    std::string shortName;
    std::string longName;
    Bytes content;
    uint16_t method = METHOD_STORED;
    uint32_t modifiedTime = 1000000000;
    uint32_t attributes = 0x20;
    uint16_t flags = 0;
    uint32_t extraWord = 0;
    uint32_t dataCrcOverride = 0;  // non-zero: written instead of the real CRC
    int64_t declaredSize = -1;     // 0 or more: written as contentSize instead of the real size
    Bytes Stored() const { return method == METHOD_ZLIB ? Compress(content) : content; }
};

// One entry's stored bytes in one volume.
struct Piece {
    const TestEntry* entry;
    Bytes stored;
    bool continued;
    bool sharesPrevious = false;  // directory layout: points at the previous piece's data, written once
};

// Writes one complete volume file: `prefix` (a program image), the header,
// the pieces in the given layout and the EndRecord. Returns the file's bytes.
Bytes WriteVolume(const std::string& path, const std::vector<Piece>& pieces, bool directoryLayout,
                  uint16_t volumeNumber = 1, const Bytes& prefix = Bytes());

// A one-volume package of whole entries.
Bytes WritePackage(const std::string& path, const std::vector<TestEntry>& entries, bool directoryLayout,
                   const Bytes& prefix = Bytes());

// Two entries below C:\App whose long names hold letters of code page 1252
// beyond ASCII (0xE9, 0xD1, 0xFA), one in a folder whose name has a blank.
std::vector<TestEntry> AccentedEntries();

struct PackageWriter;
// Adds `entries` to the package writer's package, in order, their content
// as it is (the writer compresses it by its own method).
void AddTestEntries(PackageWriter* writer, const std::vector<TestEntry>& entries);
// The entries written by the package writer into solid LZMA blocks of
// `blockSize` bytes, directory layout; the writer stores equal contents
// once. Not in the lean tests: their library has no writer.
void WriteSolidPackage(const std::string& path, const std::vector<TestEntry>& entries, uint32_t blockSize);

// Splits an entry's stored bytes at the given lengths (the last piece takes
// the rest) into pieces, all but the last marked continued.
std::vector<Piece> SplitEntry(const TestEntry& entry, const std::vector<size_t>& lengths);

// A package made to mislead its readers, in one file or with further
// volumes beside it, and what extracting its one entry gives.
struct CraftedPackage {
    std::string what;
    std::string path;       // the first volume
    std::string entryName;  // below kCraftedRoot
    uint32_t error;         // ArchiveError of the extraction (and the SDK's result)
    int sdkResult = -1;     // the SDK's result when it differs
    size_t intact = 0;      // entries intact, which a reader going on past a fault writes
};
// QST_DAMAGED_DATA of the SDK's header, which the library's tests do not include.
constexpr int kSdkDamagedData = 2;
constexpr char kCraftedRoot[] = "C:\\APP";

// Writes each crafted package into its own folder below `dir`: contents
// shorter and longer than their records say, a zero run inflating past its
// size, a next volume whose header has the wrong number, a missing volume,
// a volume number that would wrap round to the first file, a first volume
// numbered 0, and many records sharing one block of data.
std::vector<CraftedPackage> WriteCraftedPackages(const std::string& dir);

// The regular files below `dir`, as sorted relative paths.
std::vector<std::string> FilesBelow(const std::string& dir);

#endif

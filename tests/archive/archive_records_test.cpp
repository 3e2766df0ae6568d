// Records byte for byte: header and end-record layouts, entry CRC images,
// and a corruption table in which every changed field is caught.
#include <cstring>

#include "archive_fixture.h"

namespace {

class RecordTest : public ArchiveTest {
protected:
    // An archive object over `path` opened with `mode`, as the record
    // operations see it.
    void Attach(const std::string& path, const char* mode, bool directoryLayout, uint32_t base = 0) {
        memset(&archive, 0, sizeof archive);
        archive.tag = PACKAGE_ARCHIVE_TAG;
        archive.file = OpenArchiveFile(path.c_str(), mode);
        ASSERT_NE(archive.file, nullptr);
        archive.baseOffset = base;
        archive.header.flags = directoryLayout ? HEADER_DIRECTORY_LAYOUT : 0;
    }
    void Detach() {
        if (archive.file != nullptr) CloseArchiveFile(archive.file);
        archive.file = nullptr;
    }
    void TearDown() override {
        Detach();
        ArchiveTest::TearDown();
    }
    // Reads one record at offset `at` into a fresh node; returns the result
    // and leaves the error code in *error.
    int ReadAt(long at, ArchiveEntry* node, uint32_t* error) {
        memset(node, 0, sizeof *node);
        SeekArchiveFile(archive.file, at, 0);
        SetArchiveError(99);
        int result = ReadEntryRecord(node, &archive);
        *error = GetArchiveError();
        return result;
    }
    static void FreeNode(ArchiveEntry* node) {
        free(node->shortName);
        free(node->longName);
        node->shortName = node->longName = nullptr;
    }
    PackageArchive archive;
};

// The directory-layout header: fixed leading bytes, 58 bytes with a
// 22-character name, the first data at offset 58, CRC over the LE image.
TEST_F(RecordTest, DirectoryLayoutHeaderBytes) {
    TestEntry entry{"A.TXT", "", "hello"};
    std::string path = Path("ABCDEFGHIJKLMNOPQR.PKG");  // 22 characters
    Bytes bytes = WritePackage(path, {entry}, true);
    const size_t headerSize = HeaderSize(22, true);
    ASSERT_EQ(headerSize, 58u);
    ASSERT_GE(bytes.size(), headerSize);
    EXPECT_EQ(bytes.substr(0, 14), Bytes("KVCF\x00\x28\x01\x60\x01\x30\x03\x00\x02\x02", 14));
    EXPECT_EQ(bytes.substr(kHeaderNameLengthAt, 24), Bytes("\x00\x16" "ABCDEFGHIJKLMNOPQR.PKG", 24));
    EXPECT_EQ(bytes.substr(headerSize, 5), "hello");
    // directoryOffset right after the data.
    EXPECT_EQ(bytes.substr(kHeaderNameAt + 22, 4), Bytes("\x00\x00\x00\x3F", 4));
    EXPECT_EQ(bytes.size(), headerSize + 5 + EntrySize(5, 0, false, true) + kEndRecordSize);

    Attach(path, "rb", true);
    ArchiveHeader header;
    SetArchiveError(99);
    EXPECT_EQ(ReadArchiveHeader(&header, archive.file), 1);
    EXPECT_EQ(GetArchiveError(), 0u);
    EXPECT_EQ(TellArchiveFile(archive.file), 58);
    EXPECT_STREQ(header.name, "ABCDEFGHIJKLMNOPQR.PKG");
    EXPECT_EQ(header.directoryOffset, 63u);
    ArchiveEntry node;
    uint32_t error;
    archive.header = header;
    EXPECT_EQ(ReadAt(63, &node, &error), 1);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(node.dataPosition, 58u);
    FreeNode(&node);
}

// A header without the directory flag has no directoryOffset, and its CRC
// does not cover one.
TEST_F(RecordTest, SequentialHeaderHasNoDirectoryOffset) {
    std::string path = Path("P.PKG");
    Attach(path, "w+b", false);
    CreateArchiveHeader(&archive, path.c_str(), 0, 0, 1);
    EXPECT_EQ(TellArchiveFile(archive.file), static_cast<long>(HeaderSize(5, false)));
    uint32_t crc = archive.header.headerCrc;
    archive.header.directoryOffset = 12345;
    EXPECT_EQ(HeaderCrc(&archive.header), crc);
    archive.header.flags = HEADER_DIRECTORY_LAYOUT;
    EXPECT_NE(HeaderCrc(&archive.header), crc);
}

// The EndRecord at 0x1100 of an archive based at 0x1000 carries 0x100, and
// reading it sets the base back without touching ArchiveError.
TEST_F(RecordTest, EndRecordRelativeToBase) {
    std::string path = Path("end.bin");
    WriteWholeFile(path, Bytes(0x1100, 'z'));
    Attach(path, "r+b", false, 0x1000);
    ASSERT_EQ(SeekArchiveFile(archive.file, 0, 2), 0);
    ArchiveEntry end;
    memset(&end, 0, sizeof end);
    SetArchiveError(99);
    EXPECT_EQ(WriteEntryRecord(&end, &archive), 1);
    EXPECT_EQ(GetArchiveError(), 99u);
    EXPECT_EQ(end.recordPosition, 0x1100u);
    Detach();
    Bytes bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes.substr(0x1100), Bytes("KVCF\x00\x00\x00\x00\x01\x00", 10));

    Attach(path, "rb", false, 0);
    ArchiveEntry node;
    uint32_t error;
    EXPECT_EQ(ReadAt(0x1100, &node, &error), 1);
    EXPECT_EQ(error, 99u);
    EXPECT_EQ(node.recordCode, 0);
    EXPECT_EQ(archive.baseOffset, 0x1000u);
}

// Sequential records: the data follows each record, an empty entry is
// followed directly by the next record, extraWord sits before the names.
TEST_F(RecordTest, SequentialEntriesRoundTrip) {
    TestEntry empty{"EMPTY.TXT", "", ""};
    TestEntry extra{"EXTRA~1.DAT", "C:\\Dir\\Extra data.dat", "12345"};
    extra.flags = ENTRY_HAS_EXTRA_WORD;
    extra.extraWord = 0xCAFEF00D;
    std::string path = Path("seq.pkg");
    Bytes bytes = WritePackage(path, {empty, extra}, false);
    const long first = HeaderSize(7, false);
    const long second = first + EntrySize(9, 0, false, false);
    EXPECT_EQ(bytes.substr(second, 4), "KVCF") << "no data between the records";
    EXPECT_EQ(bytes.substr(second + kEntryExtraWordAt, 4), Bytes("\xCA\xFE\xF0\x0D", 4));
    EXPECT_EQ(bytes.substr(second + kEntryExtraWordAt + 4, 12), Bytes("EXTRA~1.DAT\0", 12));

    Attach(path, "rb", false);
    ArchiveEntry node;
    uint32_t error;
    EXPECT_EQ(ReadAt(first, &node, &error), 1);
    EXPECT_EQ(node.dataPosition, static_cast<uint32_t>(second));
    EXPECT_STREQ(node.longName, "");
    FreeNode(&node);
    EXPECT_EQ(ReadAt(second, &node, &error), 1);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(node.extraWord, 0xCAFEF00Du);
    EXPECT_STREQ(node.longName, "C:\\Dir\\Extra data.dat");
    EXPECT_EQ(node.contentSize, 5u);
    EXPECT_EQ(node.dataCrc, ArchiveCrc("12345", 5));
    EXPECT_EQ(bytes.substr(node.dataPosition, 5), "12345");
    uint32_t stored = node.recordCrc;
    node.extraWord ^= 1;
    EXPECT_NE(EntryCrc(&node, &archive), stored) << "extraWord is part of the CRC image";
    FreeNode(&node);
}

// The third string is skipped when it is not empty, and stays out of the CRC.
TEST_F(RecordTest, NonEmptyThirdStringIsSkipped) {
    TestEntry entry{"A.TXT", "LONG.TXT", "xyz"};
    std::string path = Path("third.pkg");
    Bytes bytes = WritePackage(path, {entry}, false);
    const size_t record = HeaderSize(9, false);
    const size_t aux = record + kEntryNamesAt + 6 + 9;  // the lone NUL of the third string
    ASSERT_EQ(bytes[aux], '\0');
    bytes.insert(aux, "comment");
    WriteWholeFile(path, bytes);
    Attach(path, "rb", false);
    ArchiveEntry node;
    uint32_t error;
    EXPECT_EQ(ReadAt(static_cast<long>(record), &node, &error), 1);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(bytes.substr(node.dataPosition, 3), "xyz");
    FreeNode(&node);
}

// A CRC taken over the big-endian file bytes instead of the image fails.
TEST_F(RecordTest, CrcOverFileBytesFails) {
    TestEntry entry{"A.TXT", "", "data"};
    std::string path = Path("be.pkg");
    Bytes bytes = WritePackage(path, {entry}, false);
    const size_t record = HeaderSize(6, false);
    const size_t crcAt = record + EntrySize(5, 0, false, false) - 4;
    uint32_t wrong = ArchiveCrc(bytes.data() + record, crcAt - record);
    for (int i = 0; i < 4; i++) bytes[crcAt + i] = static_cast<char>(wrong >> (24 - 8 * i));
    WriteWholeFile(path, bytes);
    Attach(path, "rb", false);
    ArchiveEntry node;
    uint32_t error;
    EXPECT_EQ(ReadAt(static_cast<long>(record), &node, &error), 0);
    EXPECT_EQ(error, ARCHIVE_RECORD_CRC);
    FreeNode(&node);
}

// Every field changed without a new CRC gives 6; a record cut short gives 7.
TEST_F(RecordTest, CorruptedEntryRecords) {
    TestEntry entry{"SHORT.TXT", "LONGNAME.TXT", "content"};
    entry.flags = ENTRY_HAS_EXTRA_WORD;
    std::string path = Path("dir.pkg");
    const Bytes good = WritePackage(path, {entry}, true);
    const size_t record = HeaderSize(7, true) + 7;
    const size_t size = EntrySize(9, 12, true, true);
    const size_t names = kEntryExtraWordAt + 4;
    struct Case {
        const char* what;
        size_t offset;  // from the record's start
    };
    const Case kCases[] = {
        {"stampA", kEntryStampAAt},
        {"stampC", kEntryStampCAt},
        {"flags low byte", kEntryFlagsAt + 1},
        {"method", kEntryMethodAt + 1},
        {"stampE", kEntryStampEAt},
        {"modifiedTime", kEntryTimeAt + 3},
        {"storedSize", kEntryStoredSizeAt + 3},
        {"contentSize", kEntryContentSizeAt + 3},
        {"dataCrc", kEntryDataCrcAt},
        {"attributes", kEntryAttributesAt + 3},
        {"extraWord", kEntryExtraWordAt + 3},
        {"shortName char", names + 2},
        {"longName char", names + 10 + 1},
        {"dataOffset", size - 8},
        {"recordCrc", size - 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        bytes[record + c.offset] ^= 0x01;
        WriteWholeFile(path, bytes);
        Attach(path, "rb", true);
        ArchiveEntry node;
        uint32_t error;
        EXPECT_EQ(ReadAt(static_cast<long>(record), &node, &error), 0);
        EXPECT_EQ(error, ARCHIVE_RECORD_CRC);
        FreeNode(&node);
        Detach();
    }
    for (size_t cut : {size_t{4}, kEntryStoredSizeAt, names + 1, names + 10, size - 8, size - 4, size - 1}) {
        SCOPED_TRACE(cut);
        WriteWholeFile(path, good.substr(0, record + cut));
        Attach(path, "rb", true);
        ArchiveEntry node;
        uint32_t error;
        EXPECT_EQ(ReadAt(static_cast<long>(record), &node, &error), 0);
        EXPECT_EQ(error, ARCHIVE_READ_FAILED);
        FreeNode(&node);
        Detach();
    }
}

// Header fields changed without a new CRC give 6; a cut header gives 7; a
// name longer than the format allows is refused without overrunning `name`.
TEST_F(RecordTest, CorruptedHeaders) {
    std::string path = Path("hdr.pkg");
    const Bytes good = WritePackage(path, {}, true);
    for (size_t offset : {5, 7, 9, 10, 12, 13, 17, 21, 23, 25, 27, 28, 35, 38, 39}) {
        SCOPED_TRACE(offset);
        Bytes bytes = good;
        bytes[offset] ^= 0x01;
        if (offset == 27) bytes[offset] ^= 0x03;  // a shorter name length
        WriteWholeFile(path, bytes);
        Attach(path, "rb", true);
        ArchiveHeader header;
        SetArchiveError(99);
        EXPECT_EQ(ReadArchiveHeader(&header, archive.file), 0);
        EXPECT_EQ(GetArchiveError(), ARCHIVE_RECORD_CRC);
        Detach();
    }
    for (size_t cut : {0, 10, 30, 36, 42}) {
        SCOPED_TRACE(cut);
        WriteWholeFile(path, good.substr(0, cut));
        Attach(path, "rb", true);
        ArchiveHeader header;
        EXPECT_EQ(ReadArchiveHeader(&header, archive.file), 0);
        EXPECT_EQ(GetArchiveError(), ARCHIVE_READ_FAILED);
        Detach();
    }
    Bytes tooLong = good.substr(0, kHeaderNameLengthAt) + Bytes("\x01\x06", 2) + Bytes(400, 'n');
    WriteWholeFile(path, tooLong);
    Attach(path, "rb", true);
    ArchiveHeader header;
    memset(&header, 0x55, sizeof header);
    EXPECT_EQ(ReadArchiveHeader(&header, archive.file), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_RECORD_CRC);
    EXPECT_EQ(header.directoryOffset, 0x55555555u) << "nothing past the name was written";
}

// Entry names longer than the format's 511 characters are refused.
TEST_F(RecordTest, OverlongEntryNameIsRefused) {
    TestEntry entry{std::string(600, 'N'), "", "x"};
    std::string path = Path("long.pkg");
    Bytes bytes = WritePackage(path, {entry}, false);
    Attach(path, "rb", false);
    ArchiveEntry node;
    uint32_t error;
    EXPECT_EQ(ReadAt(HeaderSize(8, false), &node, &error), 0);
    EXPECT_EQ(error, ARCHIVE_RECORD_CRC);
    FreeNode(&node);
}

}  // namespace

// The stream layer: big-endian typed I/O, string reading bounds, the CRC
// feeders, and the last-write time.
#include <cstring>
#include <ctime>
#include <zlib.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "archive_fixture.h"

namespace {

class FileTest : public ArchiveTest {};

// Writes the bytes, then opens the file for reading.
ArchiveFile* OpenWith(const std::string& path, const Bytes& bytes) {
    WriteWholeFile(path, bytes);
    return OpenArchiveFile(path.c_str(), "rb");
}

// Integers go out high byte first and come back the same.
TEST_F(FileTest, TypedWritesAreBigEndianAndReadBack) {
    ArchiveFile* f = OpenArchiveFile(Path("t").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteU16(352, f), 1);
    EXPECT_EQ(WriteU32(40, f), 1);
    EXPECT_EQ(WriteU8(0xAB, f), 1);
    EXPECT_EQ(WriteU32(0x12345678, f), 1);
    EXPECT_EQ(WriteString("", f), 1);
    EXPECT_EQ(WriteString("ab", f), 1);
    FlushArchiveFile(f);
    EXPECT_EQ(ReadWholeFile(Path("t")), Bytes("\x01\x60\x00\x00\x00\x28\xAB\x12\x34\x56\x78\x00" "ab\x00", 15));

    ASSERT_EQ(SeekArchiveFile(f, 0, 0), 0);
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint8_t u8 = 0;
    EXPECT_EQ(ReadU16(&u16, f), 1);
    EXPECT_EQ(u16, 352);
    EXPECT_EQ(ReadU32(&u32, f), 1);
    EXPECT_EQ(u32, 40u);
    EXPECT_EQ(ReadU8(&u8, f), 1);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(ReadU32(&u32, f), 1);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(TellArchiveFile(f), 11);
    CloseArchiveFile(f);
}

// Short reads store 0 (U16, U32) or leave the destination (U8), and report 0.
TEST_F(FileTest, ShortReadsAtEndOfFile) {
    ArchiveFile* f = OpenWith(Path("t"), Bytes("\x01", 1));
    ASSERT_NE(f, nullptr);
    uint16_t u16 = 77;
    EXPECT_EQ(ReadU16(&u16, f), 0);
    EXPECT_EQ(u16, 0);
    EXPECT_NE(AtEndOfFile(f), 0);
    uint32_t u32 = 77;
    EXPECT_EQ(ReadU32(&u32, f), 0);
    EXPECT_EQ(u32, 0u);
    uint8_t u8 = 77;
    EXPECT_EQ(ReadU8(&u8, f), 0);
    EXPECT_EQ(u8, 77);
    EXPECT_EQ(ReadItems(nullptr, 1, 1, f), 0u);
    EXPECT_EQ(ReadItems(&u8, 1, 1, nullptr), 0u);
    CloseArchiveFile(f);
    EXPECT_EQ(OpenArchiveFile(Path("missing").c_str(), "rb"), nullptr);
}

// Strings stop at their NUL or at the end of the file, and never overrun.
TEST_F(FileTest, StringReadsAreBounded) {
    Bytes longest(kMaxRecordString, 'x');
    ArchiveFile* f = OpenWith(Path("t"), Bytes("abc\0de\0", 7) + longest + Bytes(1, '\0') + longest + "y" +
                                             Bytes(1, '\0'));
    ASSERT_NE(f, nullptr);
    char* s = nullptr;
    EXPECT_EQ(ReadNewString(&s, f), 1);
    EXPECT_STREQ(s, "abc");
    free(s);
    char small[4];
    EXPECT_EQ(ReadString(small, sizeof small, f), 1);
    EXPECT_STREQ(small, "de");
    EXPECT_EQ(ReadString(small, sizeof small, f), 0) << "three characters without a NUL fill the buffer";
    EXPECT_STREQ(small, "xxx");
    ASSERT_EQ(SeekArchiveFile(f, 7, 0), 0);
    EXPECT_EQ(ReadNewString(&s, f), 1);
    EXPECT_EQ(strlen(s), kMaxRecordString);
    free(s);
    SetArchiveError(0);
    EXPECT_EQ(ReadNewString(&s, f), 0) << "512 characters do not fit";
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_RECORD_CRC);
    CloseArchiveFile(f);

    f = OpenWith(Path("u"), "tail");
    EXPECT_EQ(ReadNewString(&s, f), 1) << "the end of the file terminates the string";
    EXPECT_STREQ(s, "tail");
    free(s);
    CloseArchiveFile(f);
}

// The format's CRC and the feeders that build record CRCs.
TEST(CrcTest, FeedersAndKnownValues) {
    EXPECT_EQ(ArchiveCrc("123456789", 9), 0x2DFD2D88u);
    EXPECT_EQ(ArchiveCrc("", 0), 0u);
    EXPECT_EQ(crc32(0x1234, nullptr, 0), 0u);

    const uint32_t start = 0xFFFFFFFFu;
    const Bytef le[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(CrcAddU32(0x12345678, start), crc32(start, le, 4));
    const Bytef field[2] = {0x28, 0x00};
    EXPECT_EQ(CrcAddU16(0x0028, start), crc32(start, field, 2));
    EXPECT_EQ(CrcAddU8(0x28, start), crc32(start, field, 1));
    EXPECT_EQ(CrcAddString("", 0xABCDEF01u), 0xABCDEF01u);
    EXPECT_EQ(CrcAddString("KVCF", start), crc32(start, reinterpret_cast<const Bytef*>("KVCF"), 4));
    // Chaining: A then B equals A followed by B.
    EXPECT_EQ(~CrcAddString("6789", CrcAddString("12345", start)), 0x2DFD2D88u);
}

// ArchiveCrc agrees with crc32 for every length and alignment (the content
// CRC has a faster path for long inputs).
TEST(CrcTest, AgreesWithZlibOverLengthsAndOffsets) {
    Bytes bytes = MakeContent(70000, false, 9);
    const Bytef* p = reinterpret_cast<const Bytef*>(bytes.data());
    for (size_t offset : {0, 1, 3, 8, 15}) {
        for (size_t length : {0, 1, 15, 16, 63, 64, 65, 127, 128, 200, 256, 1000, 4097, 65536 + 77}) {
            SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(length));
            uint32_t expected = ~static_cast<uint32_t>(crc32(0xFFFFFFFFu, p + offset, static_cast<uInt>(length)));
            EXPECT_EQ(ArchiveCrc(p + offset, length), expected);
        }
    }
}

// The last-write time moves to the stored instant shifted as localtime
// fields read as UTC; creation and access times stay as they were.
TEST_F(FileTest, ModifiedTimeLeavesOtherTimesAlone) {
    const time_t stamp = 1000000000;  // 2001-09-09
    struct tm local = *localtime(&stamp);
    std::string path = Path("timed.bin");
    WriteWholeFile(path, "content");
#ifdef _WIN32
    ArchiveFile* f = OpenArchiveFile(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(ArchiveFileHandle(f)));
    FILETIME created, accessed, written;
    ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
    EXPECT_TRUE(SetFileModifiedTime(f, stamp));
    SYSTEMTIME system = {static_cast<WORD>(local.tm_year + 1900), static_cast<WORD>(local.tm_mon + 1), 0,
                         static_cast<WORD>(local.tm_mday), static_cast<WORD>(local.tm_hour),
                         static_cast<WORD>(local.tm_min), static_cast<WORD>(local.tm_sec), 0};
    FILETIME expected, c2, a2, w2;
    ASSERT_TRUE(SystemTimeToFileTime(&system, &expected));
    ASSERT_TRUE(GetFileTime(h, &c2, &a2, &w2));
    CloseArchiveFile(f);
    EXPECT_EQ(CompareFileTime(&w2, &expected), 0);
    EXPECT_EQ(CompareFileTime(&a2, &accessed), 0);
    // Wine on a file system without a birth time reports the last-write time
    // as the creation time; only a stored creation time can be compared.
    if (CompareFileTime(&created, &written) != 0) {
        EXPECT_EQ(CompareFileTime(&c2, &created), 0);
    }
#else
    struct timespec times[2] = {{123456789, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ArchiveFile* f = OpenArchiveFile(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(SetFileModifiedTime(f, stamp));
    CloseArchiveFile(f);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, timegm(&local));
    EXPECT_EQ(status.st_atime, 123456789);
#endif
}

}  // namespace

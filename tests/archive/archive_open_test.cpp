// Opening, locating, creating, looking up and closing archives.
#include <cstring>
#include <filesystem>

#include "archive_fixture.h"
#include "archive/archive_writer.h"

namespace {

// Each test runs in the scratch directory that ArchiveTest creates and removes.
class OpenTest : public ArchiveTest {};

// The short name has 9 characters and there is no long name, which is where EntrySize(9, 0, ...)
// below comes from.
const TestEntry kSetup{"SETUP.LNG", "", "[Setup]\r\nDefault=0409\r\n"};

// A stand-alone archive is found forward at 0, one behind a program image
// (larger than the tail scan) backward at the image's length.
TEST_F(OpenTest, LocatesForwardAndBehindAnImage) {
    struct Case {
        const char* what;
        size_t image;
        bool directoryLayout;
    };
    const Case kCases[] = {{"stand-alone", 0, false}, {"small image", 100, true}, {"large image", 20000, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string path = Path("SETUP.EXE");
        // The archive is named "SETUP.EXE", 9 characters, which gives HeaderSize(9, ...); the
        // prefix holds c.image bytes that are not an archive.
        WritePackage(path, {kSetup}, c.directoryLayout, MakeContent(c.image, false));
        PackageArchive* archive = OpenArchive(path.c_str(), 0x03, nullptr);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(GetArchiveError(), 0u);
        EXPECT_EQ(archive->baseOffset, c.image);
        EXPECT_EQ(archive->callback, &DefaultArchiveCallback);
        EXPECT_EQ(archive->userValue, 0xFFFFFFFFu);
        ArchiveEntry* entry = FindEntry(archive, "setup.lng");
        ASSERT_NE(entry, nullptr);
        // In directory layout the data follows the header directly, and the records come later. In
        // sequential layout the entry's record sits between the header and the data. For the small
        // image that is 100 + HeaderSize(9, true) = 100 + 32 + 9 + 4 = 145, using the 32-byte
        // fixed header implied by HeaderSize(22, true) == 58.
        EXPECT_EQ(entry->dataPosition, c.image + (c.directoryLayout ? HeaderSize(9, true)
                                                                   : HeaderSize(9, false) + EntrySize(9, 0, false, false)));
        // CloseArchive returns 1 after a successful close.
        EXPECT_EQ(CloseArchive(archive), 1);
    }
}

// Files without a findable archive give 11.
TEST_F(OpenTest, NoArchiveFound) {
    std::string path = Path("X.BIN");
    // The package is written only to obtain its bytes; each case below overwrites the file.
    Bytes package = WritePackage(path, {kSetup}, false);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // In the third case the EndRecord lies one byte beyond the scanned tail. The 20 leading bytes
    // keep the header away from offset 0, so a forward search cannot find it either.
    const Case kCases[] = {
        {"empty file", ""},
        {"no magic", MakeContent(30000, true)},
        {"end record too far from the end", MakeContent(20, false) + package + Bytes(kTailScanLimit + 1, 'z')},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(path, c.bytes);
        // The error is cleared first, so the check below sees only this open's code.
        SetArchiveError(0);
        EXPECT_EQ(OpenArchive(path.c_str(), 0x03, nullptr), nullptr);
        EXPECT_EQ(GetArchiveError(), ARCHIVE_NOT_FOUND);
    }
    // The last magic just inside the tail still counts.
    WriteWholeFile(path, MakeContent(20, false) + package + Bytes(kTailScanLimit - 10, 'z'));
    // With kTailScanLimit - 10 filler bytes, the EndRecord now lies inside the tail, and the base
    // is found behind the 20 leading bytes.
    PackageArchive* archive = OpenArchive(path.c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->baseOffset, 20u);
    CloseArchive(archive);
}

// A last component without an extension gets ".DUV"; one with a dot (also a
// trailing one) is used as it stands; overlong names are refused.
TEST_F(OpenTest, VolumeFileNames) {
    struct Case {
        const char* given;
        const char* expected;  // file that must hold the archive
    };
    const Case kCases[] = {{"PACKAGE", "PACKAGE.DUV"}, {"PACKAGE.EXE", "PACKAGE.EXE"}, {"PACKAGE.", "PACKAGE."}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.given);
        // The package is written under the expected name, so the open succeeds only if the given
        // name is mapped to it.
        WritePackage(Path(c.expected), {kSetup}, false);
        PackageArchive* archive = OpenArchive(Path(c.given).c_str(), 0x03, nullptr);
        ASSERT_NE(archive, nullptr);
        EXPECT_NE(FindEntry(archive, "SETUP.LNG"), nullptr);
        CloseArchive(archive);
    }
    // A trailing dot counts as an extension, so no ".DUV" is appended to "PACKAGE.".
    EXPECT_FALSE(FileExists(Path("PACKAGE..DUV")));
    // This relative name has 266 characters and is refused even though it has an extension.
    EXPECT_EQ(OpenArchive((std::string(262, 'n') + ".PKG").c_str(), 0x02, nullptr), nullptr);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_CANNOT_OPEN);
    // With 258 characters and no extension, appending ".DUV" would make the name 262 characters
    // long.
    EXPECT_EQ(OpenArchive(std::string(258, 'n').c_str(), 0x02, nullptr), nullptr) << "no room for .DUV";
    EXPECT_EQ(GetArchiveError(), ARCHIVE_CANNOT_OPEN);
}

// The open flags: creating, never creating, appending, truncating, refusing.
TEST_F(OpenTest, OpenFlags) {
    std::string missing = Path("NEW.PKG");
    // With 0x03 a missing file is an error, and nothing is created.
    EXPECT_EQ(OpenArchive(missing.c_str(), 0x03, nullptr), nullptr);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_CANNOT_OPEN);
    EXPECT_FALSE(FileExists(missing));

    // With 0x02 the missing file is created as an empty archive, with no entries.
    PackageArchive* archive = OpenArchive(missing.c_str(), 0x02, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(GetArchiveError(), 0u);
    EXPECT_EQ(FindEntry(archive, "*"), nullptr);
    CloseArchive(archive);
    Bytes created = ReadWholeFile(missing);
    // The file holds a 32-byte fixed header, the 7 characters of "NEW.PKG", and the EndRecord.
    ASSERT_EQ(created.size(), 32u + 7 + kEndRecordSize);
    EXPECT_EQ(created.substr(11, 2), Bytes("\x00\x00", 2)) << "sequential layout";
    // The EndRecord starts at offset 39, and its last bytes carry 0x27 = 39, its own position
    // relative to the base.
    EXPECT_EQ(created.substr(39), Bytes("KVCF\x00\x00\x00\x00\x00\x27", 10));
    archive = OpenArchive(missing.c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr) << "the created archive opens again";
    CloseArchive(archive);

    SetArchiveError(0);
    // The unknown bit 0x10000 makes the open fail, even though 0x02 alone would create the file.
    EXPECT_EQ(OpenArchive(missing.c_str(), 0x10000 | 0x02, nullptr), nullptr);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_BAD_FLAG);

    // 0x08: an archive only at the end is not looked for; a new one follows it.
    std::string host = Path("HOST.EXE");
    // The 64-byte image sits in front, so the archive lies only at the end of the file.
    Bytes original = WritePackage(host, {kSetup}, false, MakeContent(64, false));
    archive = OpenArchive(host.c_str(), 0x08, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->baseOffset, original.size());
    EXPECT_EQ(FindEntry(archive, "SETUP.LNG"), nullptr);
    CloseArchive(archive);
    Bytes appended = ReadWholeFile(host);
    EXPECT_EQ(appended.substr(0, original.size()), original);
    // A new empty archive is added: 32 fixed header bytes, the 8 characters of "HOST.EXE", and the
    // EndRecord.
    EXPECT_EQ(appended.size(), original.size() + 32 + 8 + kEndRecordSize);
    // ... but one at the start is found.
    WritePackage(host, {kSetup}, false);
    archive = OpenArchive(host.c_str(), 0x08, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_NE(FindEntry(archive, "SETUP.LNG"), nullptr);
    CloseArchive(archive);

    // 0x10 truncates; with 0x20 and 0x04 the new header has both flags and
    // the directory is written at close.
    archive = OpenArchive(host.c_str(), 0x10 | 0x20 | 0x04, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->state, ARCHIVE_WRITE_DIRECTORY);
    CloseArchive(archive);
    Bytes fresh = ReadWholeFile(host);
    // The extra 4 bytes are the directoryOffset that a directory-layout header carries.
    ASSERT_EQ(fresh.size(), 32u + 8 + 4 + kEndRecordSize);
    EXPECT_EQ(fresh.substr(11, 2), Bytes("\x00\x03", 2));
    // 0x2C = 44 = 32 + 8 + 4, so the directory, which holds only the EndRecord, starts right after
    // the header.
    EXPECT_EQ(fresh.substr(36, 4), Bytes("\x00\x00\x00\x2C", 4)) << "directoryOffset";
    archive = OpenArchive(host.c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr);
    // A recordCode of 0 marks the EndRecord, so the list holds no entries.
    EXPECT_EQ(archive->entries->recordCode, 0);
    CloseArchive(archive);
}

// OpenArchiveWith on `path`: `code` as its own result, ArchiveError untouched.
void ExpectOpenWith(const std::string& path, uint32_t code, uint32_t flags = 0x03) {
    SCOPED_TRACE(path);
    // ARCHIVE_BUSY is preset, and the result is filled with 0xFFFFFFFF, so a call that changes
    // ArchiveError or leaves the result unwritten shows up as a failure.
    SetArchiveError(ARCHIVE_BUSY);
    uint32_t result = 0xFFFFFFFFu;
    PackageArchive* archive = OpenArchiveWith(path.c_str(), flags, nullptr, &result);
    EXPECT_EQ(result, code);
    EXPECT_EQ(archive != nullptr, code == ARCHIVE_OK);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_BUSY);
    if (archive != nullptr) CloseArchive(archive);
}

// Damaged headers and directories keep the code of the failing read; the
// per-call open gives the same code as its own and leaves ArchiveError.
TEST_F(OpenTest, DamagedArchives) {
    std::string path = Path("D.PKG");
    TestEntry second{"SECOND.TXT", "", "two"};
    Bytes good = WritePackage(path, {kSetup, second}, false);
    struct Case {
        const char* what;
        size_t offset;
        uint32_t error;
    };
    // HeaderSize(5, ...) comes from the 5 characters of "D.PKG". Flipping a bit in the high byte
    // of storedSize makes the size huge, but the record CRC rejects the record before the size is
    // used.
    const Case kCases[] = {{"header time", 15, ARCHIVE_RECORD_CRC},
                           {"first entry size", HeaderSize(5, false) + kEntryStoredSizeAt + 3, ARCHIVE_RECORD_CRC},
                           {"first entry stored size made huge", HeaderSize(5, false) + kEntryStoredSizeAt,
                            ARCHIVE_RECORD_CRC}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        bytes[c.offset] ^= 0x40;
        WriteWholeFile(path, bytes);
        EXPECT_EQ(OpenArchive(path.c_str(), 0x03, nullptr), nullptr);
        EXPECT_EQ(GetArchiveError(), c.error);
        ExpectOpenWith(path, c.error);
    }
    // The second record cut off: the directory read runs into the EndRecord's
    // place and fails instead of ending early.
    const size_t secondRecord = HeaderSize(5, false) + EntrySize(9, 0, false, false) + kSetup.content.size();
    // Only 20 bytes of the second record are kept, and the original EndRecord is appended directly
    // after them.
    WriteWholeFile(path, good.substr(0, secondRecord + 20) + good.substr(good.size() - kEndRecordSize));
    EXPECT_EQ(OpenArchive(path.c_str(), 0x03, nullptr), nullptr);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_READ_FAILED);
    ExpectOpenWith(path, ARCHIVE_READ_FAILED);
    // The same helper checks the remaining results: a missing file, a refused flag, and then the
    // restored good file giving ARCHIVE_OK.
    ExpectOpenWith(Path("MISSING.PKG"), ARCHIVE_CANNOT_OPEN);
    ExpectOpenWith(Path("D.PKG"), ARCHIVE_BAD_FLAG, 0x03 | OPEN_REFUSED);
    WriteWholeFile(path, good);
    ExpectOpenWith(path, ARCHIVE_OK);
}

// The wildcard rules of entry lookup.
TEST(MatchTest, Wildcards) {
    struct Case {
        const char* stored;
        const char* pattern;
        bool match;
    };
    // These cases show that case is ignored and that a bare pattern matches the last component of
    // a stored path. A pattern carrying a path still matches a bare stored name, but not a stored
    // name with a different path. "A*?" accepts "A?" but not "ABC".
    const Case kCases[] = {
        {"BOOT0409.DLL", "*.DLL", true},
        {"BOOT0409.DLL", "BOOT????.DLL", true},
        {"BOOT409.DLL", "BOOT????.DLL", false},
        {"ABC", "A*?", false},
        {"A?", "A*?", true},
        {"setup.lng", "SETUP.LNG", true},
        {"SETUP.LNG", "SETUP.LN", false},
        {"SETUP.LN", "SETUP.LNG", false},
        {"C:\\DIR\\SETUP.LNG", "SETUP.LNG", true},
        {"C:\\DIR\\SETUP.LNG", "A:\\X\\SETUP.LNG", false},
        {"SETUP.LNG", "A:\\X\\SETUP.LNG", true},
        {"C:\\DIR\\SETUP.LNG", "c:\\dir\\*", true},
        {"C:\\DIR\\SUB\\X.TXT", "C:\\*\\X.TXT", true},
        {"ANYTHING", "*", true},
        {"", "*", true},
        {"", "", true},
        {"X", "", false},
        {"SETUP0409.DLL", "SETUP*.DLL", true},
        {"SETUP0409.DLL", "*0409*", true},
        {"SETUP.DLL.BAK", "*.DLL", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.stored) + " ~ " + c.pattern);
        EXPECT_EQ(MatchEntryName(c.stored, c.pattern), c.match);
    }
}

// Lookup in directory order over both name forms; the first match wins.
TEST_F(OpenTest, FindEntryUsesBothNames) {
    // The first entry matches "SETUP.LNG" only through the last component of its long name, since
    // its short name is SETUP~1.LNG.
    TestEntry pathed{"SETUP~1.LNG", "C:\\DIR\\SETUP.LNG", "a"};
    TestEntry bare{"SETUP.LNG", "", "b"};
    TestEntry onlyShort{"ONLY.TXT", "", "c"};
    std::string path = Path("F.PKG");
    WritePackage(path, {pathed, bare, onlyShort}, true);
    PackageArchive* archive = OpenArchive(path.c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr);
    struct Case {
        const char* name;
        const char* foundShortName;  // nullptr: none
    };
    // "A:\\X\\SETUP.LNG" skips the first entry because its long name's path is C:\\DIR; it falls
    // through to the bare SETUP.LNG. A plain "SETUP.LNG" stops at the first entry.
    const Case kCases[] = {{"SETUP.LNG", "SETUP~1.LNG"}, {"setup.lng", "SETUP~1.LNG"},
                           {"A:\\X\\SETUP.LNG", "SETUP.LNG"}, {"C:\\DIR\\SETUP.LNG", "SETUP~1.LNG"},
                           {"ONLY.TXT", "ONLY.TXT"},          {"MISSING", nullptr}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ArchiveEntry* entry = FindEntry(archive, c.name);
        if (c.foundShortName == nullptr) {
            EXPECT_EQ(entry, nullptr);
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_STREQ(entry->shortName, c.foundShortName);
        }
    }
    EXPECT_EQ(FindEntry(nullptr, "X"), nullptr);

    // Closed but kept: valid, no file, no entries, nothing found.
    EXPECT_EQ(CloseArchiveEx(archive, true), 1);
    EXPECT_EQ(archive->tag, PACKAGE_ARCHIVE_TAG);
    EXPECT_EQ(archive->file, nullptr);
    EXPECT_EQ(archive->entries, nullptr);
    EXPECT_EQ(FindEntry(archive, "SETUP.LNG"), nullptr);
    // The 99 shows that this close resets ArchiveError to 0.
    SetArchiveError(99);
    EXPECT_EQ(CloseArchive(archive), 1) << "closing an object without a file only releases it";
    EXPECT_EQ(GetArchiveError(), 0u);
    EXPECT_EQ(CloseArchive(nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
    // A zeroed object lacks PACKAGE_ARCHIVE_TAG, so it is rejected as an invalid object.
    PackageArchive fake;
    memset(&fake, 0, sizeof fake);
    EXPECT_EQ(CloseArchiveEx(&fake, true), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
}

TEST(ArchiveErrorTest, SetReturnsPreviousAndResetClears) {
    SetArchiveError(5);
    // SetArchiveError returns the code it replaces.
    EXPECT_EQ(SetArchiveError(7), 5u);
    EXPECT_EQ(ResetArchiveError(), 1);
    EXPECT_EQ(GetArchiveError(), 0u);
    // The default callback answers 1 to a request for the next volume.
    EXPECT_EQ(DefaultArchiveCallback(ARCHIVE_NEXT_VOLUME, nullptr, 0), 1);
}

}  // namespace

namespace {

// Entries added to a new archive of either layout read back and extract.
TEST_F(OpenTest, AddedEntriesRoundTrip) {
    // The content is 20000 bytes of text-like data, so zlib output is smaller and storedSize <
    // contentSize can be checked.
    const Bytes text = MakeContent(20000, true);
    // Both layouts are tested: 0 is sequential, OPEN_DIRECTORY_LAYOUT is directory.
    for (uint32_t layout : {0u, OPEN_DIRECTORY_LAYOUT}) {
        SCOPED_TRACE(layout);
        std::string path = Path("NEW.PKG");
        PackageArchive* archive = OpenArchive(path.c_str(), OPEN_TRUNCATE | layout, nullptr);
        ASSERT_NE(archive, nullptr);
        // The model is zeroed so that any field not set below is 0. The name fields are char*,
        // hence the const_cast on the literals.
        ArchiveEntry model;
        memset(&model, 0, sizeof model);
        model.shortName = const_cast<char*>("PACKED~1.TXT");
        model.longName = const_cast<char*>("C:\\Src\\Packed text.txt");
        model.modifiedTime = 1100000000;
        model.attributes = 0x20;
        EXPECT_EQ(AddArchiveEntry(archive, &model, METHOD_ZLIB, text.data(), text.size()), 1);
        model.shortName = const_cast<char*>("EMPTY.TXT");
        model.longName = const_cast<char*>("");
        EXPECT_EQ(AddArchiveEntry(archive, &model, METHOD_STORED, "", 0), 1);
        // Method 8 is neither stored nor zlib, so adding it fails with ARCHIVE_INVALID_OBJECT.
        EXPECT_EQ(AddArchiveEntry(archive, &model, 8, "", 0), 0);
        EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
        EXPECT_EQ(CloseArchive(archive), 1);

        archive = OpenArchive(path.c_str(), 0x03, nullptr);
        ASSERT_NE(archive, nullptr);
        ArchiveEntry* entry = FindEntry(archive, "Packed text.txt");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->method, METHOD_ZLIB);
        EXPECT_LT(entry->storedSize, entry->contentSize);
        // Entries read back in the order they were added, and the EndRecord (recordCode 0) ends
        // the list.
        ASSERT_NE(entry->next, nullptr);
        EXPECT_STREQ(entry->next->shortName, "EMPTY.TXT");
        EXPECT_EQ(entry->next->next->recordCode, 0);
        // The output lands at Path("Packed text.txt"), so extraction keeps only the last component
        // of the long name and drops "C:\\Src".
        EXPECT_EQ(ExtractEntry(archive, "Packed text.txt", dir.c_str(), nullptr), 1);
        EXPECT_EQ(ReadWholeFile(Path("Packed text.txt")), text);
        // An entry with zero bytes extracts successfully too.
        EXPECT_EQ(ExtractEntry(archive, "EMPTY.TXT", dir.c_str(), nullptr), 1);
        CloseArchive(archive);
    }
}

}  // namespace

// Extraction: destination paths, overwriting, time and attributes, errors,
// volumes through the callback, and the busy bit.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "archive_fixture.h"

namespace fs = std::filesystem;

namespace {

class ExtractTest : public ArchiveTest {
protected:
    PackageArchive* OpenPackage(const std::vector<TestEntry>& entries, bool directoryLayout = true,
                                ArchiveCallback callback = nullptr) {
        std::string path = Path("PKG.EXE");
        WritePackage(path, entries, directoryLayout, MakeContent(300, false));
        PackageArchive* archive = OpenArchive(path.c_str(), 0x03, callback);
        EXPECT_NE(archive, nullptr);
        return archive;
    }
};

bool IsReadOnly(const std::string& path) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
    struct stat status;
    return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0;
#endif
}

// The last-write time extraction gives an entry time (localtime fields read
// as UTC, the format's long-standing reading).
fs::file_time_type ExpectedWriteTime(time_t stamp, const std::string& probe) {
    WriteWholeFile(probe, "p");
    ArchiveFile* f = OpenArchiveFile(probe.c_str(), "r+b");
    SetFileModifiedTime(f, stamp);
    CloseArchiveFile(f);
    return fs::last_write_time(probe);
}

#ifdef _WIN32
const char kSep[] = "\\";
#else
const char kSep[] = "/";
#endif

// The file name is the part after the last backslash, placed in the
// directory with one separator, or in the current directory without one.
TEST_F(ExtractTest, DestinationPaths) {
    TestEntry entry{"FILE.TXT", "DIR\\SUB\\FILE.TXT", "payload"};
    PackageArchive* archive = OpenPackage({entry});
    ASSERT_NE(archive, nullptr);
    fs::create_directories(Path("T"));
    struct Case {
        std::string directory;
        std::string expected;
    };
    const Case kCases[] = {{Path("T"), Path("T") + kSep + "FILE.TXT"},
                           {Path("T") + kSep, Path("T") + kSep + "FILE.TXT"},
                           {"", "FILE.TXT"}};
    fs::path saved = fs::current_path();
    fs::current_path(Path("T"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.directory);
        std::error_code error;
        fs::remove(c.expected, error);
        EXPECT_EQ(ExtractEntry(archive, "DIR\\SUB\\FILE.TXT", c.directory.c_str(), nullptr), 1);
        EXPECT_EQ(GetArchiveError(), 0u);
        EXPECT_EQ(ReadWholeFile(c.expected), "payload");
    }
    EXPECT_EQ(ExtractEntry(archive, "FILE.TXT", nullptr, nullptr), 1);
    fs::current_path(saved);
    // A name whose directory part uses slashes still lands in the directory.
    EXPECT_EQ(ExtractEntry(archive, "../FILE.TXT", Path("T").c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_NO_ENTRY) << "slashes do not separate in lookups";
    // Too long for the 260-byte path buffer: 8.
    std::string deep = Path(std::string(250, 'd'));
    EXPECT_EQ(ExtractEntry(archive, "FILE.TXT", deep.c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_WRITE_FAILED);
    EXPECT_EQ(archive->state & ARCHIVE_BUSY_BIT, 0u);
    CloseArchive(archive);
}

// Stored and zlib entries of both layouts come out whole; an existing file
// is truncated; time and attributes are applied.
TEST_F(ExtractTest, ContentTimeAndAttributes) {
    TestEntry stored{"STORED.BIN", "", MakeContent(5000, false)};
    TestEntry packed{"PACKED.TXT", "", MakeContent(70000, true), METHOD_ZLIB};
    TestEntry empty{"EMPTY.TXT", "", ""};
    TestEntry readOnly{"RO.TXT", "", "locked", METHOD_STORED, 1200000000, 0x21};
    for (bool directoryLayout : {true, false}) {
        SCOPED_TRACE(directoryLayout);
        PackageArchive* archive = OpenPackage({stored, packed, empty, readOnly}, directoryLayout);
        ASSERT_NE(archive, nullptr);
        WriteWholeFile(Path("STORED.BIN"), MakeContent(9000, true));
        for (const TestEntry* e : {&stored, &packed, &empty, &readOnly}) {
            SCOPED_TRACE(e->shortName);
            EXPECT_EQ(ExtractEntry(archive, e->shortName.c_str(), dir.c_str(), nullptr), 1);
            EXPECT_EQ(GetArchiveError(), 0u);
            EXPECT_EQ(ReadWholeFile(Path(e->shortName)), e->content);
            EXPECT_EQ(fs::last_write_time(Path(e->shortName)),
                      ExpectedWriteTime(e->modifiedTime, Path("probe")));
        }
        EXPECT_TRUE(IsReadOnly(Path("RO.TXT")));
        EXPECT_FALSE(IsReadOnly(Path("PACKED.TXT")));
        fs::permissions(Path("RO.TXT"), fs::perms::owner_write, fs::perm_options::add);
        fs::remove(Path("RO.TXT"));
        CloseArchive(archive);
    }
}

// Into a caller's open file: written at its position, time set, left open.
TEST_F(ExtractTest, IntoCallersFile) {
    TestEntry entry{"SETUP.EXE", "", MakeContent(3000, true), METHOD_ZLIB, 1100000000, 0x21};
    PackageArchive* archive = OpenPackage({entry});
    ASSERT_NE(archive, nullptr);
    std::string target = Path("KVSETUP.EXE");
    ArchiveFile* file = OpenArchiveFile(target.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    WriteItems("MZ", 1, 2, file);
    EXPECT_EQ(ExtractEntry(archive, "SETUP.EXE", nullptr, file), 1);
    EXPECT_EQ(TellArchiveFile(file), 3002) << "the file stays open at its end";
    EXPECT_FALSE(FileExists(Path("SETUP.EXE")));
    CloseArchiveFile(file);
    EXPECT_EQ(ReadWholeFile(target), "MZ" + entry.content);
    EXPECT_FALSE(IsReadOnly(target));
    EXPECT_EQ(fs::last_write_time(target), ExpectedWriteTime(entry.modifiedTime, Path("probe")));
    CloseArchive(archive);
}

#ifndef _WIN32
// A write that fails only when the last buffer goes out (a full disk: the
// whole entry fits in the stream's buffer) is a failure, never a success.
TEST_F(ExtractTest, FailureOfTheLastWriteIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TestEntry entry{"SETUP.EXE", "", MakeContent(3000, true), METHOD_ZLIB, 1100000000, 0x20};
    PackageArchive* archive = OpenPackage({entry});
    ASSERT_NE(archive, nullptr);
    ArchiveFile* full = OpenArchiveFile("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(ExtractEntry(archive, "SETUP.EXE", nullptr, full), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_WRITE_FAILED);
    CloseArchiveFile(full);
    EXPECT_EQ(ExtractEntry(archive, "SETUP.EXE", dir.c_str(), nullptr), 1) << "the busy bit is cleared";
    CloseArchive(archive);
}
#endif

// Refusals and failures, each with its code, the busy bit cleared after.
TEST_F(ExtractTest, FailuresAndTheirCodes) {
    TestEntry badMethod{"METHOD8.BIN", "", "xxxx"};
    badMethod.method = 8;
    TestEntry badCrc{"BADCRC.TXT", "", "content kept", METHOD_STORED, 1300000000, 0x21};
    badCrc.dataCrcOverride = 0x12345678;
    TestEntry damaged{"DAMAGED.Z", "", MakeContent(10000, true), METHOD_ZLIB};
    PackageArchive* archive = OpenPackage({badMethod, badCrc, damaged});
    ASSERT_NE(archive, nullptr);

    EXPECT_EQ(ExtractEntry(nullptr, "X", dir.c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
    EXPECT_EQ(ExtractEntry(archive, "MISSING.TXT", dir.c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_NO_ENTRY);
    EXPECT_FALSE(FileExists(Path("MISSING.TXT")));

    WriteWholeFile(Path("METHOD8.BIN"), "old content");
    EXPECT_EQ(ExtractEntry(archive, "METHOD8.BIN", dir.c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_BAD_METHOD);
    EXPECT_TRUE(FileExists(Path("METHOD8.BIN")));
    EXPECT_EQ(ReadWholeFile(Path("METHOD8.BIN")), "");

    EXPECT_EQ(ExtractEntry(archive, "BADCRC.TXT", dir.c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_CONTENT_CRC);
    EXPECT_EQ(ReadWholeFile(Path("BADCRC.TXT")), "content kept");
    EXPECT_TRUE(IsReadOnly(Path("BADCRC.TXT")));
    EXPECT_EQ(fs::last_write_time(Path("BADCRC.TXT")), ExpectedWriteTime(badCrc.modifiedTime, Path("probe")));

    fs::create_directories(Path("sub"));
    EXPECT_EQ(ExtractEntry(archive, "BADCRC.TXT", Path("missing-dir").c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_WRITE_FAILED);
    EXPECT_EQ(archive->state, 0u);
    CloseArchive(archive);

    // A damaged zlib stream: the extraction ends with 2, never loops, and the
    // next extraction on the archive starts afresh.
    std::string path = Path("Z.PKG");
    Bytes bytes = WritePackage(path, {damaged, badCrc}, true);
    const size_t data = 32 + 5 + 4;
    bytes[data + 10] ^= 0x55;
    bytes[data + 11] ^= 0x55;
    WriteWholeFile(path, bytes);
    archive = OpenArchive(path.c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ExtractEntry(archive, "DAMAGED.Z", dir.c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_ABORTED);
    EXPECT_EQ(archive->state, 0u);
    EXPECT_EQ(archive->inBuffer, nullptr);
    CloseArchive(archive);

    // Stored data cut off by the end of the file: 2.
    std::string cut = Path("CUT.PKG");
    TestEntry big{"BIG.BIN", "", MakeContent(100000, false)};
    bytes = WritePackage(cut, {big}, false);
    archive = OpenArchive(cut.c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(fs::file_size(cut), bytes.size());
    fs::resize_file(cut, 32 + 7 + kEntryFixedSize + 7 + 1000);
    EXPECT_EQ(ExtractEntry(archive, "BIG.BIN", dir.c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_ABORTED);
    CloseArchive(archive);
}

// A second extraction started from inside a progress report is refused with
// 20 and the running one completes.
PackageArchive* reentered = nullptr;
uint32_t reenteredError = 0;
int32_t ReenteringCallback(int32_t code, void*, uint32_t) {
    if (code == ARCHIVE_PROGRESS && reentered != nullptr) {
        PackageArchive* archive = reentered;
        reentered = nullptr;
        ExtractEntry(archive, "A.TXT", nullptr, nullptr);
        reenteredError = GetArchiveError();
    }
    return 1;
}

TEST_F(ExtractTest, BusyArchiveRefusesASecondExtraction) {
    TestEntry a{"A.TXT", "", MakeContent(1000, true)};
    PackageArchive* archive = OpenPackage({a}, true, ReenteringCallback);
    ASSERT_NE(archive, nullptr);
    reentered = archive;
    EXPECT_EQ(ExtractEntry(archive, "A.TXT", dir.c_str(), nullptr), 1);
    EXPECT_EQ(reenteredError, ARCHIVE_BUSY);
    EXPECT_EQ(ReadWholeFile(Path("A.TXT")), a.content);
    CloseArchive(archive);
}

// Volume requests: the callback names each next volume, or refuses.
struct VolumeLog {
    std::vector<std::string> paths;  // answers, in order
    std::vector<uint16_t> asked;     // volume numbers asked for
    int32_t answer = 1;
};
VolumeLog volumeLog;
int32_t VolumeCallback(int32_t code, void* data, uint32_t value) {
    EXPECT_EQ(value, 0u);
    if (code != ARCHIVE_NEXT_VOLUME) return 1;
    VolumeRequest* request = static_cast<VolumeRequest*>(data);
    EXPECT_EQ(request->name[0], '\0');
    volumeLog.asked.push_back(request->volumeNumber);
    size_t index = volumeLog.asked.size() - 1;
    if (volumeLog.answer == 0 || index >= volumeLog.paths.size()) return 0;
    snprintf(request->name, sizeof request->name, "%s", volumeLog.paths[index].c_str());
    return volumeLog.answer;
}

TEST_F(ExtractTest, EntriesAcrossVolumes) {
    TestEntry first{"FIRST.TXT", "", "before the split"};
    TestEntry stored{"STORED.BIN", "C:\\Product\\Stored data.bin", MakeContent(10000, false)};
    TestEntry packed{"PACKED.TXT", "", MakeContent(200000, true, 7), METHOD_ZLIB};
    struct Case {
        const char* what;
        const TestEntry* entry;
        std::vector<size_t> cuts;
        bool directoryLayout;
    };
    const size_t packedSize = packed.Stored().size();
    const Case kCases[] = {
        {"stored over two", &stored, {4000, 0}, true},
        {"stored over three", &stored, {1, 9000, 0}, false},
        {"zlib over two", &packed, {packedSize / 2, 0}, true},
        {"zlib over three", &packed, {100, packedSize - 200, 0}, false},
        {"zlib with an empty middle piece", &packed, {300, 0, 0}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<Piece> pieces = SplitEntry(*c.entry, c.cuts);
        std::string first_path = Path("PACKAGE.EXE");
        std::vector<Piece> volume1 = {{&first, first.content, false}, pieces[0]};
        WriteVolume(first_path, volume1, c.directoryLayout, 1, MakeContent(500, false));
        volumeLog = VolumeLog();
        for (size_t i = 1; i < pieces.size(); i++) {
            // Volume 2 is named without an extension: ".DUV" is added.
            std::string name = "PACKAGE" + std::to_string(i + 1);
            WriteVolume(Path(name + ".DUV"), {pieces[i]}, c.directoryLayout, static_cast<uint16_t>(i + 1));
            volumeLog.paths.push_back(Path(name));
        }
        PackageArchive* archive = OpenArchive(first_path.c_str(), 0x03, VolumeCallback);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(ExtractEntry(archive, c.entry->longName.empty() ? c.entry->shortName.c_str() : "Stored data.bin",
                               dir.c_str(), nullptr),
                  1);
        EXPECT_EQ(GetArchiveError(), 0u);
        std::string out = Path(c.entry->longName.empty() ? c.entry->shortName : "Stored data.bin");
        EXPECT_TRUE(ReadWholeFile(out) == c.entry->content);
        std::vector<uint16_t> expected;
        for (size_t i = 1; i < pieces.size(); i++) expected.push_back(static_cast<uint16_t>(i + 1));
        EXPECT_EQ(volumeLog.asked, expected);
        EXPECT_EQ(archive->header.volumeNumber, pieces.size());
        EXPECT_EQ(archive->state, 0u);
        // The archive now stands on the last volume.
        EXPECT_EQ(FindEntry(archive, "FIRST.TXT"), nullptr);
        CloseArchive(archive);

        // A refused volume: 2, the archive left closed but valid.
        volumeLog = VolumeLog();
        volumeLog.answer = 0;
        archive = OpenArchive(first_path.c_str(), 0x03, VolumeCallback);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(ExtractEntry(archive, c.entry->shortName.c_str(), dir.c_str(), nullptr), 0);
        EXPECT_EQ(GetArchiveError(), ARCHIVE_ABORTED);
        EXPECT_EQ(archive->file, nullptr);
        EXPECT_EQ(archive->entries, nullptr);
        EXPECT_EQ(archive->state, 0u);
        EXPECT_EQ(CloseArchive(archive), 1);
    }
}

// A callback that hands out the same volume again and again cannot keep an
// extraction going: the volume's header does not carry the number asked for.
std::string sameVolume;
int32_t SameVolumeCallback(int32_t code, void* data, uint32_t) {
    if (code == ARCHIVE_NEXT_VOLUME) {
        snprintf(static_cast<VolumeRequest*>(data)->name, 256, "%s", sameVolume.c_str());
    }
    return 1;
}

TEST_F(ExtractTest, EndlessVolumeChainEnds) {
    TestEntry stored{"LOOP.BIN", "", MakeContent(1000, false)};
    std::vector<Piece> pieces = SplitEntry(stored, {0, 0});
    sameVolume = Path("LOOP.DUV");
    WriteVolume(sameVolume, {pieces[0]}, false);
    PackageArchive* archive = OpenArchive(sameVolume.c_str(), 0x03, SameVolumeCallback);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(ExtractEntry(archive, "LOOP.BIN", dir.c_str(), nullptr), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_NO_ENTRY);
    EXPECT_EQ(archive->file, nullptr) << "left closed, as after a volume that cannot be opened";
    CloseArchive(archive);
}

// The default callback answers with an empty name: the reopen looks for
// ".DUV" in the current directory, which is missing and is not created (14).
TEST_F(ExtractTest, DefaultCallbackAsksForDotDuv) {
    TestEntry stored{"STORED.BIN", "", MakeContent(1000, false)};
    std::vector<Piece> pieces = SplitEntry(stored, {600, 0});
    WriteVolume(Path("PACKAGE.EXE"), {pieces[0]}, true);
    PackageArchive* archive = OpenArchive(Path("PACKAGE.EXE").c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr);
    fs::path saved = fs::current_path();
    fs::current_path(dir);
    EXPECT_EQ(ExtractEntry(archive, "STORED.BIN", nullptr, nullptr), 0);
    fs::current_path(saved);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_NO_ENTRY);
    EXPECT_FALSE(FileExists(Path(".DUV")));
    EXPECT_EQ(ReadWholeFile(Path("STORED.BIN")), stored.content.substr(0, 600));
    CloseArchive(archive);
}

// A call with its own context: reports and volume requests reach that
// context, not the archive's callback, the code is the call's own (another
// value in ArchiveError changes nothing), and a volume named but missing is
// never created.
struct CallLog {
    std::vector<uint32_t> done;
    std::vector<std::string> volumes;  // the names to answer with, in order
    size_t asked = 0;
    size_t cancelAt = static_cast<size_t>(-1);
};
int32_t LogCall(void* context, int32_t code, void* data) {
    CallLog* log = static_cast<CallLog*>(context);
    if (code == ARCHIVE_PROGRESS) {
        log->done.push_back(static_cast<ProgressRecord*>(data)->done);
        return log->done.size() - 1 == log->cancelAt ? ARCHIVE_CANCEL : 1;
    }
    if (log->asked >= log->volumes.size()) return 0;
    snprintf(static_cast<VolumeRequest*>(data)->name, 256, "%s", log->volumes[log->asked++].c_str());
    return 1;
}
int32_t NeverCalled(int32_t, void*, uint32_t) {
    ADD_FAILURE() << "the archive's callback was called";
    return 0;
}

TEST_F(ExtractTest, CallWithItsOwnContext) {
    TestEntry stored{"STORED.BIN", "", MakeContent(50000, false)};
    std::vector<Piece> pieces = SplitEntry(stored, {20000, 0});
    WriteVolume(Path("PACKAGE.EXE"), {pieces[0]}, true, 1);
    WriteVolume(Path("PACKAGE_2.DUV"), {pieces[1]}, true, 2);
    struct Case {
        const char* what;
        std::vector<std::string> volumes;
        size_t cancelAt;
        uint32_t code;
        const char* targetMode = "w+b";
    };
    const Case kCases[] = {
        {"across two volumes", {Path("PACKAGE_2.DUV")}, static_cast<size_t>(-1), ARCHIVE_OK},
        {"a volume refused", {}, static_cast<size_t>(-1), ARCHIVE_ABORTED},
        {"a volume that does not exist", {Path("MISSING_2.DUV")}, static_cast<size_t>(-1), ARCHIVE_NO_ENTRY},
        {"cancelled", {Path("PACKAGE_2.DUV")}, 3, ARCHIVE_ABORTED},
        // The decoder's failed write is the call's own reason, not 2.
        {"a target that refuses writes", {Path("PACKAGE_2.DUV")}, static_cast<size_t>(-1), ARCHIVE_WRITE_FAILED,
         "rb"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        PackageArchive* archive = OpenArchive(Path("PACKAGE.EXE").c_str(), 0x03, NeverCalled);
        ASSERT_NE(archive, nullptr);
        ArchiveFile* target = OpenArchiveFile(Path("out.bin").c_str(), c.targetMode);
        ASSERT_NE(target, nullptr);
        CallLog log;
        log.volumes = c.volumes;
        log.cancelAt = c.cancelAt;
        SetArchiveError(ARCHIVE_BUSY);
        EXPECT_EQ(ExtractEntryWith(archive, FirstEntry(archive), target, LogCall, &log), c.code);
        EXPECT_EQ(GetArchiveError(), ARCHIVE_BUSY) << "the call's code is its own";
        EXPECT_EQ(log.done.empty(), c.code == ARCHIVE_WRITE_FAILED);
        CloseArchiveFile(target);
        if (c.code == ARCHIVE_OK) {
            EXPECT_EQ(ReadWholeFile(Path("out.bin")), stored.content);
        }
        EXPECT_FALSE(FileExists(Path("MISSING_2.DUV")));
        EXPECT_EQ(archive->state, 0u);
        CloseArchive(archive);
    }
    // The bootstrap's call keeps its documented 2 for the same failure.
    PackageArchive* archive = OpenArchive(Path("PACKAGE.EXE").c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveFile* target = OpenArchiveFile(Path("out.bin").c_str(), "rb");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(ExtractEntryAt(archive, FirstEntry(archive), nullptr, target), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_ABORTED);
    CloseArchiveFile(target);
    CloseArchive(archive);
}

// An allocator that fails the `failAt`-th allocation from its installation
// on (1 the first), and every one after it when `failAfter` is set.
struct FailingAllocator {
    static int count;
    static int failAt;
    static bool failAfter;
    static void* Allocate(size_t size) {
        ++count;
        if (count == failAt || (failAfter && count > failAt)) return nullptr;
        return malloc(size);
    }
    FailingAllocator(int at, bool after) {
        count = 0;
        failAt = at;
        failAfter = after;
        SetArchiveAllocator(Allocate);
    }
    ~FailingAllocator() { SetArchiveAllocator(nullptr); }
};
int FailingAllocator::count = 0;
int FailingAllocator::failAt = 0;
bool FailingAllocator::failAfter = false;

// Without memory the library's own objects give code 1.
TEST_F(ExtractTest, NoMemoryForItsOwnObjects) {
    std::string path = Path("PKG.EXE");
    WritePackage(path, {{"A.TXT", "", "alpha"}}, true);
    {
        FailingAllocator none(1, true);
        EXPECT_EQ(OpenArchive(path.c_str(), 0x03, nullptr), nullptr);
        EXPECT_EQ(GetArchiveError(), ARCHIVE_NO_MEMORY);
        EXPECT_EQ(CreateDecodeContext(), nullptr);
        EXPECT_EQ(GetArchiveError(), ARCHIVE_NO_MEMORY);
    }
    PackageArchive* archive = OpenArchive(path.c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveFile* target = OpenArchiveFile(Path("A.TXT").c_str(), "w+b");
    ASSERT_NE(target, nullptr);
    {
        FailingAllocator none(1, true);
        EXPECT_EQ(ExtractEntry(archive, "A.TXT", nullptr, target), 0);
        EXPECT_EQ(GetArchiveError(), ARCHIVE_NO_MEMORY);
    }
    CloseArchiveFile(target);
    EXPECT_EQ(ReadWholeFile(Path("A.TXT")), "");
    CloseArchive(archive);
}

// Each single allocation that fails while a package is opened and a zlib
// entry extracted ends that operation cleanly, with a failure code, and
// leaves the library usable (the sanitizer tree sees any leak).
TEST_F(ExtractTest, EveryFailedAllocationEndsCleanly) {
    std::string path = Path("PKG.EXE");
    TestEntry packed{"Z.TXT", "ZLONG.TXT", MakeContent(70000, true)};
    packed.method = METHOD_ZLIB;
    WritePackage(path, {{"A.TXT", "", "alpha"}, packed}, true);
    for (int at = 1;; ++at) {
        SCOPED_TRACE(at);
        bool whole = false;
        {
            FailingAllocator failing(at, false);
            PackageArchive* archive = OpenArchive(path.c_str(), 0x03, nullptr);
            if (archive == nullptr) {
                EXPECT_NE(GetArchiveError(), ARCHIVE_OK);
            } else {
                int extracted = ExtractEntry(archive, "Z.TXT", dir.c_str(), nullptr);
                if (!extracted) {
                    EXPECT_NE(GetArchiveError(), ARCHIVE_OK);
                }
                whole = extracted && FailingAllocator::count < at;
                EXPECT_EQ(CloseArchive(archive), 1);
            }
        }
        if (whole) break;
        ASSERT_LT(at, 100) << "the allocations never ran out";
    }
    EXPECT_EQ(ReadWholeFile(Path("Z.TXT")), MakeContent(70000, true));
}

}  // namespace

// The C interface over the package library: walking entries, extracting one
// entry and a stored tree, cancelling, wide paths outside the ANSI code page,
// and every result code a caller can meet.
#include "qstpkg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "archive/archive_writer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const char kRoot[] = "C:\\Program Files\\Example";

// The package of a small product: two runtime files under bare names, then
// the product under its install path, one file read-only, one under its
// path alone (the second name empty, as the tool's installers write them).
std::vector<TestEntry> ProductEntries() {
    std::vector<TestEntry> entries(5);
    entries[0].shortName = "SETUP.LNG";
    entries[0].content = "[Setup]\r\n";
    entries[1].shortName = "KVSETUP.EXE";
    entries[1].content = MakeContent(5000, false, 2);
    entries[1].method = METHOD_ZLIB;
    entries[2].shortName = "C:\\Program Files\\Example\\Read Me.txt";
    entries[2].content = "Example 1.0\r\n";
    entries[2].attributes = 0x21;
    entries[3].shortName = "C:\\PROGRA~1\\EXAMPLE\\BIN\\APP.EXE";
    entries[3].longName = "C:\\Program Files\\Example\\bin\\App.exe";
    entries[3].content = MakeContent(200000, true, 3);
    entries[3].method = METHOD_ZLIB;
    entries[3].modifiedTime = 1600000000;
    entries[4].shortName = "C:\\PROGRA~1\\EXAMPLE\\BIN\\EMPTY.DAT";
    entries[4].longName = "C:\\Program Files\\Example\\bin\\Empty.dat";
    return entries;
}

#ifdef _WIN32
std::wstring Wide(const std::string& narrow) {
    int n = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n) - 1);
    return wide;
}
#endif

// A path below `dir` whose last component is given in UTF-16 and UTF-8.
struct WidePath {
    std::wstring wide;
    fs::path path;
};

WidePath UnderDir(const std::string& dir, const wchar_t* name16, const char* name8) {
#ifdef _WIN32
    (void)name8;
    std::wstring wide = Wide(dir) + L"\\" + name16;
    return {wide, fs::path(wide)};
#else
    std::wstring wide;
    for (const char* p = dir.c_str(); *p != '\0'; p++) wide += static_cast<wchar_t>(*p);
    wide += std::wstring(L"/") + name16;
    return {wide, fs::path(dir + "/" + name8)};
#endif
}

// Reads a file whose name may lie outside the ANSI code page.
Bytes ReadPath(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadOnly(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

struct Recorder {
    std::vector<QstProgressInfo> reports;
    std::vector<std::string> names;
    size_t cancelAtReport = static_cast<size_t>(-1);
    QstPackage* package = nullptr;  // when set: tries a nested extraction
    int nestedResult = -1;
};

int Record(void* context, const QstProgressInfo* info) {
    Recorder* recorder = static_cast<Recorder*>(context);
    recorder->reports.push_back(*info);
    recorder->names.push_back(info->name);
    if (recorder->package != nullptr && recorder->nestedResult == -1) {
        recorder->nestedResult = QstExtractEntry(recorder->package, 0, "nested.txt", nullptr, nullptr);
    }
    return recorder->reports.size() - 1 == recorder->cancelAtReport;
}

class SdkTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        entries = ProductEntries();
        WritePackage(Path("product.pkg"), entries, true, Bytes("MZ program image", 16));
        ASSERT_EQ(QstOpenPackage(Path("product.pkg").c_str(), &package), QST_OK);
    }
    void TearDown() override {
        QstClosePackage(package);
        ArchiveTest::TearDown();
    }
    std::vector<TestEntry> entries;
    QstPackage* package = nullptr;
};

// The walk gives every entry in directory order with what its record says.
TEST_F(SdkTest, WalkShowsEveryEntry) {
    ASSERT_EQ(QstEntryCount(package), entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(i);
        QstEntryInfo info;
        ASSERT_EQ(QstGetEntry(package, i, &info), QST_OK);
        const TestEntry& entry = entries[i];
        EXPECT_STREQ(info.name, entry.longName.empty() ? entry.shortName.c_str() : entry.longName.c_str());
        EXPECT_STREQ(info.shortName, entry.shortName.c_str());
        EXPECT_EQ(info.size, entry.content.size());
        EXPECT_EQ(info.storedSize, entry.Stored().size());
        EXPECT_EQ(info.method, entry.method);
        EXPECT_EQ(info.modifiedTime, entry.modifiedTime);
        EXPECT_EQ(info.attributes, entry.attributes);
        EXPECT_EQ(info.crc, ArchiveCrc(entry.content.data(), entry.content.size()));
        EXPECT_EQ(info.continues, 0u);
    }
    size_t index = 0;
    EXPECT_EQ(QstFindEntry(package, "c:\\program files\\example\\BIN\\app.exe", &index), QST_OK);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(QstFindEntry(package, "kvsetup.exe", &index), QST_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(QstFindEntry(package, "C:\\Program Files\\Example\\READ ME.TXT", &index), QST_OK);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(QstFindEntry(package, "App.exe", &index), QST_NO_ENTRY);  // whole names only
    char root[64];
    EXPECT_EQ(QstGetCommonRoot(package, root, sizeof root), QST_OK);
    EXPECT_STREQ(root, kRoot);
    EXPECT_EQ(QstGetCommonRoot(package, root, 10), QST_BAD_PATH);
}

// One entry to a wide path outside the ANSI code page, with its time and
// read-only bit; an existing file there is replaced.
TEST_F(SdkTest, ExtractOneToWidePath) {
    WidePath target = UnderDir(dir, L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u0436.txt", "\u03a9\u03bc\u03ad\u03b3\u03b1 \u0436.txt");
    {
        std::FILE* f = nullptr;
#ifdef _WIN32
        f = _wfopen(target.wide.c_str(), L"wb");
#else
        f = fopen(target.path.c_str(), "wb");
#endif
        ASSERT_NE(f, nullptr);
        std::fputs("an older, longer content that must go", f);
        fclose(f);
    }
    Recorder recorder;
    ASSERT_EQ(QstExtractEntryW(package, 2, target.wide.c_str(), Record, &recorder), QST_OK);
    EXPECT_EQ(ReadPath(target.path), entries[2].content);
    EXPECT_TRUE(ReadOnly(target.path));
    ASSERT_GE(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports.front().entryDone, 0u);
    EXPECT_EQ(recorder.reports.back().entryDone, entries[2].content.size());
    EXPECT_EQ(recorder.reports.back().entriesDone, 1u);
    // Nothing else is left beside it: the temporary file took its place.
    EXPECT_EQ(Listing(dir).size(), 2u);

    std::string big = Path("app.exe");
    ASSERT_EQ(QstExtractEntry(package, 3, big.c_str(), nullptr, nullptr), QST_OK);
    EXPECT_EQ(ReadWholeFile(big), entries[3].content);
    EXPECT_FALSE(ReadOnly(big));
}

// Opening by a wide path outside the ANSI code page.
TEST_F(SdkTest, OpenByWidePath) {
    WidePath copy = UnderDir(dir, L"\u0416\u0443\u043a setup.exe", "\u0416\u0443\u043a setup.exe");
    fs::copy_file(Path("product.pkg"), copy.path);
    QstPackage* other = nullptr;
    ASSERT_EQ(QstOpenPackageW(copy.wide.c_str(), &other), QST_OK);
    EXPECT_EQ(QstEntryCount(other), entries.size());
    EXPECT_EQ(QstExtractEntry(other, 0, Path("SETUP.LNG").c_str(), nullptr, nullptr), QST_OK);
    QstClosePackage(other);
    EXPECT_EQ(ReadWholeFile(Path("SETUP.LNG")), entries[0].content);
}

// Every entry below the stored root lands below the chosen folder (made with
// its parents), nothing else is written, and progress adds up.
TEST_F(SdkTest, ExtractTreeMapsTheRoot) {
    std::string folder = Path("Target Dir/Example");
    Recorder recorder;
    ASSERT_EQ(QstExtractTree(package, "c:\\program files\\example\\", folder.c_str(), Record, &recorder), QST_OK);
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"Read Me.txt", "bin", "bin/App.exe", "bin/Empty.dat"}));
    EXPECT_EQ(ReadWholeFile(folder + "/bin/App.exe"), entries[3].content);
    EXPECT_EQ(ReadWholeFile(folder + "/bin/Empty.dat"), "");
    EXPECT_TRUE(ReadOnly(folder + "/Read Me.txt"));
    const QstProgressInfo& last = recorder.reports.back();
    EXPECT_EQ(last.entriesDone, 3u);
    EXPECT_EQ(last.entriesTotal, 3u);
    EXPECT_EQ(last.done, last.total);
    EXPECT_EQ(last.total, entries[2].content.size() + entries[3].content.size());
    // Several threads write the tree, so the entries are reported in any
    // order; each by its stored name.
    std::set<std::string> reported(recorder.names.begin(), recorder.names.end());
    EXPECT_EQ(reported, (std::set<std::string>{entries[2].shortName, entries[3].longName, entries[4].longName}));

    // A second run replaces the files, the read-only one too.
    EXPECT_EQ(QstExtractTree(package, kRoot, folder.c_str(), nullptr, nullptr), QST_OK);
    EXPECT_EQ(QstExtractTree(package, "C:\\Program Files\\Other", folder.c_str(), nullptr, nullptr), QST_NO_ENTRY);
}

// The one content hash (64-bit FNV-1a, its published test values), and the
// one each completed file's report carries: that of the bytes on the disk,
// the empty file's included; no other report carries one.
TEST_F(SdkTest, CompletedFilesCarryTheirContentHash) {
    const struct {
        const char* bytes;
        uint64_t hash;
    } known[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
    for (const auto& k : known) {
        EXPECT_EQ(QstAddContentHash(QST_CONTENT_HASH_START, k.bytes, strlen(k.bytes)), k.hash) << k.bytes;
    }
    // Piece by piece as at once.
    EXPECT_EQ(QstAddContentHash(QstAddContentHash(QST_CONTENT_HASH_START, "foo", 3), "bar", 3), 0x85944171f73967e8ull);

    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(QstSetExtractThreads(package, threads), QST_OK);
        std::string folder = Path("hashed" + std::to_string(threads));
        Recorder recorder;
        ASSERT_EQ(QstExtractTree(package, kRoot, folder.c_str(), Record, &recorder), QST_OK);
        std::multiset<size_t> completed;
        for (const QstProgressInfo& report : recorder.reports) {
            if (report.complete == 0) {
                EXPECT_EQ(report.contentHash, 0u);
                continue;
            }
            completed.insert(report.entry);
            const Bytes& content = entries[report.entry].content;
            EXPECT_EQ(report.contentHash, QstAddContentHash(QST_CONTENT_HASH_START, content.data(), content.size()))
                << report.name;
        }
        EXPECT_EQ(completed, (std::multiset<size_t>{2, 3, 4}));
    }
}

// Records that share one block of data get its bytes, decoded once, each
// with its own time; a record that claims another CRC for the same data is
// checked on its own and refuses the tree.
TEST_F(SdkTest, SharedDataReachesEveryRecord) {
    const Bytes content = MakeContent(300000, true, 4);
    std::vector<TestEntry> sharing(3);
    for (size_t i = 0; i < sharing.size(); i++) {
        sharing[i].shortName = "C:\\APP\\SHARED" + std::to_string(i) + ".BIN";
        sharing[i].content = content;
        sharing[i].method = METHOD_ZLIB;
        sharing[i].modifiedTime = 1000000000 + static_cast<uint32_t>(i) * 3600;
    }
    const Bytes block = sharing[0].Stored();
    std::vector<Piece> records;
    for (size_t i = 0; i < sharing.size(); i++) records.push_back({&sharing[i], block, false, i > 0});
    WriteVolume(Path("shared.pkg"), records, true, 1);
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        QstPackage* shared = nullptr;
        ASSERT_EQ(QstOpenPackage(Path("shared.pkg").c_str(), &shared), QST_OK);
        ASSERT_EQ(QstSetExtractThreads(shared, threads), QST_OK);
        Recorder recorder;
        const std::string out = Path("shared" + std::to_string(threads));
        ASSERT_EQ(QstExtractTree(shared, "C:\\APP", out.c_str(), Record, &recorder), QST_OK);
        for (size_t i = 0; i < sharing.size(); i++) {
            const std::string file = out + "/SHARED" + std::to_string(i) + ".BIN";
            EXPECT_EQ(ReadWholeFile(file), content);
            auto written = std::chrono::duration_cast<std::chrono::seconds>(
                fs::last_write_time(file) - fs::last_write_time(out + "/SHARED0.BIN"));
            EXPECT_EQ(written.count(), static_cast<long long>(i) * 3600);
        }
        EXPECT_EQ(recorder.reports.back().entriesDone, 3u);
        EXPECT_EQ(recorder.reports.back().done, 3 * content.size());
        EXPECT_EQ(QstClosePackage(shared), QST_OK);
    }

    sharing[2].dataCrcOverride = 0x12345678;
    WriteVolume(Path("lying.pkg"), records, true, 1);
    QstPackage* lying = nullptr;
    ASSERT_EQ(QstOpenPackage(Path("lying.pkg").c_str(), &lying), QST_OK);
    EXPECT_EQ(QstExtractTree(lying, "C:\\APP", Path("lying").c_str(), nullptr, nullptr), QST_CONTENT_CRC);
    EXPECT_FALSE(FileExists(Path("lying")));
    EXPECT_EQ(QstClosePackage(lying), QST_OK);
}

// Names are written exactly as the package's code page says, whatever the
// system's own: UTF-8 file names on Linux, the wide API on Windows.
TEST_F(SdkTest, NamesComeFromThePackagesCodePage) {
    WritePackage(Path("accented.pkg"), AccentedEntries(), true);
    QstPackage* named = nullptr;
    ASSERT_EQ(QstOpenPackage(Path("accented.pkg").c_str(), &named), QST_OK);
    struct Case {
        unsigned codePage;
        const char* file;
        const char* folder;
    };
    const Case kCases[] = {
        {1252, u8"Caf\u00e9.txt", u8"\u00d1and\u00fa tools"},
        // The same bytes read as Cyrillic, as a package that says 1251 means.
        {1251, u8"Caf\u0439.txt", u8"\u0421and\u044a tools"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.codePage);
        ASSERT_EQ(QstSetCodePage(named, c.codePage), QST_OK);
        const std::string folder = Path("out" + std::to_string(c.codePage));
        ASSERT_EQ(QstExtractTree(named, "C:\\App", folder.c_str(), nullptr, nullptr), QST_OK);
        EXPECT_TRUE(fs::is_regular_file(fs::u8path(folder + "/" + c.file)));
        EXPECT_TRUE(fs::is_regular_file(fs::u8path(folder + "/" + c.folder + "/x.dat")));
    }
    EXPECT_EQ(QstSetCodePage(named, 0), QST_BAD_ARGUMENT);
    EXPECT_EQ(QstSetCodePage(named, 65001), QST_BAD_ARGUMENT);  // not one byte a character
    EXPECT_EQ(QstClosePackage(named), QST_OK);
    EXPECT_EQ(QstSetCodePage(named, 1252), QST_INVALID_HANDLE);
}

// Cancelling from the callback, at the start, in the middle of an entry or
// after the first entry, removes every file and folder the call made.
TEST_F(SdkTest, CancelRemovesWhatWasWritten) {
    for (size_t at : {0, 1, 3, 6}) {
        SCOPED_TRACE(at);
        std::string folder = Path("cancel");
        Recorder recorder;
        recorder.cancelAtReport = at;
        EXPECT_EQ(QstExtractTree(package, kRoot, folder.c_str(), Record, &recorder), QST_CANCELLED);
        EXPECT_FALSE(FileExists(folder));
        EXPECT_EQ(recorder.reports.size(), at + 1);
    }
    // In an existing folder the folder stays, and only what the call made goes.
    fs::create_directories(Path("kept/bin"));
    WriteWholeFile(Path("kept/bin/mine.txt"), "mine");
    Recorder recorder;
    recorder.cancelAtReport = 6;
    EXPECT_EQ(QstExtractTree(package, kRoot, Path("kept").c_str(), Record, &recorder), QST_CANCELLED);
    EXPECT_EQ(Listing(Path("kept")), (std::vector<std::string>{"bin", "bin/mine.txt"}));
}

// Names that would lead outside the folder refuse the whole tree before
// anything is written.
TEST_F(SdkTest, UnsafeNamesRefuseTheTree) {
    const char* const kNames[] = {
        "C:\\App\\..\\evil.txt", "C:\\App\\sub\\..\\..\\evil.txt", "C:\\App\\D:\\evil.txt", "C:\\App\\NUL",
        "C:\\App\\nul .txt",      "C:\\App\\COM1.log",              "C:\\App\\trail.",        "C:\\App\\x\\\\y",
        "C:\\App\\a:stream",      "C:\\App\\what?.txt",             "C:\\App\\CONIN$",       "C:\\App\\dir \\a"};
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        std::vector<TestEntry> bad(2);
        bad[0].shortName = "C:\\APP\\GOOD.TXT";
        bad[0].longName = "C:\\App\\good.txt";
        bad[0].content = "good";
        bad[1].shortName = "C:\\APP\\BAD";
        bad[1].longName = name;
        bad[1].content = "bad";
        WritePackage(Path("bad.pkg"), bad, true);
        QstPackage* unsafe = nullptr;
        ASSERT_EQ(QstOpenPackage(Path("bad.pkg").c_str(), &unsafe), QST_OK);
        EXPECT_EQ(QstExtractTree(unsafe, "C:\\App", Path("out").c_str(), nullptr, nullptr), QST_UNSAFE_NAME);
        QstClosePackage(unsafe);
        EXPECT_FALSE(FileExists(Path("out")));
        EXPECT_FALSE(FileExists(Path("evil.txt")));
    }
}

#ifndef _WIN32
// A link inside the target is never followed: the file beyond it stays.
TEST_F(SdkTest, LinkInTargetIsRefused) {
    fs::create_directories(Path("outside"));
    WriteWholeFile(Path("outside/App.exe"), "outside");
    fs::create_directories(Path("target"));
    fs::create_directory_symlink(Path("outside"), Path("target/bin"));
    EXPECT_EQ(QstExtractTree(package, kRoot, Path("target").c_str(), nullptr, nullptr), QST_LINK_IN_TARGET);
    EXPECT_EQ(ReadWholeFile(Path("outside/App.exe")), "outside");
    EXPECT_EQ(Listing(Path("target")), (std::vector<std::string>{"bin"}));

    fs::create_symlink(Path("outside/App.exe"), Path("link.exe"));
    EXPECT_EQ(QstExtractEntry(package, 3, Path("link.exe").c_str(), nullptr, nullptr), QST_LINK_IN_TARGET);
    EXPECT_EQ(ReadWholeFile(Path("outside/App.exe")), "outside");

    // A link at a file's own name that leads nowhere yet: a file created
    // through it would land outside.
    fs::create_directories(Path("dangling"));
    fs::create_symlink(Path("outside/new.txt"), Path("dangling/Read Me.txt"));
    EXPECT_EQ(QstExtractTree(package, kRoot, Path("dangling").c_str(), nullptr, nullptr), QST_LINK_IN_TARGET);
    EXPECT_FALSE(FileExists(Path("outside/new.txt")));
}

// A folder that cannot be written gives its own code.
TEST_F(SdkTest, ReadOnlyFolderIsAccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    fs::create_directories(Path("locked"));
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(QstExtractTree(package, kRoot, Path("locked/Example").c_str(), nullptr, nullptr), QST_ACCESS_DENIED);
    fs::permissions(Path("locked"), fs::perms::owner_all);
}
#else
// A reparse point inside the target is never followed.
TEST_F(SdkTest, LinkInTargetIsRefused) {
    fs::create_directories(Path("outside"));
    fs::create_directories(Path("target"));
    // Wine answers success and makes no link.
    if (!CreateSymbolicLinkA(Path("target\\bin").c_str(), Path("outside").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        GetFileAttributesA(Path("target\\bin").c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no symbolic links here";
    }
    EXPECT_EQ(QstExtractTree(package, kRoot, Path("target").c_str(), nullptr, nullptr), QST_LINK_IN_TARGET);
    EXPECT_FALSE(FileExists(Path("outside\\App.exe")));
}
#endif

// A file where the tree needs a folder, or a folder where it needs a file,
// stops the tree; what was there stays, and what the call made goes.
TEST_F(SdkTest, WhatIsInTheWayStopsTheTree) {
    struct Case {
        const char* what;
        bool folder;  // what is in the way: a folder, else a file
        const char* name;
    };
    const Case kCases[] = {
        {"a file named like a folder", false, "bin"},
        {"a folder named like a file", true, "Read Me.txt"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string folder = Path("way");
        fs::create_directories(folder);
        if (c.folder) {
            fs::create_directories(folder + "/" + c.name);
        } else {
            WriteWholeFile(folder + "/" + c.name, "mine");
        }
        EXPECT_EQ(QstExtractTree(package, kRoot, folder.c_str(), nullptr, nullptr), QST_WRITE_FAILED);
        EXPECT_EQ(Listing(folder), std::vector<std::string>{c.name});
        if (!c.folder) {
            EXPECT_EQ(ReadWholeFile(folder + "/" + c.name), "mine");
        }
        fs::remove_all(folder);
    }
}

// Damage shows as the library's codes; the target keeps what it held.
TEST_F(SdkTest, DamagedPackagesGiveTheirCodes) {
    struct Case {
        const char* what;
        uint32_t crcOverride;
        uint16_t method;
        int openResult;
        int extractResult;
    };
    const Case kCases[] = {
        {"content CRC", 0x1234, METHOD_ZLIB, QST_OK, QST_CONTENT_CRC},
        {"unknown method", 0, 8, QST_OK, QST_BAD_METHOD},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<TestEntry> damaged(1);
        damaged[0].shortName = "C:\\APP\\A.TXT";
        damaged[0].content = MakeContent(3000, true);
        damaged[0].dataCrcOverride = c.crcOverride;
        damaged[0].method = c.method;
        WritePackage(Path("damaged.pkg"), damaged, true);
        QstPackage* opened = nullptr;
        ASSERT_EQ(QstOpenPackage(Path("damaged.pkg").c_str(), &opened), c.openResult);
        WriteWholeFile(Path("A.TXT"), "before");
        EXPECT_EQ(QstExtractEntry(opened, 0, Path("A.TXT").c_str(), nullptr, nullptr), c.extractResult);
        EXPECT_EQ(ReadWholeFile(Path("A.TXT")), "before");
        // Written in place under a free name, and removed again.
        EXPECT_EQ(QstExtractEntry(opened, 0, Path("NEW.TXT").c_str(), nullptr, nullptr), c.extractResult);
        EXPECT_FALSE(FileExists(Path("NEW.TXT")));
        EXPECT_EQ(QstExtractTree(opened, "C:\\APP", Path("tree").c_str(), nullptr, nullptr), c.extractResult);
        EXPECT_FALSE(FileExists(Path("tree")));
        QstClosePackage(opened);
        EXPECT_EQ(Listing(dir).size(), 3u);  // product.pkg, damaged.pkg, A.TXT
    }

    // Damaged stream: a flipped byte inside the zlib data of App.exe.
    Bytes bytes = ReadWholeFile(Path("product.pkg"));
    QstEntryInfo info;
    ASSERT_EQ(QstGetEntry(package, 3, &info), QST_OK);
    size_t data = bytes.find(Compress(entries[3].content).substr(0, 64));
    ASSERT_NE(data, Bytes::npos);
    bytes[data + 100] ^= 0x55;
    WriteWholeFile(Path("flipped.pkg"), bytes);
    QstPackage* flipped = nullptr;
    ASSERT_EQ(QstOpenPackage(Path("flipped.pkg").c_str(), &flipped), QST_OK);
    int result = QstExtractTree(flipped, kRoot, Path("flipped").c_str(), nullptr, nullptr);
    EXPECT_TRUE(result == QST_DAMAGED_DATA || result == QST_CONTENT_CRC) << result;
    EXPECT_FALSE(FileExists(Path("flipped")));
    QstClosePackage(flipped);
}

// Opening: what is not a package, cut short or damaged in its directory.
TEST_F(SdkTest, OpenFailures) {
    Bytes bytes = ReadWholeFile(Path("product.pkg"));
    WriteWholeFile(Path("plain.txt"), "no package in here");
    Bytes directoryFlip = bytes;
    directoryFlip[bytes.size() - 40] ^= 0x01;  // inside the last entry record
    WriteWholeFile(Path("record.pkg"), directoryFlip);
    struct Case {
        std::string path;
        int result;
    };
    const Case kCases[] = {
        {Path("missing.exe"), QST_CANNOT_OPEN},
        {Path("plain.txt"), QST_NO_PACKAGE},
        {Path("record.pkg"), QST_RECORD_CRC},
        {"", QST_BAD_ARGUMENT},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        QstPackage* opened = reinterpret_cast<QstPackage*>(1);
        EXPECT_EQ(QstOpenPackage(c.path.c_str(), &opened), c.result);
        EXPECT_EQ(opened, nullptr);
    }
}

// Misuse: null handles and arguments, indexes out of range, an extraction
// started from inside the callback, and a name that leads to another entry.
TEST_F(SdkTest, MisuseGivesItsCodes) {
    QstEntryInfo info;
    size_t index;
    char root[8];
    EXPECT_EQ(QstGetEntry(nullptr, 0, &info), QST_INVALID_HANDLE);
    EXPECT_EQ(QstGetEntry(package, 0, nullptr), QST_BAD_ARGUMENT);
    EXPECT_EQ(QstGetEntry(package, 99, &info), QST_NO_ENTRY);
    EXPECT_EQ(QstFindEntry(package, nullptr, &index), QST_BAD_ARGUMENT);
    EXPECT_EQ(QstGetCommonRoot(nullptr, root, sizeof root), QST_INVALID_HANDLE);
    EXPECT_EQ(QstEntryCount(nullptr), 0u);
    EXPECT_EQ(QstExtractEntry(nullptr, 0, "x", nullptr, nullptr), QST_INVALID_HANDLE);
    EXPECT_EQ(QstExtractEntry(package, 99, Path("x").c_str(), nullptr, nullptr), QST_NO_ENTRY);
    EXPECT_EQ(QstExtractEntry(package, 0, "", nullptr, nullptr), QST_BAD_ARGUMENT);
    EXPECT_EQ(QstExtractTree(package, nullptr, Path("x").c_str(), nullptr, nullptr), QST_BAD_ARGUMENT);
    EXPECT_EQ(QstExtractTree(package, kRoot, nullptr, nullptr, nullptr), QST_BAD_ARGUMENT);
    EXPECT_EQ(QstExtractEntry(package, 0, Path("no such folder/x").c_str(), nullptr, nullptr), QST_WRITE_FAILED);
    QstClosePackage(nullptr);

    Recorder recorder;
    recorder.package = package;
    EXPECT_EQ(QstExtractEntry(package, 0, Path("SETUP.LNG").c_str(), Record, &recorder), QST_OK);
    EXPECT_EQ(recorder.nestedResult, QST_BUSY);

}

// A handle already closed (also when a later open may have got its memory),
// a value that never was a handle, and null give QST_INVALID_HANDLE in every
// call, closing included; none of them reaches a package.
TEST_F(SdkTest, InvalidHandlesAreRefused) {
    QstPackage* closed = nullptr;
    ASSERT_EQ(QstOpenPackage(Path("product.pkg").c_str(), &closed), QST_OK);
    EXPECT_EQ(QstClosePackage(closed), QST_OK);
    QstPackage* later = nullptr;
    ASSERT_EQ(QstOpenPackage(Path("product.pkg").c_str(), &later), QST_OK);
    EXPECT_NE(later, closed);
    int local = 0;
    struct Case {
        const char* what;
        QstPackage* handle;
    };
    const Case kCases[] = {
        {"closed", closed},
        {"null", nullptr},
        {"small number", reinterpret_cast<QstPackage*>(1)},
        {"address of something else", reinterpret_cast<QstPackage*>(&local)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        QstEntryInfo info;
        size_t index = 0;
        char root[64];
        EXPECT_EQ(QstEntryCount(c.handle), 0u);
        EXPECT_EQ(QstGetEntry(c.handle, 0, &info), QST_INVALID_HANDLE);
        EXPECT_EQ(QstFindEntry(c.handle, "SETUP.LNG", &index), QST_INVALID_HANDLE);
        EXPECT_EQ(QstGetCommonRoot(c.handle, root, sizeof root), QST_INVALID_HANDLE);
        EXPECT_EQ(QstSetExtractThreads(c.handle, 1), QST_INVALID_HANDLE);
        EXPECT_EQ(QstExtractEntry(c.handle, 0, Path("one").c_str(), nullptr, nullptr), QST_INVALID_HANDLE);
        EXPECT_EQ(QstExtractTree(c.handle, kRoot, Path("tree").c_str(), nullptr, nullptr), QST_INVALID_HANDLE);
        EXPECT_EQ(QstClosePackage(c.handle), QST_INVALID_HANDLE);
        EXPECT_FALSE(FileExists(Path("one")));
        EXPECT_FALSE(FileExists(Path("tree")));
    }
    EXPECT_EQ(QstEntryCount(later), entries.size());
    EXPECT_EQ(QstClosePackage(later), QST_OK);
    EXPECT_EQ(QstEntryCount(later), 0u);
}

// Closing from inside the progress callback is refused while the extraction
// runs, which completes; the handle is closed afterwards.
int CloseFromCallback(void* context, const QstProgressInfo*) {
    Recorder* recorder = static_cast<Recorder*>(context);
    if (recorder->nestedResult == -1) recorder->nestedResult = QstClosePackage(recorder->package);
    return 0;
}

TEST_F(SdkTest, CloseFromInsideTheCallbackWaits) {
    Recorder recorder;
    recorder.package = package;
    EXPECT_EQ(QstExtractTree(package, kRoot, Path("tree").c_str(), CloseFromCallback, &recorder), QST_OK);
    EXPECT_EQ(recorder.nestedResult, QST_BUSY);
    EXPECT_EQ(ReadWholeFile(Path("tree/Read Me.txt")), entries[2].content);
    EXPECT_EQ(QstClosePackage(package), QST_OK);
    EXPECT_EQ(QstClosePackage(package), QST_INVALID_HANDLE);
    package = nullptr;
}

// Entries are written as themselves, whatever their names: a product file
// named like a runtime file gets its own content. Only two entries that
// would land on one path refuse the tree.
TEST_F(SdkTest, NameClashesOnlyForOnePath) {
    struct Case {
        std::vector<const char*> names;
        int result;
    };
    const Case kCases[] = {
        {{"SETUP.LNG", "C:\\APP\\setup.lng", "C:\\APP\\SUB\\Setup.Lng", "C:\\OTHER\\SETUP.LNG"}, QST_OK},
        {{"C:\\APP\\B.TXT", "b.txt", "C:\\APP\\SUB"}, QST_OK},
        {{"C:\\APP\\read.txt", "C:\\app\\READ.TXT"}, QST_NAME_CLASH},
        {{"C:\\APP\\SUB", "C:\\APP\\sub\\x.txt"}, QST_NAME_CLASH},
        {{"C:\\APP\\SUB\\x.txt", "C:\\APP\\SUB"}, QST_NAME_CLASH},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.names[1]);
        std::vector<TestEntry> named(c.names.size());
        for (size_t i = 0; i < named.size(); i++) {
            named[i].shortName = "X" + std::to_string(i);
            named[i].longName = c.names[i];
            named[i].content = c.names[i];
        }
        WritePackage(Path("names.pkg"), named, true);
        QstPackage* opened = nullptr;
        ASSERT_EQ(QstOpenPackage(Path("names.pkg").c_str(), &opened), QST_OK);
        for (size_t i = 0; i < named.size(); i++) {
            ASSERT_EQ(QstExtractEntry(opened, i, Path("out.bin").c_str(), nullptr, nullptr), QST_OK);
            EXPECT_EQ(ReadWholeFile(Path("out.bin")), c.names[i]);
        }
        EXPECT_EQ(QstExtractTree(opened, "C:\\APP", Path("tree").c_str(), nullptr, nullptr), c.result);
        if (c.result == QST_OK) {
            for (const char* name : c.names) {
                std::string relative = name;
                if (relative.compare(0, 7, "C:\\APP\\") != 0) continue;
                std::replace(relative.begin(), relative.end(), '\\', '/');
                EXPECT_EQ(ReadWholeFile(Path("tree/" + relative.substr(7))), name);
            }
        } else {
            EXPECT_FALSE(FileExists(Path("tree")));
        }
        fs::remove_all(Path("tree"));
        QstClosePackage(opened);
    }
}

// A product of many files in a few folders, for extraction on threads:
// stored and deflated, empty and large, one of them damaged when asked.
std::vector<TestEntry> ManyEntries(size_t damaged = static_cast<size_t>(-1), uint32_t crc = 0, uint16_t method = 0) {
    std::vector<TestEntry> entries(40);
    for (size_t i = 0; i < entries.size(); i++) {
        std::string name = "C:\\APP\\" + std::string(i % 3 == 0 ? "" : i % 3 == 1 ? "bin\\" : "doc\\deep\\") +
                           "F" + std::to_string(i) + ".DAT";
        entries[i].shortName = name;
        entries[i].content = MakeContent(i % 7 == 0 ? 0 : (i * 7919) % 90000 + 1, i % 2 == 0, static_cast<uint32_t>(i));
        entries[i].method = i % 4 == 3 ? METHOD_STORED : METHOD_ZLIB;
        if (i == damaged) {
            entries[i].dataCrcOverride = crc;
            if (method != 0) entries[i].method = method;
        }
    }
    return entries;
}

std::string Relative(const TestEntry& entry) {
    std::string relative = entry.shortName.substr(7);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
}

// Every count of threads writes the same files, and the callback sees
// totals that only grow and add up, each entry started and finished once;
// for entries of their own and for entries in solid blocks.
TEST_F(SdkTest, ThreadsWriteTheSameFiles) {
    std::vector<TestEntry> many = ManyEntries();
    WritePackage(Path("many.pkg"), many, true);
    WriteSolidPackage(Path("solid.pkg"), many, 300000);
    for (const char* name : {"many.pkg", "solid.pkg"}) {
        SCOPED_TRACE(name);
        QstPackage* opened = nullptr;
        ASSERT_EQ(QstOpenPackage(Path(name).c_str(), &opened), QST_OK);
        uint64_t total = 0;
        for (const TestEntry& entry : many) total += entry.content.size();
        for (unsigned threads : {1u, 2u, 4u, 0u}) {
            SCOPED_TRACE(threads);
            ASSERT_EQ(QstSetExtractThreads(opened, threads), QST_OK);
            std::string folder = Path(std::string(name) + std::to_string(threads));
            Recorder recorder;
            ASSERT_EQ(QstExtractTree(opened, "C:\\APP", folder.c_str(), Record, &recorder), QST_OK);
            for (const TestEntry& entry : many) {
                EXPECT_EQ(ReadWholeFile(folder + "/" + Relative(entry)), entry.content);
#ifndef _WIN32
                // (On Windows the library applies the instant moved by the local offset.)
                struct stat info;
                ASSERT_EQ(stat((folder + "/" + Relative(entry)).c_str(), &info), 0);
                EXPECT_EQ(static_cast<uint32_t>(info.st_mtime), entry.modifiedTime) << Relative(entry);
#endif
            }
            EXPECT_EQ(Listing(folder).size(), many.size() + 3);  // bin, doc, doc/deep

            std::vector<int> started(many.size()), finished(many.size());
            std::vector<uint64_t> entryDone(many.size());
            uint64_t done = 0;
            size_t entriesDone = 0;
            for (const QstProgressInfo& info : recorder.reports) {
                ASSERT_LT(info.entry, many.size());
                EXPECT_EQ(info.total, total);
                EXPECT_EQ(info.entriesTotal, many.size());
                EXPECT_GE(info.done, done);
                EXPECT_GE(info.entriesDone, entriesDone);
                EXPECT_GE(info.entryDone, entryDone[info.entry]);
                EXPECT_EQ(info.entrySize, many[info.entry].content.size());
                EXPECT_EQ(std::string(info.name), many[info.entry].shortName);
                if (info.entryDone == 0 && started[info.entry] == 0) {
                    started[info.entry]++;
                } else if (info.entryDone == info.entrySize && info.entriesDone > entriesDone) {
                    finished[info.entry]++;
                }
                done = info.done;
                entriesDone = info.entriesDone;
                entryDone[info.entry] = info.entryDone;
            }
            EXPECT_EQ(done, total);
            EXPECT_EQ(entriesDone, many.size());
            EXPECT_EQ(std::vector<int>(many.size(), 1), started);
            EXPECT_EQ(std::vector<int>(many.size(), 1), finished);
        }
        QstClosePackage(opened);
    }
    EXPECT_EQ(QstSetExtractThreads(nullptr, 2), QST_INVALID_HANDLE);
}

// Cancelling at any point stops every thread and leaves nothing behind; a
// damaged entry among many gives its own code, whichever thread met it.
TEST_F(SdkTest, ThreadsCancelAndFailCleanly) {
    std::vector<TestEntry> many = ManyEntries();
    WritePackage(Path("many.pkg"), many, true);
    WriteSolidPackage(Path("solid.pkg"), many, 300000);
    QstPackage* opened = nullptr;
    for (const char* name : {"many.pkg", "solid.pkg"}) {
        ASSERT_EQ(QstOpenPackage(Path(name).c_str(), &opened), QST_OK);
        for (unsigned threads : {2u, 4u}) {
            ASSERT_EQ(QstSetExtractThreads(opened, threads), QST_OK);
            for (size_t at : {0, 1, 7, 30, 60}) {
                SCOPED_TRACE(std::string(name) + ", " + std::to_string(threads) + " threads, cancel at " +
                             std::to_string(at));
                Recorder recorder;
                recorder.cancelAtReport = at;
                EXPECT_EQ(QstExtractTree(opened, "C:\\APP", Path("cancel").c_str(), Record, &recorder), QST_CANCELLED);
                EXPECT_FALSE(FileExists(Path("cancel")));
                EXPECT_EQ(recorder.reports.size(), at + 1);
            }
        }
        QstClosePackage(opened);
    }

    struct Case {
        const char* what;
        size_t damaged;
        uint32_t crc;
        uint16_t method;
        int result;
    };
    const Case kCases[] = {
        {"content CRC early", 2, 0x1234, 0, QST_CONTENT_CRC},
        {"content CRC last", 39, 0x1234, 0, QST_CONTENT_CRC},
        {"unknown method", 20, 0, 8, QST_BAD_METHOD},
    };
    for (const Case& c : kCases) {
        WritePackage(Path("damaged.pkg"), ManyEntries(c.damaged, c.crc, c.method), true);
        ASSERT_EQ(QstOpenPackage(Path("damaged.pkg").c_str(), &opened), QST_OK);
        for (unsigned threads : {1u, 2u, 4u}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            ASSERT_EQ(QstSetExtractThreads(opened, threads), QST_OK);
            EXPECT_EQ(QstExtractTree(opened, "C:\\APP", Path("damaged").c_str(), nullptr, nullptr), c.result);
            EXPECT_FALSE(FileExists(Path("damaged")));
        }
        QstClosePackage(opened);
    }
}

// Files below `dir` with their sizes: what has been written so far.
std::vector<std::pair<std::string, uintmax_t>> Written(const std::string& dir) {
    std::vector<std::pair<std::string, uintmax_t>> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) files.emplace_back(it->path().string(), it->file_size(error));
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Holder {
    std::string folder;
    size_t total = 0;
    size_t threads = 0;
    bool heldBeforeTheEnd = false;
    size_t createdMeanwhile = 0;
};

// At its first report the callback keeps the caller's thread for most of a
// second, as a question to the user does, counts the files that appear
// meanwhile, and then cancels. A worker that had started its file before
// the hold began still finishes that one file, however late a busy machine
// lets it run: each worker may add one, and no more.
int HoldThenCancel(void* context, const QstProgressInfo*) {
    Holder* holder = static_cast<Holder*>(context);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto before = Written(holder->folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto after = Written(holder->folder);
    holder->heldBeforeTheEnd = before.size() < holder->total;
    holder->createdMeanwhile = after.size() > before.size() ? after.size() - before.size() : 0;
    return 1;
}

// A callback that keeps the caller's thread holds the other threads: they
// create and write nothing until it returns. (Enough files that the threads
// would not be done before it looks.)
TEST_F(SdkTest, ThreadsWaitForALongCallback) {
    std::vector<TestEntry> files(12000);
    for (size_t i = 0; i < files.size(); i++) {
        files[i].shortName = "C:\\APP\\F" + std::to_string(i) + ".DAT";
        files[i].content = MakeContent(16, false, static_cast<uint32_t>(i));
    }
    WritePackage(Path("files.pkg"), files, true);
    QstPackage* opened = nullptr;
    ASSERT_EQ(QstOpenPackage(Path("files.pkg").c_str(), &opened), QST_OK);
    for (unsigned threads : {2u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ASSERT_EQ(QstSetExtractThreads(opened, threads), QST_OK);
        Holder holder;
        holder.folder = Path("held" + std::to_string(threads));
        holder.total = files.size();
        holder.threads = threads;
        EXPECT_EQ(QstExtractTree(opened, "C:\\APP", holder.folder.c_str(), HoldThenCancel, &holder), QST_CANCELLED);
        EXPECT_TRUE(holder.heldBeforeTheEnd);
        // Unheld, the workers write thousands of files in that time.
        EXPECT_LE(holder.createdMeanwhile, holder.threads);
        EXPECT_FALSE(FileExists(holder.folder));
    }
    QstClosePackage(opened);
}

// What removal reports see: the reports of writing, then those of removal.
struct RemovalRecorder {
    std::thread::id caller = std::this_thread::get_id();
    size_t cancelAt = static_cast<size_t>(-1);
    size_t writing = 0;
    QstProgressInfo lastWriting{};
    std::vector<QstProgressInfo> removals;
    std::vector<std::string> names;
    bool otherThread = false;
    bool writingAfterRemoval = false;
};

int RecordRemoval(void* context, const QstProgressInfo* info) {
    RemovalRecorder* recorder = static_cast<RemovalRecorder*>(context);
    recorder->otherThread |= std::this_thread::get_id() != recorder->caller;
    if (info->removing == 0) {
        recorder->writingAfterRemoval |= !recorder->removals.empty();
        recorder->lastWriting = *info;
        return recorder->writing++ == recorder->cancelAt;
    }
    recorder->removals.push_back(*info);
    recorder->names.push_back(info->name);
    return 1;  // ignored while removing
}

// Removal after a cancel or a failure is reported only with the flag, on
// the calling thread, naming what the call made, with the counts falling
// from where they stood to 0.
TEST_F(SdkTest, RemovalIsReportedWhenAsked) {
    const std::set<std::string> kFolders = {"C:\\APP", "C:\\APP\\bin", "C:\\APP\\doc", "C:\\APP\\doc\\deep"};
    auto check = [&](const RemovalRecorder& recorder, unsigned flags, const std::vector<TestEntry>& entries) {
        EXPECT_FALSE(recorder.otherThread);
        EXPECT_FALSE(recorder.writingAfterRemoval);
        if (flags == 0) {
            EXPECT_TRUE(recorder.removals.empty());
            return;
        }
        ASSERT_FALSE(recorder.removals.empty());
        const QstProgressInfo* before = &recorder.lastWriting;
        for (size_t i = 0; i < recorder.removals.size(); i++) {
            const QstProgressInfo& info = recorder.removals[i];
            SCOPED_TRACE(recorder.names[i]);
            EXPECT_LE(info.done, before->done);
            EXPECT_LE(info.entriesDone, before->entriesDone);
            EXPECT_EQ(info.total, recorder.lastWriting.total);
            EXPECT_EQ(info.entriesTotal, recorder.lastWriting.entriesTotal);
            EXPECT_EQ(info.entrySize, 0u);
            if (info.entry == SIZE_MAX) {
                EXPECT_EQ(kFolders.count(recorder.names[i]), 1u);
            } else {
                ASSERT_LT(info.entry, entries.size());
                EXPECT_EQ(recorder.names[i], entries[info.entry].shortName);
            }
            before = &info;
        }
        EXPECT_EQ(recorder.removals.back().done, 0u);
        EXPECT_EQ(recorder.removals.back().entriesDone, 0u);
    };
    std::vector<TestEntry> many = ManyEntries();
    WritePackage(Path("many.pkg"), many, true);
    QstPackage* opened = nullptr;
    ASSERT_EQ(QstOpenPackage(Path("many.pkg").c_str(), &opened), QST_OK);
    for (unsigned flags : {0u, QST_REPORT_REMOVAL}) {
        ASSERT_EQ(QstSetExtractFlags(opened, flags), QST_OK);
        for (unsigned threads : {1u, 3u}) {
            ASSERT_EQ(QstSetExtractThreads(opened, threads), QST_OK);
            // At the first report only the folders are there; later files too.
            for (size_t at : {0, 30}) {
                SCOPED_TRACE("flags " + std::to_string(flags) + ", " + std::to_string(threads) +
                             " threads, cancel at " + std::to_string(at));
                RemovalRecorder recorder;
                recorder.cancelAt = at;
                EXPECT_EQ(QstExtractTree(opened, "C:\\APP", Path("removed").c_str(), RecordRemoval, &recorder),
                          QST_CANCELLED);
                EXPECT_FALSE(FileExists(Path("removed")));
                EXPECT_EQ(recorder.writing, at + 1);
                check(recorder, flags, many);
                if (flags != 0 && at == 0) {
                    EXPECT_EQ(recorder.removals.back().entry, SIZE_MAX);
                }
            }
        }
    }
    EXPECT_EQ(QstSetExtractFlags(opened, 2), QST_BAD_ARGUMENT);
    EXPECT_EQ(QstSetExtractFlags(nullptr, QST_REPORT_REMOVAL), QST_INVALID_HANDLE);
    QstClosePackage(opened);

    // A damaged entry: what was written before it is reported as removed.
    std::vector<TestEntry> damaged = ManyEntries(30, 0x1234);
    WritePackage(Path("damaged.pkg"), damaged, true);
    ASSERT_EQ(QstOpenPackage(Path("damaged.pkg").c_str(), &opened), QST_OK);
    ASSERT_EQ(QstSetExtractFlags(opened, QST_REPORT_REMOVAL), QST_OK);
    ASSERT_EQ(QstSetExtractThreads(opened, 1), QST_OK);
    RemovalRecorder recorder;
    EXPECT_EQ(QstExtractTree(opened, "C:\\APP", Path("damaged").c_str(), RecordRemoval, &recorder), QST_CONTENT_CRC);
    EXPECT_FALSE(FileExists(Path("damaged")));
    EXPECT_GT(recorder.removals.front().entriesDone, 0u);
    check(recorder, QST_REPORT_REMOVAL, damaged);
    QstClosePackage(opened);
}

// An entry split over two volumes is followed into the second, and the walk
// still works afterwards.
TEST_F(SdkTest, EntryAcrossVolumes) {
    TestEntry big;
    big.shortName = "C:\\APP\\BIG.BIN";
    big.content = MakeContent(100000, true, 9);
    big.method = METHOD_ZLIB;
    std::vector<Piece> pieces = SplitEntry(big, {1000, 0});
    WriteVolume(Path("split.exe"), {pieces[0]}, true, 1, Bytes("MZ", 2));
    WriteVolume(Path("split_2.DUV"), {pieces[1]}, true, 2);
    QstPackage* split = nullptr;
    ASSERT_EQ(QstOpenPackage(Path("split.exe").c_str(), &split), QST_OK);
    QstEntryInfo info;
    ASSERT_EQ(QstGetEntry(split, 0, &info), QST_OK);
    EXPECT_EQ(info.continues, 1u);
    ASSERT_EQ(QstExtractTree(split, "C:\\APP", Path("out").c_str(), nullptr, nullptr), QST_OK);
    EXPECT_EQ(ReadWholeFile(Path("out/BIG.BIN")), big.content);
    ASSERT_EQ(QstExtractEntry(split, 0, Path("again.bin").c_str(), nullptr, nullptr), QST_OK);
    EXPECT_EQ(ReadWholeFile(Path("again.bin")), big.content);
    QstClosePackage(split);
}

// The package writer cuts `entries` into volumes of `volumeSize` bytes behind
// a program image, as qstpack installer --split does, at time `time`.
// Returns the number of volumes.
uint32_t WriteVolumes(const std::string& path, const std::vector<TestEntry>& entries, uint32_t volumeSize,
                      uint32_t time) {
    PackageWriterOptions options = {METHOD_STORED, OPEN_DIRECTORY_LAYOUT, volumeSize, time, nullptr, 1, 0, nullptr};
    PackageWriter* writer = CreatePackageWriter(path.c_str(), &options);
    EXPECT_NE(writer, nullptr);
    const Bytes image = Bytes("MZ program image", 16);
    EXPECT_EQ(SetPackageWriterPrefix(writer, image.data(), image.size()), 1);
    AddTestEntries(writer, entries);
    EXPECT_EQ(FinishPackageWriter(writer), 1);
    const uint32_t volumes = PackageWriterVolumes(writer);
    ReleasePackageWriter(writer);
    return volumes;
}

// An installer in volumes is read whole at the open: every entry of every
// volume listed and extracted, pieces joined. A missing volume is named by
// its number (and reading stops there); a volume of another package, one of
// the wrong number, or one that is no package is refused as damaged.
TEST_F(SdkTest, VolumesAreReadWholeAtTheOpen) {
    std::vector<TestEntry> entries;
    for (int i = 0; i < 6; i++) {
        TestEntry entry;
        entry.shortName = "C:\\APP\\F" + std::to_string(i) + ".BIN";
        entry.content = MakeContent(30000 + 1000 * i, false, 20 + i);
        entries.push_back(entry);
    }
    const uint32_t volumes = WriteVolumes(Path("setup.exe"), entries, 50000, 1600000000);
    ASSERT_GE(volumes, 4u);
    QstPackage* whole = nullptr;
    unsigned missing = 7;
    ASSERT_EQ(QstOpenVolumes(Path("setup.exe").c_str(), &whole, &missing), QST_OK);
    EXPECT_EQ(missing, 0u);
    ASSERT_EQ(QstEntryCount(whole), entries.size());
    ASSERT_EQ(QstExtractTree(whole, "C:\\APP", Path("out").c_str(), nullptr, nullptr), QST_OK);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(ReadWholeFile(Path("out/F" + std::to_string(i) + ".BIN")), entries[i].content) << i;
    }
    QstClosePackage(whole);

    // Another package of the same name, written at another time.
    fs::create_directories(Path("other"));
    WriteVolumes(Path("other/setup.exe"), entries, 50000, 1600000001);
    struct Case {
        const char* what;
        std::function<void()> damage;
        int result;
        unsigned missing;
    };
    const std::string second = Path("setup_2.DUV"), third = Path("setup_3.DUV");
    const Case kCases[] = {
        {"volume 3 gone", [&] { fs::remove(third); }, QST_MISSING_VOLUME, 3},
        {"volume 2 of another package", [&] { WriteWholeFile(second, ReadWholeFile(Path("other/setup_2.DUV"))); },
         QST_DAMAGED_DATA, 0},
        {"volume 3 in the place of 2", [&] { WriteWholeFile(second, ReadWholeFile(third)); }, QST_DAMAGED_DATA, 0},
        {"no package", [&] { WriteWholeFile(second, Bytes("not a package", 13)); }, QST_DAMAGED_DATA, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WriteVolumes(Path("setup.exe"), entries, 50000, 1600000000), volumes);
        c.damage();
        QstPackage* package = reinterpret_cast<QstPackage*>(1);
        EXPECT_EQ(QstOpenVolumes(Path("setup.exe").c_str(), &package, &missing), c.result);
        EXPECT_EQ(package, nullptr);
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(QstOpenPackage(Path("setup.exe").c_str(), &package), c.result);
    }
}

// Packages made to mislead a reader: one entry and the tree each give the
// code of the fault, create nothing beside the package (no volume file
// either), remove what they wrote, and end quickly; with one thread and
// with several.
TEST_F(SdkTest, CraftedPackagesGiveTheirCodes) {
    for (const CraftedPackage& c : WriteCraftedPackages(Path("packages"))) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(c.what + " on " + std::to_string(threads) + " threads");
            const std::string beside = fs::path(c.path).parent_path().string();
            const std::vector<std::string> before = FilesBelow(beside);
            const auto start = std::chrono::steady_clock::now();
            QstPackage* crafted = nullptr;
            ASSERT_EQ(QstOpenPackage(c.path.c_str(), &crafted), QST_OK);
            ASSERT_EQ(QstSetExtractThreads(crafted, threads), QST_OK);
            const int result = c.sdkResult >= 0 ? c.sdkResult : static_cast<int>(c.error);
            size_t index = 0;
            ASSERT_EQ(QstFindEntry(crafted, (std::string(kCraftedRoot) + "\\" + c.entryName).c_str(), &index),
                      QST_OK);
            EXPECT_EQ(QstExtractEntry(crafted, index, Path("one.bin").c_str(), nullptr, nullptr), result);
            EXPECT_EQ(QstExtractTree(crafted, kCraftedRoot, Path("tree").c_str(), nullptr, nullptr), result);
            // The handle still works afterwards.
            EXPECT_EQ(QstExtractEntry(crafted, index, Path("two.bin").c_str(), nullptr, nullptr), result);
            EXPECT_EQ(QstClosePackage(crafted), QST_OK);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            EXPECT_EQ(FilesBelow(beside), before);
            EXPECT_EQ(FileExists(Path("one.bin")), result == QST_OK);
            EXPECT_EQ(FileExists(Path("tree")), result == QST_OK);
            fs::remove_all(Path("tree"));
            fs::remove(Path("one.bin"));
            fs::remove(Path("two.bin"));
        }
    }
}

// Each code has its own sentence; an unknown one still gives text.
TEST(SdkErrors, EveryCodeHasItsText) {
    const int kCodes[] = {QST_OK,           QST_NO_MEMORY,   QST_DAMAGED_DATA,   QST_BAD_METHOD,
                          QST_CONTENT_CRC,  QST_RECORD_CRC,  QST_RECORD_CUT,     QST_WRITE_FAILED,
                          QST_NO_PACKAGE,   QST_INVALID_HANDLE, QST_CANNOT_OPEN, QST_NO_ENTRY,
                          QST_BUSY,         QST_CANCELLED,   QST_BAD_ARGUMENT,   QST_UNSAFE_NAME,
                          QST_LINK_IN_TARGET, QST_BAD_PATH,  QST_ACCESS_DENIED,  QST_DISK_FULL, QST_MISSING_VOLUME,
                          QST_NAME_CLASH};
    std::vector<std::string> texts;
    for (int code : kCodes) {
        std::string text = QstErrorText(code);
        EXPECT_NE(text, QstErrorText(-1)) << code;
        EXPECT_EQ(std::find(texts.begin(), texts.end(), text), texts.end()) << code;
        texts.push_back(text);
    }
    EXPECT_STREQ(QstErrorText(9999), "unknown error");
}

}  // namespace

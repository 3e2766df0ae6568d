// The package writer: volumes and pieces that the library reads back and
// extracts (walking nodes, across volumes), the names of volume files, and a
// package written as a whole or not at all.
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "archive_fixture.h"
#include "archive/archive_block.h"
#include "archive/archive_writer.h"

namespace {

class WriterTest : public ArchiveTest {
protected:
    // Writes `contents` (entry i named FILEi.BIN) with the given options and
    // `threads` and `memoryLimit`, behind `prefix`, each entry from a file
    // or, with `fromMemory`, from memory.
    int Write(const std::string& path, const std::vector<Bytes>& contents, uint16_t method, uint32_t openFlags,
              uint32_t volumeSize, uint32_t* volumes = nullptr) {
        PackageWriterOptions options = {method,  openFlags,   volumeSize, 1600000000,
                                        nullptr, threads, memoryLimit, nullptr};
        PackageWriter* writer = CreatePackageWriter(path.c_str(), &options);
        if (writer == nullptr) return 0;
        int ok = prefix.empty() || SetPackageWriterPrefix(writer, prefix.data(), prefix.size());
        if (ok && blockSize != 0) {
            PackageBlockSettings settings = {blockSize, kBlockMinDictionary << 4, 5};
            ok = SetPackageWriterMethod(writer, METHOD_LZMA_BLOCK, &settings);
        }
        for (size_t i = 0; i < contents.size() && ok; i++) {
            std::string source = Path("source.bin");
            WriteWholeFile(source, contents[i]);
            ArchiveFile* file = OpenArchiveFile(source.c_str(), "rb");
            std::string name = "FILE" + std::to_string(i) + ".BIN";
            ArchiveEntry model;
            memset(&model, 0, sizeof model);
            model.shortName = &name[0];
            model.longName = const_cast<char*>("");
            model.modifiedTime = 1500000000;
            model.attributes = 0x20;
            ok = fromMemory ? AddPackageEntryBytes(writer, &model, contents[i].data(), contents[i].size())
                            : AddPackageEntry(writer, &model, file);
            CloseArchiveFile(file);
        }
        ok = ok && FinishPackageWriter(writer);
        if (volumes != nullptr) *volumes = PackageWriterVolumes(writer);
        ReleasePackageWriter(writer);
        return ok;
    }

    uint32_t threads = 2;
    uint32_t memoryLimit = 0;
    uint32_t blockSize = 0;  // not 0: every entry into solid blocks of this size
    bool fromMemory = false;
    Bytes prefix;

    // The names of the files in the test's folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(dir)) {
            names.push_back(item.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string g_package;

int32_t FollowVolumes(int32_t code, void* data, uint32_t) {
    if (code != ARCHIVE_NEXT_VOLUME) return 1;
    VolumeRequest* request = static_cast<VolumeRequest*>(data);
    return VolumeFileName(g_package.c_str(), request->volumeNumber, request->name, sizeof request->name);
}

// The open's ".DUV" rule and the names of further volumes; names that do
// not fit are refused with an empty result.
TEST(ArchiveNames, VolumeFileNames) {
    struct Case {
        const char* path;
        unsigned number;
        const char* file;
    };
    const Case kCases[] = {
        {"PACKAGE", 1, "PACKAGE.DUV"},      {"PACKAGE", 2, "PACKAGE_2.DUV"},
        {"PACKAGE.EXE", 1, "PACKAGE.EXE"},  {"PACKAGE.EXE", 3, "PACKAGE_3.DUV"},
        {"PACKAGE.", 1, "PACKAGE."},        {"PACKAGE.", 2, "PACKAGE_2.DUV"},
        {"dir.d/PKG", 1, "dir.d/PKG.DUV"},  {"dir.d\\a.b.c", 12, "dir.d\\a.b_12.DUV"},
        {"C:setup.exe", 0, "C:setup.exe"},
    };
    for (const Case& c : kCases) {
        char name[kMaxArchiveName + 1];
        EXPECT_EQ(VolumeFileName(c.path, c.number, name, sizeof name), 1) << c.path;
        EXPECT_STREQ(name, c.file) << c.path << " " << c.number;
    }
    char name[8] = "x";
    EXPECT_EQ(ArchiveFileName("PACKAGE", name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    char large[600];
    EXPECT_EQ(ArchiveFileName(std::string(258, 'n').c_str(), large, sizeof large), 0) << "no room for .DUV";
    EXPECT_EQ(VolumeFileName((std::string(255, 'n') + ".pkg").c_str(), 10, large, sizeof large), 0);
}

// Every combination of layout and method, one volume and many: each volume a
// complete archive numbered from 1, every piece but a volume's last whole,
// the entries intact when walked and extracted node by node across volumes.
TEST_F(WriterTest, VolumesReadBackAndExtractByNode) {
    const std::vector<Bytes> contents = {MakeContent(3000, true), Bytes(), MakeContent(9000, false, 2),
                                         MakeContent(500, true, 3)};
    struct Case {
        uint16_t method;
        uint32_t flags;
        uint32_t volumeSize;
    };
    const Case kCases[] = {{METHOD_STORED, 0, 0},     {METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 0},
                           {METHOD_STORED, 0, 700},   {METHOD_STORED, OPEN_DIRECTORY_LAYOUT, 700},
                           {METHOD_ZLIB, 0, 300},     {METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 300}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.flags << " " << c.volumeSize);
        g_package = Path("SPLIT.PKG");
        uint32_t volumes = 0;
        ASSERT_EQ(Write(g_package, contents, c.method, c.flags, c.volumeSize, &volumes), 1);
        EXPECT_EQ(volumes > 1, c.volumeSize != 0);
        for (uint32_t n = 1; n <= volumes; n++) {
            char name[kMaxArchiveName + 1];
            VolumeFileName(g_package.c_str(), n, name, sizeof name);
            if (c.volumeSize != 0) {
                EXPECT_LE(std::filesystem::file_size(name), c.volumeSize);
            }
            PackageArchive* volume = OpenArchive(name, 0x03, nullptr);
            ASSERT_NE(volume, nullptr) << name;
            EXPECT_EQ(volume->header.volumeNumber, n);
            EXPECT_EQ(volume->header.createdTime, 1600000000u);
            EXPECT_STREQ(volume->header.name, std::filesystem::path(name).filename().string().c_str());
            for (ArchiveEntry* e = FirstEntry(volume); e != nullptr; e = NextEntry(e)) {
                if (e->flags & ENTRY_CONTINUED) {
                    EXPECT_EQ(NextEntry(e), nullptr) << "only a volume's last piece goes on";
                    EXPECT_LT(n, volumes);
                }
            }
            CloseArchive(volume);
        }
        // Extract each entry by its node, from the volume where it begins, following volumes.
        for (size_t i = 0; i < contents.size(); i++) {
            std::string name = "FILE" + std::to_string(i) + ".BIN";
            for (uint32_t n = 1; n <= volumes; n++) {
                char file[kMaxArchiveName + 1];
                VolumeFileName(g_package.c_str(), n, file, sizeof file);
                PackageArchive* archive = OpenArchive(file, 0x03, FollowVolumes);
                ASSERT_NE(archive, nullptr);
                ArchiveEntry* node = FindEntry(archive, name.c_str());
                if (node != nullptr) {
                    EXPECT_EQ(ExtractEntryAt(archive, node, dir.c_str(), nullptr), 1)
                        << name << " " << GetArchiveError();
                    EXPECT_EQ(ReadWholeFile(Path(name)), contents[i]) << name;
                    n = volumes;
                }
                CloseArchive(archive);
            }
        }
        for (const std::string& file : Files()) std::filesystem::remove(Path(file));
    }
}

// A content of the same size and ArchiveCrc as `original` but other bytes:
// its first byte changed, its last four chosen to bring the CRC back (the
// CRC is affine in those 32 bits, so a basis of their columns solves it).
Bytes CrcTwin(const Bytes& original) {
    Bytes twin = original;
    twin[0] = static_cast<char>(twin[0] ^ 0x5A);
    const size_t at = twin.size() - 4;
    auto crcWith = [&](uint32_t x) {
        for (int k = 0; k < 4; k++) twin[at + k] = static_cast<char>(x >> (8 * k));
        return ArchiveCrc(twin.data(), twin.size());
    };
    const uint32_t base = crcWith(0);
    uint32_t basis[32] = {};
    uint32_t masks[32] = {};
    for (int i = 0; i < 32; i++) {
        uint32_t v = crcWith(1u << i) ^ base;
        uint32_t m = 1u << i;
        for (int b = 31; b >= 0 && v != 0; b--) {
            if (((v >> b) & 1) == 0) continue;
            if (basis[b] == 0) {
                basis[b] = v;
                masks[b] = m;
                break;
            }
            v ^= basis[b];
            m ^= masks[b];
        }
    }
    uint32_t want = ArchiveCrc(original.data(), original.size()) ^ base;
    uint32_t x = 0;
    for (int b = 31; b >= 0; b--) {
        if ((want >> b) & 1) {
            want ^= basis[b];
            x ^= masks[b];
        }
    }
    crcWith(x);
    return twin;
}

// The data positions of a one-volume package's entries, in directory order.
std::vector<uint32_t> DataPositions(const std::string& path, std::vector<uint16_t>* methods = nullptr) {
    std::vector<uint32_t> positions;
    PackageArchive* archive = OpenArchive(path.c_str(), 0x03, nullptr);
    for (ArchiveEntry* e = FirstEntry(archive); e != nullptr; e = NextEntry(e)) {
        positions.push_back(e->dataPosition);
        if (methods != nullptr) methods->push_back(e->method);
    }
    CloseArchive(archive);
    return positions;
}

// The same bytes whatever the number of threads and however much may wait in
// memory (a limit of 1 byte sends every entry through the scratch file): a
// compressible entry of two pieces, an incompressible one of two (stored), an
// empty one, and repeats. Every entry extracts intact.
TEST_F(WriterTest, SameBytesForAnyThreadCountAndMemoryLimit) {
    const Bytes large = MakeContent((1 << 20) + 70000, true, 4);
    const Bytes noise = MakeContent((1 << 20) + 10, false, 5);
    const std::vector<Bytes> contents = {large, noise, Bytes(), MakeContent(3000, true), MakeContent(3000, true),
                                         large};
    struct Case {
        uint32_t threads;
        uint32_t memoryLimit;
    };
    const Case kCases[] = {{1, 0}, {2, 0}, {7, 0}, {2, 1}};
    Bytes first;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, memory limit " << c.memoryLimit);
        threads = c.threads;
        memoryLimit = c.memoryLimit;
        ASSERT_EQ(Write(Path("T.PKG"), contents, METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 0), 1);
        Bytes bytes = ReadWholeFile(Path("T.PKG"));
        if (first.empty()) {
            first = bytes;
            std::vector<uint16_t> methods;
            DataPositions(Path("T.PKG"), &methods);
            EXPECT_EQ(methods, (std::vector<uint16_t>{METHOD_ZLIB, METHOD_STORED, METHOD_STORED, METHOD_ZLIB,
                                                      METHOD_ZLIB, METHOD_ZLIB}));
            PackageArchive* archive = OpenArchive(Path("T.PKG").c_str(), 0x03, nullptr);
            size_t i = 0;
            for (ArchiveEntry* e = FirstEntry(archive); e != nullptr; e = NextEntry(e), i++) {
                EXPECT_EQ(ExtractEntryAt(archive, e, dir.c_str(), nullptr), 1) << i << " " << GetArchiveError();
                EXPECT_EQ(ReadWholeFile(Path(e->shortName)), contents[i]) << i;
            }
            CloseArchive(archive);
        }
        EXPECT_TRUE(bytes == first) << "the package differs";
    }
}

// Entries from memory give the bytes that the same entries from files give,
// also through the scratch file (a limit of 1 byte); behind a prefix the
// package is the same bytes behind it (its offsets count from its header),
// and it opens and extracts there.
TEST_F(WriterTest, EntriesFromMemoryAndBehindAPrefix) {
    const std::vector<Bytes> contents = {MakeContent(70000, true, 6), MakeContent(5000, false, 7), Bytes(),
                                         MakeContent(70000, true, 6)};
    const Bytes image = "MZ" + MakeContent(3000, false, 8);
    for (uint32_t flags : {0u, static_cast<uint32_t>(OPEN_DIRECTORY_LAYOUT)}) {
        for (uint32_t limit : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ", memory limit " << limit);
            memoryLimit = limit;
            fromMemory = false;
            prefix.clear();
            ASSERT_EQ(Write(Path("M.PKG"), contents, METHOD_ZLIB, flags, 0), 1);
            const Bytes fromFiles = ReadWholeFile(Path("M.PKG"));
            fromMemory = true;
            ASSERT_EQ(Write(Path("M.PKG"), contents, METHOD_ZLIB, flags, 0), 1);
            EXPECT_TRUE(ReadWholeFile(Path("M.PKG")) == fromFiles) << "entries from memory differ";
            prefix = image;
            ASSERT_EQ(Write(Path("M.PKG"), contents, METHOD_ZLIB, flags, 0), 1);
            EXPECT_TRUE(ReadWholeFile(Path("M.PKG")) == image + fromFiles) << "not the package behind the image";
            PackageArchive* archive = OpenArchive(Path("M.PKG").c_str(), 0x03, nullptr);
            ASSERT_NE(archive, nullptr);
            EXPECT_EQ(archive->baseOffset, image.size());
            size_t i = 0;
            for (ArchiveEntry* e = FirstEntry(archive); e != nullptr; e = NextEntry(e), i++) {
                EXPECT_EQ(ExtractEntryAt(archive, e, dir.c_str(), nullptr), 1) << i << " " << GetArchiveError();
                EXPECT_EQ(ReadWholeFile(Path(e->shortName)), contents[i]) << i;
            }
            CloseArchive(archive);
        }
    }
    // A prefix only before the first entry.
    PackageWriterOptions options = {METHOD_STORED, 0, 0, 0, nullptr, 1, 0, nullptr};
    PackageWriter* writer = CreatePackageWriter(Path("LATE.PKG").c_str(), &options);
    ArchiveEntry model;
    memset(&model, 0, sizeof model);
    model.shortName = const_cast<char*>("A");
    model.longName = const_cast<char*>("");
    ASSERT_EQ(AddPackageEntryBytes(writer, &model, "a", 1), 1);
    EXPECT_EQ(SetPackageWriterPrefix(writer, image.data(), image.size()), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
    ReleasePackageWriter(writer);
}

// Entries of equal content share one copy of the data in the directory
// layout of one volume, and only there; a content of the same size and CRC
// but other bytes keeps its own. Every entry extracts intact either way.
TEST_F(WriterTest, EqualContentsShareTheirData) {
    const Bytes a = MakeContent(5000, true, 7);
    const Bytes b = MakeContent(4000, false, 8);
    const Bytes twin = CrcTwin(b);
    ASSERT_NE(twin, b);
    ASSERT_EQ(ArchiveCrc(twin.data(), twin.size()), ArchiveCrc(b.data(), b.size()));
    const std::vector<Bytes> contents = {a, b, a, twin, Bytes(), a, Bytes(), b};
    struct Case {
        uint16_t method;
        uint32_t flags;
        uint32_t volumeSize;
        uint32_t memoryLimit;  // 1: every entry through the scratch file
        bool shares;
    };
    const Case kCases[] = {{METHOD_STORED, OPEN_DIRECTORY_LAYOUT, 0, 0, true},
                           {METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 0, 0, true},
                           {METHOD_STORED, OPEN_DIRECTORY_LAYOUT, 0, 1, true},
                           {METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 0, 1, true},
                           {METHOD_STORED, 0, 0, 0, false},
                           {METHOD_STORED, OPEN_DIRECTORY_LAYOUT, 1 << 20, 0, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.flags << " " << c.volumeSize << " " << c.memoryLimit);
        memoryLimit = c.memoryLimit;
        g_package = Path("SHARE.PKG");
        ASSERT_EQ(Write(g_package, contents, c.method, c.flags, c.volumeSize), 1);
        std::vector<uint32_t> at = DataPositions(g_package);
        ASSERT_EQ(at.size(), contents.size());
        EXPECT_EQ(at[0] == at[2] && at[0] == at[5] && at[1] == at[7], c.shares);
        EXPECT_NE(at[3], at[1]) << "same CRC and size, other bytes";
        if (!c.shares) {
            std::set<uint32_t> distinct;
            for (size_t i = 0; i < at.size(); i++) {
                if (!contents[i].empty()) distinct.insert(at[i]);
            }
            EXPECT_EQ(distinct.size(), at.size() - 2) << "every entry with content has its own data";
        }
        PackageArchive* archive = OpenArchive(g_package.c_str(), 0x03, FollowVolumes);
        size_t i = 0;
        for (ArchiveEntry* e = FirstEntry(archive); e != nullptr; e = NextEntry(e), i++) {
            EXPECT_EQ(ExtractEntryAt(archive, e, dir.c_str(), nullptr), 1) << i << " " << GetArchiveError();
            EXPECT_EQ(ReadWholeFile(Path(e->shortName)), contents[i]) << i;
        }
        CloseArchive(archive);
    }
}

// A failure leaves the package that was there as it was, and no temporary
// file; files left by an interrupted run under the temporary names are
// skipped, never touched.
TEST_F(WriterTest, FailureKeepsTheEarlierPackage) {
    std::string path = Path("KEEP.PKG");
    ASSERT_EQ(Write(path, {MakeContent(100, true)}, METHOD_STORED, 0, 0), 1);
    const Bytes before = ReadWholeFile(path);
    WriteWholeFile(path + ".1.qsttmp", "left by an earlier run");
    // A volume size too small for any record: the second write fails.
    EXPECT_EQ(Write(path, {MakeContent(200, true)}, METHOD_STORED, 0, 40), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_VOLUME_TOO_SMALL);
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(ReadWholeFile(path + ".1.qsttmp"), "left by an earlier run");
    EXPECT_EQ(Files(), (std::vector<std::string>{"KEEP.PKG", "KEEP.PKG.1.qsttmp", "source.bin"}));
    // Success replaces it, also past the leftover.
    ASSERT_EQ(Write(path, {MakeContent(200, true)}, METHOD_STORED, 0, 0), 1);
    EXPECT_NE(ReadWholeFile(path), before);
    EXPECT_EQ(Files(), (std::vector<std::string>{"KEEP.PKG", "KEEP.PKG.1.qsttmp", "source.bin"}));
}

// The writer's refusals, each with its code.
TEST_F(WriterTest, Refusals) {
    PackageWriterOptions options = {METHOD_STORED, 0, 0, 0, nullptr, 1, 0, nullptr};
    options.method = 8;
    EXPECT_EQ(CreatePackageWriter(Path("A.PKG").c_str(), &options), nullptr);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
    options.method = METHOD_STORED;
    options.volumeSize = kMaxVolumeSize + 1u;
    EXPECT_EQ(CreatePackageWriter(Path("A.PKG").c_str(), &options), nullptr);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
    options.volumeSize = 0;
    EXPECT_EQ(CreatePackageWriter((std::string(255, 'n') + ".PKG").c_str(), &options), nullptr)
        << "no room for the temporary name";
    EXPECT_EQ(GetArchiveError(), ARCHIVE_CANNOT_OPEN);
    // A folder that does not exist: nothing can be created there.
    PackageWriter* writer = CreatePackageWriter(Path("missing/A.PKG").c_str(), &options);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(FinishPackageWriter(writer), 0);
    EXPECT_EQ(GetArchiveError(), ARCHIVE_CANNOT_OPEN);
    EXPECT_EQ(PackageWriterSystemError(writer), ENOENT);
    EXPECT_EQ(FinishPackageWriter(writer), 0) << "a failed writer takes nothing more";
    EXPECT_EQ(GetArchiveError(), ARCHIVE_INVALID_OBJECT);
    ReleasePackageWriter(writer);
    // Without entries: one empty volume.
    uint32_t volumes = 0;
    ASSERT_EQ(Write(Path("EMPTY"), {}, METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 0, &volumes), 1);
    EXPECT_EQ(volumes, 1u);
    PackageArchive* archive = OpenArchive(Path("EMPTY.DUV").c_str(), 0x03, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(FirstEntry(archive), nullptr);
    CloseArchive(archive);
}

}  // namespace

namespace {

struct Listed {
    std::string name;
    uint16_t method;
    uint32_t position;
    uint32_t storedSize;
    uint32_t offset;
    uint32_t size;
};

std::vector<Listed> ListVolume(const std::string& path) {
    std::vector<Listed> listed;
    PackageArchive* archive = OpenArchive(path.c_str(), 0x03, nullptr);
    EXPECT_NE(archive, nullptr) << path;
    if (archive == nullptr) return listed;
    for (ArchiveEntry* e = FirstEntry(archive); e != nullptr; e = NextEntry(e)) {
        listed.push_back({e->shortName, e->method, e->dataPosition, e->storedSize, e->extraWord, e->contentSize});
        EXPECT_EQ(e->method == METHOD_LZMA_BLOCK, (e->flags & ENTRY_HAS_EXTRA_WORD) != 0) << e->shortName;
    }
    CloseArchive(archive);
    return listed;
}

// Solid blocks: empty, tiny and large contents, repeats, several blocks with
// entries at a block's start, middle and end; the records in the order
// added, every entry extracting to its content, and the same bytes for any
// number of threads and with the contents waiting in a scratch file.
TEST_F(WriterTest, SolidBlocksRoundTripAlikeForAnyThreadCount) {
    const Bytes large = MakeContent(1500000, true, 11);
    const std::vector<Bytes> contents = {MakeContent(70000, true, 12), Bytes(), Bytes("x", 1), large,
                                         MakeContent(200000, false, 13), MakeContent(9000, true, 14),
                                         MakeContent(70000, true, 12), MakeContent(300, true, 15), large};
    blockSize = 256 << 10;
    Bytes first;
    struct Case {
        uint32_t threads;
        uint32_t memoryLimit;
    };
    for (const Case& c : {Case{1, 0}, Case{4, 0}, Case{2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, memory limit " << c.memoryLimit);
        threads = c.threads;
        memoryLimit = c.memoryLimit;
        ASSERT_EQ(Write(Path("S.PKG"), contents, METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 0), 1);
        for (const std::string& name : Files()) EXPECT_EQ(name.find(".qsttmp"), std::string::npos) << name;
        const Bytes bytes = ReadWholeFile(Path("S.PKG"));
        if (!first.empty()) {
            EXPECT_TRUE(bytes == first) << "the package differs";
            continue;
        }
        first = bytes;
        const std::vector<Listed> listed = ListVolume(Path("S.PKG"));
        ASSERT_EQ(listed.size(), contents.size());
        std::map<uint32_t, std::vector<const Listed*>> blocks;
        for (size_t i = 0; i < listed.size(); i++) {
            EXPECT_EQ(listed[i].name, "FILE" + std::to_string(i) + ".BIN");
            EXPECT_EQ(listed[i].method, contents[i].empty() ? METHOD_STORED : METHOD_LZMA_BLOCK) << i;
            if (listed[i].method == METHOD_LZMA_BLOCK) blocks[listed[i].position].push_back(&listed[i]);
        }
        // Repeats point at their original's bytes.
        EXPECT_EQ(listed[6].position, listed[0].position);
        EXPECT_EQ(listed[6].offset, listed[0].offset);
        EXPECT_EQ(listed[8].position, listed[3].position);
        EXPECT_GE(blocks.size(), 3u);
        bool middle = false;
        for (const auto& block : blocks) {
            std::set<uint32_t> offsets;
            for (const Listed* e : block.second) offsets.insert(e->offset);
            EXPECT_EQ(*offsets.begin(), 0u);
            middle = middle || offsets.size() >= 3;
        }
        EXPECT_TRUE(middle) << "no block of three contents";

        PackageArchive* archive = OpenArchive(Path("S.PKG").c_str(), 0x03, nullptr);
        ASSERT_NE(archive, nullptr);
        size_t i = 0;
        for (ArchiveEntry* e = FirstEntry(archive); e != nullptr; e = NextEntry(e), i++) {
            EXPECT_EQ(ExtractEntryAt(archive, e, dir.c_str(), nullptr), 1) << i << " " << GetArchiveError();
            EXPECT_TRUE(ReadWholeFile(Path(e->shortName)) == contents[i]) << i;
        }
        CloseArchive(archive);
    }
}

struct BlockReports {
    std::vector<ProgressRecord> records;
    bool cancel = false;
};

// The reports of the blocks' encoding: over all five contents.
int32_t OnBlockReport(const ProgressRecord* record, void* context) {
    BlockReports* reports = static_cast<BlockReports*>(context);
    if (record->total != 450000) return 1;
    reports->records.push_back(*record);
    return reports->cancel ? ARCHIVE_CANCEL : 1;
}

// The encoding of the blocks reports its progress and can be cancelled;
// a cancelled package leaves nothing behind.
TEST_F(WriterTest, SolidBlocksReportAndCancel) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "reported");
        BlockReports reports;
        reports.cancel = cancel;
        PackageWriterOptions options = {METHOD_LZMA_BLOCK, OPEN_DIRECTORY_LAYOUT, 0, 1, OnBlockReport, 1, 0, &reports};
        PackageWriter* writer = CreatePackageWriter(Path("C.PKG").c_str(), &options);
        ASSERT_NE(writer, nullptr);
        PackageBlockSettings settings = {100000, kBlockMinDictionary, 1};
        ASSERT_EQ(SetPackageWriterMethod(writer, METHOD_LZMA_BLOCK, &settings), 1);
        for (int i = 0; i < 5; i++) {
            std::string name = "F" + std::to_string(i) + ".TXT";
            ArchiveEntry model;
            memset(&model, 0, sizeof model);
            model.shortName = &name[0];
            model.longName = const_cast<char*>("");
            const Bytes content = MakeContent(90000, true, 40 + i);
            ASSERT_EQ(AddPackageEntryBytes(writer, &model, content.data(), content.size()), 1);
        }
        EXPECT_EQ(FinishPackageWriter(writer), cancel ? 0 : 1);
        ReleasePackageWriter(writer);
        if (cancel) {
            EXPECT_EQ(GetArchiveError(), static_cast<uint32_t>(ARCHIVE_ABORTED));
            EXPECT_EQ(reports.records.size(), 1u);
            EXPECT_TRUE(Files().empty()) << Files().front();
            continue;
        }
        ASSERT_FALSE(reports.records.empty());
        EXPECT_EQ(reports.records.back().done, 450000u);
        EXPECT_EQ(reports.records.back().total, 450000u);
        EXPECT_EQ(reports.records.back().finished, 1);
        std::filesystem::remove(Path("C.PKG"));
    }
}

// Volumes: every block lies within one volume (a block that the rest of a
// volume cannot hold starts the next; one that no volume holds is cut at a
// content; a content larger than a volume goes on in pieces as zlib), and
// every entry extracts, following the volumes.
TEST_F(WriterTest, SolidBlocksNeverSpanVolumes) {
    std::vector<Bytes> contents;
    for (uint32_t i = 0; i < 8; i++) contents.push_back(MakeContent(60000, false, 20 + i));
    contents.push_back(MakeContent(400000, false, 30));
    blockSize = 300000;
    memoryLimit = 1;  // the contents wait in the scratch file
    g_package = Path("V.PKG");
    uint32_t volumes = 0;
    ASSERT_EQ(Write(g_package, contents, METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 150000, &volumes), 1);
    EXPECT_GT(volumes, 4u);
    size_t blockEntries = 0;
    for (uint32_t n = 1; n <= volumes; n++) {
        char name[kMaxArchiveName + 1];
        VolumeFileName(g_package.c_str(), n, name, sizeof name);
        const uint64_t size = std::filesystem::file_size(name);
        EXPECT_LE(size, 150000u);
        for (const Listed& e : ListVolume(name)) {
            if (e.method != METHOD_LZMA_BLOCK) continue;
            blockEntries++;
            EXPECT_LE(uint64_t{e.position} + e.storedSize, size) << e.name;
        }
    }
    EXPECT_EQ(blockEntries, 8u) << "the large content is no block entry";
    // Each entry from the volume where it begins.
    std::set<std::string> done;
    for (uint32_t n = 1; n <= volumes; n++) {
        char name[kMaxArchiveName + 1];
        VolumeFileName(g_package.c_str(), n, name, sizeof name);
        for (const Listed& e : ListVolume(name)) {
            if (!done.insert(e.name).second) continue;
            PackageArchive* archive = OpenArchive(name, 0x03, FollowVolumes);
            ASSERT_NE(archive, nullptr);
            EXPECT_EQ(ExtractEntry(archive, e.name.c_str(), dir.c_str(), nullptr), 1)
                << e.name << " " << GetArchiveError();
            CloseArchive(archive);
        }
    }
    ASSERT_EQ(done.size(), contents.size());
    for (size_t i = 0; i < contents.size(); i++) {
        const std::string entry = "FILE" + std::to_string(i) + ".BIN";
        EXPECT_TRUE(ReadWholeFile(Path(entry)) == contents[i]) << entry;
    }
}

}  // namespace

// The package writer: volumes and pieces that the library reads back and
// extracts (walking nodes, across volumes), the names of volume files, and a
// package written as a whole or not at all.
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "archive_fixture.h"
#include "archive/archive_writer.h"

namespace {

class WriterTest : public ArchiveTest {
protected:
    // Writes `contents` (entry i named FILEi.BIN) with the given options and
    // `threads` and `memoryLimit`.
    int Write(const std::string& path, const std::vector<Bytes>& contents, uint16_t method, uint32_t openFlags,
              uint32_t volumeSize, uint32_t* volumes = nullptr) {
        PackageWriterOptions options = {method, openFlags, volumeSize, 1600000000, nullptr, threads, memoryLimit};
        PackageWriter* writer = CreatePackageWriter(path.c_str(), &options);
        if (writer == nullptr) return 0;
        int ok = 1;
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
            ok = AddPackageEntry(writer, &model, file);
            CloseArchiveFile(file);
        }
        ok = ok && FinishPackageWriter(writer);
        if (volumes != nullptr) *volumes = PackageWriterVolumes(writer);
        ReleasePackageWriter(writer);
        return ok;
    }

    uint32_t threads = 2;
    uint32_t memoryLimit = 0;

    // The names of the files in the test's folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(dir)) names.push_back(item.path().filename().string());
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
                    EXPECT_EQ(ExtractEntryAt(archive, node, dir.c_str(), nullptr), 1) << name << " " << GetArchiveError();
                    EXPECT_EQ(ReadWholeFile(Path(name)), contents[i]) << name;
                    n = volumes;
                }
                CloseArchive(archive);
            }
        }
        for (const std::string& file : Files()) std::filesystem::remove(Path(file));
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
    PackageWriterOptions options = {METHOD_STORED, 0, 0, 0, nullptr, 1, 0};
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

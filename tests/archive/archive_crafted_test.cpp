// Packages made to mislead a reader, through the library's extraction: the
// library's own build and, in a second program, the lean copy of the
// decoders and the extraction that the bootstrap carries (built without
// exceptions). Each gives its code, creates nothing beside the package and
// ends quickly.
#include <chrono>
#include <filesystem>

#include "archive_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string firstVolume;

// Names each next volume as the packaging tool does, whether it exists or not.
int32_t NamedVolumes(int32_t code, void* data, uint32_t) {
    if (code != ARCHIVE_NEXT_VOLUME) return 1;
    VolumeRequest* request = static_cast<VolumeRequest*>(data);
    return VolumeFileName(firstVolume.c_str(), request->volumeNumber, request->name, sizeof request->name);
}

class CraftedTest : public ArchiveTest {};

#ifdef QST_LEAN_EXTRACTION
TEST_F(CraftedTest, LeanExtractionGivesEachItsCode) {
#else
TEST_F(CraftedTest, ExtractionGivesEachItsCode) {
#endif
    for (const CraftedPackage& c : WriteCraftedPackages(Path("packages"))) {
        SCOPED_TRACE(c.what);
        const std::string beside = fs::path(c.path).parent_path().string();
        const std::vector<std::string> before = FilesBelow(beside);
        const auto start = std::chrono::steady_clock::now();
        firstVolume = c.path;
        PackageArchive* archive = OpenArchive(c.path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, NamedVolumes);
        ASSERT_NE(archive, nullptr);
        fs::create_directories(Path("out"));
        EXPECT_EQ(ExtractEntry(archive, c.entryName.c_str(), Path("out").c_str(), nullptr), c.error == 0 ? 1 : 0);
        EXPECT_EQ(GetArchiveError(), c.error);
        EXPECT_EQ(CloseArchive(archive), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(FilesBelow(beside), before);
        // Nothing past the declared size reaches the disk.
        EXPECT_LE(fs::file_size(Path("out/" + c.entryName)), 1u << 20);
        fs::remove_all(Path("out"));
    }
}

}  // namespace

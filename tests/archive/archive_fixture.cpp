// Scratch directories, whole-file helpers and the package writer of the
// archive tests (records through the library's own writers).
#include "archive_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <zlib.h>

namespace fs = std::filesystem;

Bytes ReadWholeFile(const std::string& path) {
    Bytes bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

bool FileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto& item : fs::recursive_directory_iterator(dir, error)) {
        names.push_back(item.path().lexically_relative(dir).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Bytes Compress(const Bytes& content) {
    uLongf length = compressBound(static_cast<uLong>(content.size()));
    Bytes out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(content.data()),
              static_cast<uLong>(content.size()), Z_BEST_COMPRESSION);
    out.resize(length);
    return out;
}

Bytes MakeContent(size_t size, bool compressible, uint32_t seed) {
    static const char* kWords[] = {"setup ", "file ", "install ", "language ", "\r\n", "version 1.2 "};
    Bytes bytes;
    bytes.reserve(size);
    uint32_t x = seed * 2654435761u + 1;
    while (bytes.size() < size) {
        x = x * 1103515245u + 12345u;
        if (compressible) {
            bytes += kWords[(x >> 16) % 6];
        } else {
            bytes += static_cast<char>(x >> 24);
        }
    }
    bytes.resize(size);
    return bytes;
}

void ArchiveTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A number of its own: other runs of the same tests (other build trees,
    // other people's) may use the temporary folder at the same time.
    std::random_device random;
    std::string name = std::string("qst-archive-") + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(random() % 100000);
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    fs::path path = fs::temp_directory_path() / name;
    std::error_code error;
    fs::remove_all(path, error);
    fs::create_directories(path);
    dir = path.string();
}

void ArchiveTest::TearDown() {
    std::error_code error;
    // Read-only files (extracted with their attribute) must become writable
    // before Windows lets them go.
    for (auto& item : fs::recursive_directory_iterator(dir, error)) {
        fs::permissions(item.path(), fs::perms::owner_write, fs::perm_options::add, error);
    }
    fs::remove_all(dir, error);
}

std::string ArchiveTest::Path(const std::string& name) const {
    return (fs::path(dir) / name).string();
}

namespace {

ArchiveEntry MakeNode(const Piece& piece) {
    const TestEntry& e = *piece.entry;
    ArchiveEntry node;
    memset(&node, 0, sizeof node);
    node.recordCode = ENTRY_RECORD_CODE;
    node.stampA = STAMP_A;
    node.stampB = STAMP_B;
    node.stampC = STAMP_C;
    node.flags = static_cast<uint16_t>(e.flags | (piece.continued ? ENTRY_CONTINUED : 0));
    node.method = e.method;
    node.stampE = STAMP_E;
    node.modifiedTime = e.modifiedTime;
    node.storedSize = static_cast<uint32_t>(piece.stored.size());
    node.contentSize = static_cast<uint32_t>(e.content.size());
    node.dataCrc = e.dataCrcOverride != 0 ? e.dataCrcOverride : ArchiveCrc(e.content.data(), e.content.size());
    node.attributes = e.attributes;
    node.extraWord = e.extraWord;
    node.shortName = const_cast<char*>(e.shortName.c_str());
    node.longName = const_cast<char*>(e.longName.c_str());
    return node;
}

}  // namespace

Bytes WriteVolume(const std::string& path, const std::vector<Piece>& pieces, bool directoryLayout,
                  uint16_t volumeNumber, const Bytes& prefix) {
    PackageArchive archive;
    memset(&archive, 0, sizeof archive);
    archive.tag = PACKAGE_ARCHIVE_TAG;
    archive.file = OpenArchiveFile(path.c_str(), "w+b");
    EXPECT_NE(archive.file, nullptr) << path;
    if (archive.file == nullptr) return Bytes();
    WriteItems(prefix.data(), 1, prefix.size(), archive.file);
    CreateArchiveHeader(&archive, path.c_str(), directoryLayout ? OPEN_DIRECTORY_LAYOUT : 0,
                        static_cast<uint32_t>(prefix.size()), volumeNumber);
    std::vector<ArchiveEntry> nodes;
    for (const Piece& piece : pieces) nodes.push_back(MakeNode(piece));
    if (directoryLayout) {
        for (size_t i = 0; i < pieces.size(); i++) {
            nodes[i].dataPosition = static_cast<uint32_t>(TellArchiveFile(archive.file));
            WriteItems(pieces[i].stored.data(), 1, pieces[i].stored.size(), archive.file);
        }
        archive.header.directoryOffset = static_cast<uint32_t>(TellArchiveFile(archive.file)) - archive.baseOffset;
        for (ArchiveEntry& node : nodes) EXPECT_EQ(WriteEntryRecord(&node, &archive), 1);
    } else {
        for (size_t i = 0; i < pieces.size(); i++) {
            EXPECT_EQ(WriteEntryRecord(&nodes[i], &archive), 1);
            WriteItems(pieces[i].stored.data(), 1, pieces[i].stored.size(), archive.file);
        }
    }
    ArchiveEntry end;
    memset(&end, 0, sizeof end);
    WriteEntryRecord(&end, &archive);
    if (directoryLayout) RewriteArchiveHeader(&archive);
    CloseArchiveFile(archive.file);
    return ReadWholeFile(path);
}

Bytes WritePackage(const std::string& path, const std::vector<TestEntry>& entries, bool directoryLayout,
                   const Bytes& prefix) {
    std::vector<Piece> pieces;
    for (const TestEntry& e : entries) pieces.push_back({&e, e.Stored(), false});
    return WriteVolume(path, pieces, directoryLayout, 1, prefix);
}

std::vector<Piece> SplitEntry(const TestEntry& entry, const std::vector<size_t>& lengths) {
    Bytes stored = entry.Stored();
    std::vector<Piece> pieces;
    size_t at = 0;
    for (size_t i = 0; i < lengths.size(); i++) {
        bool last = i + 1 == lengths.size();
        size_t n = last ? stored.size() - at : lengths[i];
        pieces.push_back({&entry, stored.substr(at, n), !last});
        at += n;
    }
    return pieces;
}

// Scratch directories, whole-file helpers and the package writer of the
// archive tests (records through the library's own writers).
#include "archive_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <zlib.h>

#include "archive/archive_block.h"
#include "archive/archive_writer.h"

namespace fs = std::filesystem;

// Reads the file in 64 KiB chunks until fread returns 0. A file that cannot be opened yields an
// empty result, so a caller cannot tell a missing file from an empty one.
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

// Creates or truncates the file. A failed ASSERT here returns only from this helper, so the
// calling test keeps running, with the failure recorded.
void WriteWholeFile(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

// The error_code overload makes an inaccessible path report false instead of throwing.
bool FileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Lists directories as well as files, relative to dir and with forward slashes, sorted so that
// comparisons do not depend on iteration order. A missing or unreadable dir gives an empty list,
// because the error_code constructor leaves the iterator at its end.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto& item : fs::recursive_directory_iterator(dir, error)) {
        names.push_back(item.path().lexically_relative(dir).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The buffer starts at compressBound, the largest size compress2 can produce, and is then cut to
// the length compress2 wrote back through length.
Bytes Compress(const Bytes& content) {
    uLongf length = compressBound(static_cast<uLong>(content.size()));
    Bytes out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(content.data()),
              static_cast<uLong>(content.size()), Z_BEST_COMPRESSION);
    out.resize(length);
    return out;
}

// Deterministic for a given seed: a linear congruential state drives either a choice among six
// words (compressible) or one raw byte per step. Seed 0 still starts from x = 1, so the first step
// gives 1103527590. The last word may overshoot size, which the final resize trims.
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
    // The suite and test names keep concurrent tests apart; parameterized names can contain '/',
    // which is replaced so the name stays a single path component.
    std::string name = std::string("qst-archive-") + info->test_suite_name() + "-" + info->name() + "-" +
                       std::to_string(random() % 100000);
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    fs::path path = fs::temp_directory_path() / name;
    std::error_code error;
    // Clears a leftover directory with the same random number so no stale files leak into this
    // test. create_directories has no error_code here, so a failure throws.
    fs::remove_all(path, error);
    fs::create_directories(path);
    dir = path.string();
}

// Errors are collected and ignored, so teardown never fails a test.
void ArchiveTest::TearDown() {
    std::error_code error;
    // Read-only files (extracted with their attribute) must become writable
    // before Windows lets them go.
    for (auto& item : fs::recursive_directory_iterator(dir, error)) {
        fs::permissions(item.path(), fs::perms::owner_write, fs::perm_options::add, error);
    }
    fs::remove_all(dir, error);
}

// name may contain subdirectories; the result is not checked for existence.
std::string ArchiveTest::Path(const std::string& name) const {
    return (fs::path(dir) / name).string();
}

namespace {

// The record is zeroed first so that every field not set below is 0. The name pointers point into
// the TestEntry strings, so the node is only usable while that entry lives.
ArchiveEntry MakeNode(const Piece& piece) {
    const TestEntry& e = *piece.entry;
    ArchiveEntry node;
    memset(&node, 0, sizeof node);
    node.recordCode = ENTRY_RECORD_CODE;
    node.stampA = STAMP_A;
    node.stampB = STAMP_B;
    node.stampC = STAMP_C;
    // Every piece but the last of a split entry carries ENTRY_CONTINUED on top of the entry's own
    // flags.
    node.flags = static_cast<uint16_t>(e.flags | (piece.continued ? ENTRY_CONTINUED : 0));
    node.method = e.method;
    node.stampE = STAMP_E;
    node.modifiedTime = e.modifiedTime;
    node.storedSize = static_cast<uint32_t>(piece.stored.size());
    // A negative declaredSize means the real content size. Otherwise the declared value is written
    // as is, for example 0xFFFFFFFF over empty content.
    node.contentSize = static_cast<uint32_t>(e.declaredSize >= 0 ? e.declaredSize : e.content.size());
    // The CRC covers the whole content, not this piece, so every piece of a split entry carries
    // the same CRC. A nonzero override replaces it.
    node.dataCrc = e.dataCrcOverride != 0 ? e.dataCrcOverride : ArchiveCrc(e.content.data(), e.content.size());
    node.attributes = e.attributes;
    node.extraWord = e.extraWord;
    node.shortName = const_cast<char*>(e.shortName.c_str());
    node.longName = const_cast<char*>(e.longName.c_str());
    return node;
}

}  // namespace

// The prefix bytes go first, and their size is handed to the header. In directory layout, all data
// is written, then every record, then the end record, and the header is rewritten once
// directoryOffset is known. Otherwise each record is followed directly by its data. Returns the
// finished file's bytes.
Bytes WriteVolume(const std::string& path, const std::vector<Piece>& pieces, bool directoryLayout,
                  uint16_t volumeNumber, const Bytes& prefix) {
    PackageArchive archive;
    memset(&archive, 0, sizeof archive);
    archive.tag = PACKAGE_ARCHIVE_TAG;
    archive.file = OpenArchiveFile(path.c_str(), "w+b");
    EXPECT_NE(archive.file, nullptr) << path;
    // EXPECT_NE has already recorded the failure; an empty result lets the caller carry on.
    if (archive.file == nullptr) return Bytes();
    WriteItems(prefix.data(), 1, prefix.size(), archive.file);
    CreateArchiveHeader(&archive, path.c_str(), directoryLayout ? OPEN_DIRECTORY_LAYOUT : 0,
                        static_cast<uint32_t>(prefix.size()), volumeNumber);
    std::vector<ArchiveEntry> nodes;
    for (const Piece& piece : pieces) nodes.push_back(MakeNode(piece));
    if (directoryLayout) {
        for (size_t i = 0; i < pieces.size(); i++) {
            // A sharing piece writes no bytes and reuses the previous record's position. A run of
            // sharing pieces therefore all point at the first one's data.
            if (i > 0 && pieces[i].sharesPrevious) {
                nodes[i].dataPosition = nodes[i - 1].dataPosition;
                continue;
            }
            nodes[i].dataPosition = static_cast<uint32_t>(TellArchiveFile(archive.file));
            WriteItems(pieces[i].stored.data(), 1, pieces[i].stored.size(), archive.file);
        }
        // The offset is measured from baseOffset, not from the start of the file, so the prefix is
        // not counted.
        archive.header.directoryOffset = static_cast<uint32_t>(TellArchiveFile(archive.file)) - archive.baseOffset;
        for (ArchiveEntry& node : nodes) EXPECT_EQ(WriteEntryRecord(&node, &archive), 1);
    } else {
        for (size_t i = 0; i < pieces.size(); i++) {
            EXPECT_EQ(WriteEntryRecord(&nodes[i], &archive), 1);
            WriteItems(pieces[i].stored.data(), 1, pieces[i].stored.size(), archive.file);
        }
    }
    // An all-zero record ends the record list.
    ArchiveEntry end;
    memset(&end, 0, sizeof end);
    WriteEntryRecord(&end, &archive);
    // Only the directory layout sets directoryOffset after the header was first written, so only
    // it needs the rewrite.
    if (directoryLayout) RewriteArchiveHeader(&archive);
    CloseArchiveFile(archive.file);
    return ReadWholeFile(path);
}

Bytes WritePackage(const std::string& path, const std::vector<TestEntry>& entries, bool directoryLayout,
                   const Bytes& prefix) {
    std::vector<Piece> pieces;
    // Each piece holds a pointer into entries, which outlives the call to WriteVolume.
    for (const TestEntry& e : entries) pieces.push_back({&e, e.Stored(), false});
    return WriteVolume(path, pieces, directoryLayout, 1, prefix);
}

// Two entries whose long names carry single bytes above 0x7F, while the short names stay ASCII.
std::vector<TestEntry> AccentedEntries() {
    std::vector<TestEntry> entries(2);
    entries[0].shortName = "C:\\APP\\CAFE~1.TXT";
    entries[0].longName = "C:\\App\\Caf\xe9.txt";
    entries[0].content = "cafe";
    entries[1].shortName = "C:\\APP\\NANDU~1\\X.DAT";
    entries[1].longName = "C:\\App\\\xd1" "and\xfa tools\\x.dat";
    entries[1].content = "x";
    return entries;
}

#ifndef QST_LEAN_EXTRACTION
// Only the names, time and attributes are passed on; method, flags and extraWord of the TestEntry
// are ignored, and the writer chooses them. A failed ASSERT stops adding the remaining entries.
void AddTestEntries(PackageWriter* writer, const std::vector<TestEntry>& entries) {
    for (const TestEntry& entry : entries) {
        ArchiveEntry model;
        memset(&model, 0, sizeof model);
        model.shortName = const_cast<char*>(entry.shortName.c_str());
        model.longName = const_cast<char*>(entry.longName.c_str());
        model.modifiedTime = entry.modifiedTime;
        model.attributes = entry.attributes;
        ASSERT_EQ(AddPackageEntryBytes(writer, &model, entry.content.data(), entry.content.size()), 1);
    }
}

// Calls run in the order the writer needs: create, set the block method with blockSize, add the
// entries, finish, release.
void WriteSolidPackage(const std::string& path, const std::vector<TestEntry>& entries, uint32_t blockSize) {
    PackageWriterOptions options = {METHOD_LZMA_BLOCK, OPEN_DIRECTORY_LAYOUT, 0, 1600000000, nullptr, 2, 0, nullptr};
    PackageWriter* writer = CreatePackageWriter(path.c_str(), &options);
    ASSERT_NE(writer, nullptr);
    PackageBlockSettings blocks = {blockSize, 1u << 16, 5};
    ASSERT_EQ(SetPackageWriterMethod(writer, METHOD_LZMA_BLOCK, &blocks), 1);
    AddTestEntries(writer, entries);
    ASSERT_EQ(FinishPackageWriter(writer), 1);
    ReleasePackageWriter(writer);
}
#endif

// Each length sizes one piece, except the last, whose value is ignored and which takes the rest.
// For example, {400, 0} over 1000 stored bytes gives 400 and 600. {0, 0} gives an empty continued
// piece followed by everything. Lengths before the last must not pass the stored size, or substr
// throws.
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

// Unlike Listing, directories are left out.
std::vector<std::string> FilesBelow(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto& item : fs::recursive_directory_iterator(dir, error)) {
        if (item.is_regular_file()) files.push_back(item.path().lexically_relative(dir).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<CraftedPackage> WriteCraftedPackages(const std::string& dir) {
    // A declared value of -1 writes the real content size; names go under kCraftedRoot.
    auto entry = [](const char* name, Bytes content, uint16_t method, int64_t declared) {
        TestEntry e;
        e.shortName = std::string(kCraftedRoot) + "\\" + name;
        e.content = std::move(content);
        e.method = method;
        e.declaredSize = declared;
        return e;
    };
    // Each case gets its own folder with its first volume named setup.exe.
    auto folder = [&](const std::string& name) {
        fs::create_directories(fs::path(dir) / name);
        return (fs::path(dir) / name / "setup.exe").string();
    };
    auto sibling = [](const std::string& first, const char* name) {
        return (fs::path(first).parent_path() / name).string();
    };
    const Bytes image("MZ crafted image", 16);
    const Bytes content = MakeContent(1000, false, 5);
    std::vector<CraftedPackage> crafted;

    // Short: the record holds 400 of its 1000 bytes and says nothing
    // follows; the volume beside it claims to be the first again.
    std::string path = folder("short");
    TestEntry shortEntry = entry("SHORT.BIN", content, METHOD_STORED, -1);
    WriteVolume(path, {{&shortEntry, content.substr(0, 400), false}}, true, 1, image);
    // The second volume carries number 1 again, not 2.
    WriteVolume(sibling(path, "setup_2.DUV"), {{&shortEntry, content.substr(400), false}}, true, 1);
    crafted.push_back({"stored, shorter than its size", path, "SHORT.BIN", ARCHIVE_CONTENT_CRC});

    path = folder("long");
    // The record declares 10 bytes and their CRC, but 1000 bytes are stored after it.
    TestEntry longEntry = entry("LONG.BIN", content.substr(0, 10), METHOD_STORED, -1);
    WriteVolume(path, {{&longEntry, content, false}}, true, 1, image);
    crafted.push_back({"stored, longer than its size", path, "LONG.BIN", ARCHIVE_CONTENT_CRC});

    path = folder("claims4g");
    TestEntry nothing = entry("HUGE.BIN", Bytes(), METHOD_ZLIB, 0xFFFFFFFF);
    WritePackage(path, {nothing}, true, image);
    crafted.push_back({"4 GiB claimed, nothing held", path, "HUGE.BIN", ARCHIVE_CONTENT_CRC});

    path = folder("bomb");
    // 64 MiB of zeros compress to a small stream, while the record declares only 10 bytes.
    TestEntry bomb = entry("BOMB.BIN", Bytes(64 << 20, '\0'), METHOD_ZLIB, 10);
    WritePackage(path, {bomb}, true, image);
    crafted.push_back({"zero run inflating past its size", path, "BOMB.BIN", ARCHIVE_CONTENT_CRC});

    path = folder("wrongnumber");
    TestEntry split = entry("SPLIT.BIN", content, METHOD_STORED, -1);
    // This gives pieces of 400 and 600 bytes; the second volume is numbered 3 instead of 2.
    std::vector<Piece> pieces = SplitEntry(split, {400, 0});
    WriteVolume(path, {pieces[0]}, true, 1, image);
    WriteVolume(sibling(path, "setup_2.DUV"), {pieces[1]}, true, 3);
    crafted.push_back({"next volume with the wrong number", path, "SPLIT.BIN", ARCHIVE_NO_ENTRY});

    path = folder("missing");
    WriteVolume(path, {pieces[0]}, true, 1, image);
    // The SDK does not ask the library to open a volume file that is not
    // there: the entry is cut short for it.
    crafted.push_back({"missing volume", path, "SPLIT.BIN", ARCHIVE_NO_ENTRY, kSdkDamagedData});

    // Volume 65535 continued: the next number would wrap round to 0, whose
    // file is the first volume again.
    path = folder("cycle");
    // The only piece written is empty and marked continued.
    std::vector<Piece> endless = SplitEntry(split, {0, 0});
    WriteVolume(path, {endless[0]}, true, 0xFFFF, image);
    crafted.push_back({"volume number wrapping into a cycle", path, "SPLIT.BIN", ARCHIVE_NO_ENTRY});

    // Numbered 0, so that volume 1 comes next: every reader takes the first
    // file for it, which has the wrong number (setup_1.DUV is no volume's
    // name).
    path = folder("zero");
    WriteVolume(path, {pieces[0]}, true, 0, image);
    WriteVolume(sibling(path, "setup_1.DUV"), {pieces[1]}, true, 1);
    crafted.push_back({"first volume numbered 0", path, "SPLIT.BIN", ARCHIVE_NO_ENTRY});

    // 32 records, one block of data: sound, and decoded once where a
    // reader can tell.
    path = folder("shared");
    const Bytes shared = MakeContent(1 << 20, true, 6);
    std::vector<TestEntry> sharing;
    for (int i = 0; i < 32; i++) {
        sharing.push_back(entry(("SHARED" + std::to_string(i) + ".BIN").c_str(), shared, METHOD_ZLIB, -1));
    }
    const Bytes block = sharing[0].Stored();
    std::vector<Piece> records;
    // Every record after the first shares the first one's stored bytes; 32 is the count of records
    // expected intact.
    for (size_t i = 0; i < sharing.size(); i++) records.push_back({&sharing[i], block, false, i > 0});
    WriteVolume(path, records, true, 1, image);
    crafted.push_back({"32 records sharing one block", path, "SHARED31.BIN", ARCHIVE_OK, -1, 32});

    // A solid block of three entries, sound and damaged in several ways;
    // the last entry is extracted. The lean reader refuses the method before
    // it reads anything.
    const Bytes parts[3] = {MakeContent(3000, false, 7), MakeContent(3000, false, 8), MakeContent(3000, false, 9)};
#ifdef QST_LEAN_EXTRACTION
    const Bytes solid(9009, 'x');
#else
    const BlockContent contents[3] = {{parts[0].data(), parts[0].size()}, {parts[1].data(), parts[1].size()},
                                      {parts[2].data(), parts[2].size()}};
    const BlockSettings settings = {kBlockMinDictionary, 5};
    std::vector<uint8_t> encoded;
    // The three parts are encoded into one stream; the encoder is expected to return 0.
    EXPECT_EQ(EncodeBlock(contents, 3, &settings, &encoded, nullptr), 0u);
    const Bytes solid(encoded.begin(), encoded.end());
#endif
    // Writes BLOCK0 to BLOCK2 as three records over the same stored block. In the lean build, the
    // expected error becomes ARCHIVE_BAD_METHOD with nothing intact.
    auto blockCase = [&](const char* what, const char* name, const Bytes& stored, uint32_t lastOffset,
                         uint32_t error, size_t intact) {
        path = folder(name);
        std::vector<TestEntry> members;
        for (int i = 0; i < 3; i++) {
            members.push_back(entry(("BLOCK" + std::to_string(i) + ".BIN").c_str(), parts[i], METHOD_LZMA_BLOCK, -1));
            members.back().flags = ENTRY_HAS_EXTRA_WORD;
            // The extra word is each entry's offset in the block: 0, then 3000, then lastOffset.
            // With 8000, the third entry's 3000 bytes would end at 11000, past the block's 9000.
            members.back().extraWord = i < 2 ? 3000u * i : lastOffset;
        }
        WriteVolume(path, {{&members[0], stored, false}, {&members[1], stored, false, true},
                           {&members[2], stored, false, true}},
                    true, 1, image);
#ifdef QST_LEAN_EXTRACTION
        error = ARCHIVE_BAD_METHOD;
        intact = 0;
#endif
        crafted.push_back({what, path, "BLOCK2.BIN", error, -1, intact});
    };
    blockCase("solid block, sound", "block", solid, 6000, ARCHIVE_OK, 3);
    Bytes changed = solid;
    // The first 9 bytes are left alone; one byte halfway through the rest is flipped.
    changed[9 + (changed.size() - 9) / 2] ^= 0x55;
    blockCase("solid block, a byte of its stream changed", "blockbyte", changed, 6000, ARCHIVE_CONTENT_CRC, 1);
    Bytes properties = solid;
    // Only the first byte changes; nothing is expected intact.
    properties[0] = static_cast<char>(0xFF);
    blockCase("solid block, properties outside the format", "blockprops", properties, 6000, ARCHIVE_RECORD_CRC, 0);
    blockCase("solid block, its stream cut in half", "blockcut", solid.substr(0, solid.size() / 2), 6000,
              ARCHIVE_CONTENT_CRC, 1);
    blockCase("solid block, an entry past the block's end", "blockpast", solid, 8000, ARCHIVE_RECORD_CRC, 2);
    return crafted;
}

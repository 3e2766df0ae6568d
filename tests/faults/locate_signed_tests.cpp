// A signed installer's package is found behind the image, before the
// certificate table that signing appends, however large the signature; files
// without a signature are located as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_file.h"
#include "archive/archive_locate_pe.h"

namespace {

void PutLittle(std::vector<unsigned char>* bytes, size_t at, uint32_t value, size_t width) {
    if (bytes->size() < at + width) bytes->resize(at + width);
    for (size_t i = 0; i < width; i++) (*bytes)[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The headers of a PE image as far as the data directories: "MZ", e_lfanew
// at 0x3C, "PE\0\0", a file header, an optional header of the given magic
// with 16 data directories, padded to `size` bytes.
std::vector<unsigned char> ImageHeaders(uint16_t magic, size_t size) {
    std::vector<unsigned char> bytes(size, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    const uint32_t pe = 0x80;
    PutLittle(&bytes, 0x3C, pe, 4);
    memcpy(&bytes[pe], "PE\0\0", 4);
    PutLittle(&bytes, pe + 4, 0x14C, 2);
    uint32_t optional = pe + 24;
    PutLittle(&bytes, optional, magic, 2);
    uint32_t count = optional + (magic == 0x20B ? 108 : 92);
    PutLittle(&bytes, count, 16, 4);
    return bytes;
}

// Sets data directory 4 (the certificate table) of an image made above.
void SetCertificateTable(std::vector<unsigned char>* bytes, uint32_t start, uint32_t size) {
    uint32_t optional = 0x80 + 24;
    uint16_t magic = static_cast<uint16_t>((*bytes)[optional] | (*bytes)[optional + 1] << 8);
    uint32_t directory = optional + (magic == 0x20B ? 112 : 96) + 8 * 4;
    PutLittle(bytes, directory, start, 4);
    PutLittle(bytes, directory + 4, size, 4);
}

class LocateSigned : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::string("locate_signed_") + info->name() + ".exe";
        remove(path.c_str());
    }
    void TearDown() override { remove(path.c_str()); }

    void Write(const std::vector<unsigned char>& bytes) {
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), file));
        fclose(file);
    }

    std::vector<unsigned char> Read() {
        std::vector<unsigned char> bytes;
        FILE* file = fopen(path.c_str(), "rb");
        if (file == nullptr) return bytes;
        int c;
        while ((c = fgetc(file)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
        fclose(file);
        return bytes;
    }

    long Find(long size) {
        ArchiveFile* file = OpenArchiveFile(path.c_str(), "rb");
        EXPECT_NE(nullptr, file);
        long start = FindCertificateTable(file, size);
        CloseArchiveFile(file);
        return start;
    }

    // An image of `imageSize` bytes with an empty package appended by the
    // library itself (open flag 0x08 on an image without a package).
    std::vector<unsigned char> ImageWithPackage(size_t imageSize) {
        Write(ImageHeaders(0x10B, imageSize));
        PackageArchive* archive = OpenArchive(path.c_str(), OPEN_APPEND, nullptr);
        EXPECT_NE(nullptr, archive);
        CloseArchive(archive);
        return Read();
    }
};

// Which files have a certificate table, and where it begins.
TEST_F(LocateSigned, CertificateTableFromTheHeaders) {
    struct Case {
        const char* what;
        uint16_t magic;
        uint32_t start, size;  // data directory 4
        size_t fileSize;
        long expected;
    };
    const Case cases[] = {
        {"unsigned PE32", 0x10B, 0, 0, 4096, -1},
        {"signed PE32", 0x10B, 3000, 1096, 4096, 3000},
        {"signed PE32+", 0x20B, 2048, 2048, 4096, 2048},
        {"table beyond the file", 0x10B, 3000, 2000, 4096, -1},
        {"table ending before the end of the file", 0x10B, 2000, 1096, 4096, -1},
        {"table start beyond the file", 0x10B, 5000, 8, 4096, -1},
        {"size without a start", 0x10B, 0, 100, 4096, -1},
        {"unknown optional header", 0x999, 3000, 1096, 4096, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = ImageHeaders(c.magic, c.fileSize);
        SetCertificateTable(&bytes, c.start, c.size);
        Write(bytes);
        EXPECT_EQ(c.expected, Find(static_cast<long>(c.fileSize)));
    }
}

// Files that are no PE image, or whose headers are cut or point outside the
// file, have no certificate table; nothing is read past the file's end.
TEST_F(LocateSigned, NoTableInDamagedHeaders) {
    std::vector<unsigned char> good = ImageHeaders(0x10B, 4096);
    SetCertificateTable(&good, 3000, 1096);
    struct Case {
        const char* what;
        size_t at;       // byte to change
        unsigned char value;
        size_t cut;      // file size, 0: whole
    };
    const Case cases[] = {
        {"no MZ", 0, 'X', 0},
        {"no PE signature", 0x80, 'Q', 0},
        {"e_lfanew outside the file", 0x3F, 0x7F, 0},
        {"file ends in the file header", 0, 'M', 0x90},
        {"one directory only", 0x80 + 24 + 92, 1, 0},
        {"empty file", 0, 'M', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = good;
        bytes[c.at] = c.value;
        if (c.cut != 0) bytes.resize(c.cut);
        Write(bytes);
        EXPECT_EQ(-1, Find(static_cast<long>(bytes.size())));
    }
}

// A certificate table that does not reach the end of the file bounds
// nothing: the package behind it is found as in an unsigned file.
TEST_F(LocateSigned, TableInsideTheFileIsNoSignature) {
    std::vector<unsigned char> bytes = ImageWithPackage(4096);
    SetCertificateTable(&bytes, 1024, 2048);
    Write(bytes);
    PackageArchive* archive = OpenArchive(path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    ASSERT_NE(nullptr, archive) << GetArchiveError();
    EXPECT_EQ(4096u, archive->baseOffset);
    CloseArchive(archive);
}

// A package behind a signed image opens with a signature of any size, also
// one that puts the end record far beyond the 8191-byte tail scan; the same
// file without the table's directory entry is not found (as before).
TEST_F(LocateSigned, PackageBeforeALargeSignature) {
    for (size_t signature : {size_t{1500}, size_t{kTailScanLimit + 4000}, size_t{200000}}) {
        SCOPED_TRACE(signature);
        std::vector<unsigned char> bytes = ImageWithPackage(4096);
        ASSERT_GT(bytes.size(), 4096u);
        while (bytes.size() % 8 != 0) bytes.push_back(0);  // signers align the table
        uint32_t start = static_cast<uint32_t>(bytes.size());
        std::vector<unsigned char> table(signature, 0xA5);
        PutLittle(&table, 0, static_cast<uint32_t>(signature), 4);
        bytes.insert(bytes.end(), table.begin(), table.end());
        SetCertificateTable(&bytes, start, static_cast<uint32_t>(signature));
        Write(bytes);
        PackageArchive* archive = OpenArchive(path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
        ASSERT_NE(nullptr, archive) << GetArchiveError();
        EXPECT_EQ(4096u, archive->baseOffset);
        CloseArchive(archive);

        SetCertificateTable(&bytes, 0, 0);
        Write(bytes);
        archive = OpenArchive(path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
        if (signature + 7 + kEndRecordSize > kTailScanLimit) {
            EXPECT_EQ(nullptr, archive);
            EXPECT_EQ(ARCHIVE_NOT_FOUND, GetArchiveError());
        }
        CloseArchive(archive);
    }
}

}  // namespace

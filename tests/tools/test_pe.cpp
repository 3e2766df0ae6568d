// Builds the test PE image: DOS header, PE header, one section, resource tree.
#include "test_pe.h"

#include <cstring>

namespace {

// Stores the low 16 bits of `value` little-endian, low byte first; `at + 1` must already lie
// inside the vector, because operator[] does not grow it.
void Put16(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    (*bytes)[at] = static_cast<uint8_t>(value);
    (*bytes)[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    // Writes the low half first, at `at`, so the four bytes end up little-endian, as PE fields are
    // stored.
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// One directory table with one id entry at `at` (relative to the section).
void Directory(std::vector<uint8_t>* bytes, size_t section, size_t at, uint32_t count) {
    // A resource directory table is a 16-byte header followed by 8-byte entries; offset 14 holds
    // the count of id entries, and the name-entry count at 12 stays zero.
    Put16(bytes, section + at + 14, count);
}

void DirectoryEntry(std::vector<uint8_t>* bytes, size_t section, size_t at, uint32_t index, uint32_t id,
                    uint32_t target) {
    // Entry `index` begins at 16 + index * 8: first the id, then the target, which is another
    // directory when its top bit is set and otherwise a data entry, both as offsets inside the
    // section.
    Put32(bytes, section + at + 16 + index * 8, id);
    Put32(bytes, section + at + 16 + index * 8 + 4, target);
}

}  // namespace

std::vector<uint8_t> MakeTestPe(bool withSettings, const std::vector<uint8_t>& settings) {
    const uint32_t kSection = 0x200;
    const uint32_t kRva = 0x1000;
    const uint32_t kSubdirectory = 0x80000000u;
    const uint32_t dataSize = static_cast<uint32_t>(settings.size());
    // The tree takes the first 0x200 bytes and the data follows, rounded up to the 0x200 file
    // alignment; for example 1024 bytes of data give (0x200 + 0x400 + 0x1FF) & ~0x1FF = 0x600, and
    // no data gives 0x200.
    const uint32_t rawSize = (0x200 + dataSize + 0x1FF) & ~0x1FFu;
    std::vector<uint8_t> bytes(kSection + rawSize, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The offset at 0x3C points to the "PE\0\0" signature. The 20-byte file header follows it, so
    // the optional header starts at 0x58.
    Put32(&bytes, 0x3C, 0x40);
    memcpy(&bytes[0x40], "PE\0\0", 4);
    Put16(&bytes, 0x44, 0x14C);        // i386
    Put16(&bytes, 0x46, 1);            // sections
    Put16(&bytes, 0x54, 224);          // optional header size
    Put16(&bytes, 0x56, 0x0102);       // executable, 32-bit
    const size_t optional = 0x58;
    Put16(&bytes, optional, 0x10B);
    Put32(&bytes, optional + 32, 0x1000);  // section alignment
    Put32(&bytes, optional + 36, 0x200);   // file alignment
    Put32(&bytes, optional + 92, 16);      // data directories
    // Data directory 2, the resource table, is at offset 96 + 2 * 8 of the optional header; its
    // size 0x100 + dataSize covers the tree and the settings.
    Put32(&bytes, optional + 96 + 16, kRva);
    Put32(&bytes, optional + 96 + 20, 0x100 + dataSize);
    // The section header follows straight after the 224-byte optional header.
    const size_t header = optional + 224;
    memcpy(&bytes[header], ".rsrc", 5);
    Put32(&bytes, header + 8, 0x100 + dataSize);
    Put32(&bytes, header + 12, kRva);
    Put32(&bytes, header + 16, rawSize);
    Put32(&bytes, header + 20, kSection);
    Put32(&bytes, header + 36, 0x40000040);

    // Root: RCDATA (10) -> id 3, and type 260 -> id 3 when wanted.
    Directory(&bytes, kSection, 0x00, withSettings ? 2 : 1);
    // Layout inside the section: root at 0, type-10 directory at 0x30, its id directory at 0x48,
    // type-260 directories at 0x60 and 0x78 (each single-entry table is 24 bytes), data entries at
    // 0xC0 and 0xD0, decoy bytes at 0xF0 and settings at 0x100.
    DirectoryEntry(&bytes, kSection, 0x00, 0, 10, kSubdirectory | 0x30);
    if (withSettings) DirectoryEntry(&bytes, kSection, 0x00, 1, 260, kSubdirectory | 0x60);
    Directory(&bytes, kSection, 0x30, 1);
    DirectoryEntry(&bytes, kSection, 0x30, 0, 3, kSubdirectory | 0x48);
    Directory(&bytes, kSection, 0x48, 1);
    DirectoryEntry(&bytes, kSection, 0x48, 0, 0x409, 0xC0);  // the decoy's data entry
    Directory(&bytes, kSection, 0x60, 1);
    DirectoryEntry(&bytes, kSection, 0x60, 0, 3, kSubdirectory | 0x78);
    Directory(&bytes, kSection, 0x78, 1);
    DirectoryEntry(&bytes, kSection, 0x78, 0, 0x409, 0xD0);
    // Data entries hold RVAs, so each offset gets kRva added; file offset kSection + 0xF0 maps to
    // RVA 0x10F0.
    Put32(&bytes, kSection + 0xC0, kRva + 0xF0);  // decoy: 16 bytes
    Put32(&bytes, kSection + 0xC4, 16);
    Put32(&bytes, kSection + 0xD0, kRva + 0x100);
    Put32(&bytes, kSection + 0xD4, dataSize);
    memset(&bytes[kSection + 0xF0], 'D', 16);
    // Skipped for empty settings, so memcpy never receives an empty vector's data pointer.
    if (dataSize != 0) memcpy(&bytes[kSection + 0x100], settings.data(), dataSize);
    return bytes;
}

std::vector<uint8_t> MakeSettingsBlock(uint8_t fill) {
    std::vector<uint8_t> block(1024, fill);
    memcpy(block.data(), "KVPLS", 5);
    return block;
}

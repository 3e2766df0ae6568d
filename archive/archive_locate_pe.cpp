// The start of a PE image's certificate table, read from its headers. Only
// the handful of header fields that lead to data directory 4 are read; no
// other part of the image is interpreted.
#include <cstdint>
#include <cstring>

#include "archive/archive_file.h"
#include "archive/archive_locate_pe.h"

namespace {

constexpr uint16_t kOptionalMagicPe32 = 0x10B;
constexpr uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr uint32_t kSecurityDirectory = 4;

bool ReadAt(ArchiveFile* file, long fileSize, uint32_t offset, void* bytes, size_t length) {
    if (offset > static_cast<uint32_t>(fileSize) || length > static_cast<size_t>(fileSize) - offset) return false;
    return SeekArchiveFile(file, static_cast<long>(offset), 0) == 0 && ReadItems(bytes, 1, length, file) == length;
}

uint32_t LittleEndian(const unsigned char* bytes, size_t width) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

long FindCertificateTable(ArchiveFile* file, long fileSize) {
    if (file == nullptr || fileSize <= 0) return -1;
    unsigned char bytes[8];
    if (!ReadAt(file, fileSize, 0, bytes, 2) || bytes[0] != 'M' || bytes[1] != 'Z') return -1;
    if (!ReadAt(file, fileSize, 0x3C, bytes, 4)) return -1;
    uint32_t pe = LittleEndian(bytes, 4);
    if (pe > 0x10000000u) return -1;
    if (!ReadAt(file, fileSize, pe, bytes, 4) || memcmp(bytes, "PE\0\0", 4) != 0) return -1;
    uint32_t optional = pe + 4 + 20;  // signature, file header
    if (!ReadAt(file, fileSize, optional, bytes, 2)) return -1;
    uint32_t count;      // offset of NumberOfRvaAndSizes
    uint32_t directory;  // offset of the first data directory
    switch (LittleEndian(bytes, 2)) {
    case kOptionalMagicPe32: count = optional + 92; directory = optional + 96; break;
    case kOptionalMagicPe32Plus: count = optional + 108; directory = optional + 112; break;
    default: return -1;
    }
    if (!ReadAt(file, fileSize, count, bytes, 4) || LittleEndian(bytes, 4) <= kSecurityDirectory) return -1;
    if (!ReadAt(file, fileSize, directory + 8 * kSecurityDirectory, bytes, 8)) return -1;
    // The security directory holds a file offset, not a virtual address.
    uint32_t start = LittleEndian(bytes, 4);
    uint32_t size = LittleEndian(bytes + 4, 4);
    if (size == 0 || start == 0) return -1;
    // Signing appends the table as the file's last bytes; a table that ends
    // anywhere else is no signature of this file, and a scan bounded by it
    // would miss a package behind it.
    if (start > static_cast<uint32_t>(fileSize) || size != static_cast<uint32_t>(fileSize) - start) return -1;
    return static_cast<long>(start);
}

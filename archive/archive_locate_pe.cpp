// PE headers, and the start of a PE image's certificate table read from
// them. Only the handful of header fields that lead to the data directories
// are read; no other part of the image is interpreted.
#include <cstdint>
#include <cstring>

#include "archive/archive_file.h"
#include "archive/archive_locate_pe.h"

namespace {

constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kLfanew = 0x3C;        // DOS header: offset of the PE header
constexpr uint32_t kMaxPeOffset = 0x10000000;

uint32_t LittleEndian(const unsigned char* bytes, size_t width) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

struct FileSource {
    ArchiveFile* file;
    long fileSize;
};

bool ReadFromFile(const void* source, uint32_t offset, void* bytes, size_t length) {
    const FileSource* s = static_cast<const FileSource*>(source);
    if (offset > static_cast<uint32_t>(s->fileSize) || length > static_cast<size_t>(s->fileSize) - offset) return false;
    return SeekArchiveFile(s->file, static_cast<long>(offset), 0) == 0 && ReadItems(bytes, 1, length, s->file) == length;
}

}  // namespace

PeHeadersResult ReadPeHeaders(PeReadFunction read, const void* source, PeHeaders* headers) {
    *headers = PeHeaders{};
    unsigned char bytes[24];
    if (!read(source, 0, bytes, 2) || bytes[0] != 'M' || bytes[1] != 'Z') return PeHeadersResult::NoMzHeader;
    if (!read(source, kLfanew, bytes, 4)) return PeHeadersResult::NoMzHeader;
    uint32_t pe = LittleEndian(bytes, 4);
    // Signature and file header.
    if (pe > kMaxPeOffset || !read(source, pe, bytes, 24) || memcmp(bytes, "PE\0\0", 4) != 0)
        return PeHeadersResult::NoPeHeader;
    headers->signature = pe;
    headers->sectionCount = LittleEndian(bytes + 6, 2);
    headers->optionalSize = LittleEndian(bytes + 20, 2);
    headers->optional = pe + 24;
    headers->checksum = headers->optional + 64;
    if (!read(source, headers->optional, bytes, 2)) return PeHeadersResult::OptionalCutOff;
    headers->magic = static_cast<uint16_t>(LittleEndian(bytes, 2));
    switch (headers->magic) {
    case kPeMagic32: headers->directories = headers->optional + 96; break;
    case kPeMagic32Plus: headers->directories = headers->optional + 112; break;
    default: return PeHeadersResult::UnknownMagic;
    }
    headers->directoryCount = headers->directories - 4;
    return PeHeadersResult::Read;
}

long FindCertificateTable(ArchiveFile* file, long fileSize) {
    if (file == nullptr || fileSize <= 0) return -1;
    FileSource source = {file, fileSize};
    PeHeaders headers;
    if (ReadPeHeaders(ReadFromFile, &source, &headers) != PeHeadersResult::Read) return -1;
    unsigned char bytes[8];
    if (!ReadFromFile(&source, headers.directoryCount, bytes, 4) || LittleEndian(bytes, 4) <= kSecurityDirectory)
        return -1;
    if (!ReadFromFile(&source, headers.directories + 8 * kSecurityDirectory, bytes, 8)) return -1;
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

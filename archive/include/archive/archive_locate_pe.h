// PE images (Windows executables) as far as packages behind them need: the
// headers that lead to the data directories and the section table, read
// through a callback so that the same parse serves a file and bytes in
// memory (the packaging tool finds the bootstrap's settings block with it);
// and where a signed executable's package ends. The certificate table of a
// PE image (data directory 4, the Authenticode signature) is appended behind
// everything else in the file, so a signature pushes the package's end
// record away from the file's end. The locating scan then starts at the
// table instead of at the end of the file.
//
// This header must not include <windows.h>.
#ifndef ARCHIVE_ARCHIVE_LOCATE_PE_H
#define ARCHIVE_ARCHIVE_LOCATE_PE_H

#include <cstddef>
#include <cstdint>

struct ArchiveFile;

constexpr uint16_t kPeMagic32 = 0x10B;
constexpr uint16_t kPeMagic32Plus = 0x20B;

// File offsets of the header fields, and two values of the file header.
struct PeHeaders {
    uint32_t signature;       // "PE\0\0"
    uint32_t sectionCount;
    uint32_t optional;        // the optional header
    uint32_t optionalSize;    // its size as the file header states it
    uint16_t magic;
    uint32_t checksum;        // CheckSum in the optional header
    uint32_t directoryCount;  // NumberOfRvaAndSizes; valid for a known magic
    uint32_t directories;     // data directory 0; valid for a known magic
};

enum class PeHeadersResult {
    Read,            // every field above is valid
    NoMzHeader,      // not an executable
    NoPeHeader,      // an MZ executable without a PE header
    OptionalCutOff,  // the optional header's magic lies outside the source
    UnknownMagic,    // neither PE32 nor PE32+: the offsets up to magic are valid
};

// Copies `length` bytes at `offset` of the source into `bytes`; false when
// they are not all inside it.
typedef bool (*PeReadFunction)(const void* source, uint32_t offset, void* bytes, size_t length);

// Reads the headers of the image behind `read`. Checks the MZ and PE
// signatures and the magic, nothing beyond.
PeHeadersResult ReadPeHeaders(PeReadFunction read, const void* source, PeHeaders* headers);

// When `file` (of `fileSize` bytes) is a PE image (PE32 or PE32+) whose
// certificate table is not empty and ends exactly at the end of the file,
// returns the file offset at which the table begins; otherwise -1 (not an
// executable, not signed, a table that ends before or beyond the end of the
// file, a header that cannot be read). Reads only
// the image headers; leaves the stream position undefined. Sets no
// ArchiveError.
long FindCertificateTable(ArchiveFile* file, long fileSize);

#endif

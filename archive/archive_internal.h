// Helpers shared inside the archive library; not part of its interface.
#ifndef ARCHIVE_ARCHIVE_INTERNAL_H
#define ARCHIVE_ARCHIVE_INTERNAL_H

#include <cstddef>
#include <cstdint>

struct PackageArchive;

// The part of `name` after its last '\' or '/'. An entry's name never
// reaches outside the destination directory, whichever separator it uses.
const char* FileNamePart(const char* name);
// The part of `path` after its last '\', '/' or drive colon, as _splitpath
// takes file name and extension.
const char* LastPathComponent(const char* path);

// The installed allocator (SetArchiveAllocator); the second zeroes the block.
void* ArchiveAllocate(size_t size);
void* ArchiveAllocateZeroed(size_t size);

// The current time as the format's 32-bit count of seconds.
uint32_t CurrentTime();

// Advances a running CRC over `length` bytes exactly as zlib's crc32 does
// (complemented on entry and exit), faster where the processor allows.
uint32_t UpdateCrc(uint32_t crc, const unsigned char* bytes, size_t length);
// The running Adler-32 (RFC 1950) of `bytes`, with the value of zlib's adler32.
uint32_t UpdateAdler(uint32_t adler, const unsigned char* bytes, size_t length);

// Gives an archive whose header was just written at the file's position an
// empty directory there: directoryOffset, the EndRecord's node alone in
// `entries`, and either writeDirectory (directory layout) or the EndRecord
// written now. 1 and ArchiveError 0; 0 and ArchiveError 1 without memory.
int StartEmptyDirectory(PackageArchive* archive);

// Ends the archive's inflater and releases its buffers when they exist.
void EndInflater(PackageArchive* archive);

// How a decoder abandons its entry. The library raises TXDCS; a build
// without the C++ exception runtime (QST_ARCHIVE_NO_EXCEPTIONS: the
// bootstrap, which would carry that runtime in front of every package)
// returns DECODE_ABANDONED instead, which only ExtractEntry sees. Either way
// the entry ends as ARCHIVE_ABORTED after the same steps.
#ifdef QST_ARCHIVE_NO_EXCEPTIONS
constexpr uint32_t DECODE_ABANDONED = 0xABADC0DE;
#define ABANDON_ENTRY() return DECODE_ABANDONED
#else
#define ABANDON_ENTRY() throw TXDCS()
#endif

#endif

// Helpers shared inside the archive library; not part of its interface.
#ifndef ARCHIVE_ARCHIVE_INTERNAL_H
#define ARCHIVE_ARCHIVE_INTERNAL_H

#include <cstddef>
#include <cstdint>

struct ArchiveEntry;
struct ArchiveHeader;
struct DecodeContext;
struct PackageArchive;
struct ArchiveFile;

// The work of the public calls of the same names, which set ArchiveError
// from these results: each returns its reason (ARCHIVE_OK on success) and
// neither reads nor sets ArchiveError, so that the per-call paths
// (OpenArchiveWith, ExtractEntryWith) leave the process-wide code alone.
// Otherwise each does what its public call's contract says.
uint32_t ReadNewStringCode(char** destination, ArchiveFile* file);
uint32_t ReadArchiveHeaderCode(ArchiveHeader* header, ArchiveFile* file);
uint32_t ReadEntryRecordCode(ArchiveEntry* node, PackageArchive* archive);
uint32_t ReadDirectoryCode(PackageArchive* archive);
// OpenArchiveEx; `*code` the reason. Creating an archive still goes
// through the record writers, which set ArchiveError (the writer's path).
PackageArchive* OpenArchiveCode(const char* path, uint32_t flags, int32_t (*callback)(int32_t, void*, uint32_t),
                                uint32_t userValue, PackageArchive* reuse, uint32_t* code);
uint32_t CloseArchiveCode(PackageArchive* archive, bool keep);
// CreateDecodeContext and ReleaseDecodeContext without ArchiveError.
DecodeContext* NewDecodeContext();
uint32_t FreeDecodeContext(DecodeContext* context);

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

// How a decoder abandons its entry, with the reason left in its context's
// `error`. The library raises TXDCS; a build without the C++ exception
// runtime (QST_ARCHIVE_NO_EXCEPTIONS: the bootstrap, which would carry that
// runtime in front of every package) returns DECODE_ABANDONED instead,
// which only the extraction sees. Either way the entry ends after the same
// steps.
#ifdef QST_ARCHIVE_NO_EXCEPTIONS
constexpr uint32_t DECODE_ABANDONED = 0xABADC0DE;
#define ABANDON_ENTRY(context, reason) \
    do {                               \
        (context)->error = (reason);   \
        return DECODE_ABANDONED;       \
    } while (0)
#else
#define ABANDON_ENTRY(context, reason) \
    do {                               \
        (context)->error = (reason);   \
        throw TXDCS();                 \
    } while (0)
#endif

#endif

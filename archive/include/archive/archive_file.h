// Buffered file stream under all package I/O, big-endian typed reads and
// writes, and the CRC feeders used for record CRCs.
//
// This header must not include <windows.h>: the library and its tests build
// on Linux and as Windows programs alike. The calls that need the platform
// (a file's last-write time and attribute bits, creating a file that must
// not exist, renaming over a file) live in archive_platform_win32.cpp and
// archive_platform_posix.cpp.
#ifndef ARCHIVE_ARCHIVE_FILE_H
#define ARCHIVE_ARCHIVE_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// One open C stdio stream, owned by whoever opened it. Carries no error state:
// failures show in the results of the operations.
struct ArchiveFile {
    FILE* stream;
    char* buffer;  // owned stream buffer from SetFileBuffering, or null
};

// Opens `path` with the stdio `mode` ("rb", "r+b" or "w+b").
// Returns a new ArchiveFile, or nullptr when the object cannot be allocated
// or fopen fails. Sets no ArchiveError.
ArchiveFile* OpenArchiveFile(const char* path, const char* mode);

// Creates `path` anew for writing and reading (as "w+b"), failing when
// anything is there already: a file, a folder, or a link, which is not
// followed. Returns the new ArchiveFile, or nullptr with errno set by the
// system (EEXIST when something is there). Sets no ArchiveError.
ArchiveFile* CreateNewArchiveFile(const char* path);

#ifdef _WIN32
// Windows only: a "w+b" stream over `handle`, a HANDLE to a file just made
// for reading and writing, for callers that create files with the wide API
// or with sharing rules of their own and write them through stdio. The
// stream owns the handle; when it cannot be made, the handle is closed and
// nullptr returned (the caller deletes the file it made).
FILE* StreamOnNewFileHandle(void* handle);
#endif

// Renames the file `from` to `to` in one step, replacing a file `to` (a link
// named `to` is replaced, never followed): readers see the old file or the
// new one, never a part. Both must be on one volume. Returns 1; 0 with errno
// set when the system refuses.
int ReplaceFileName(const char* from, const char* to);

// Closes the stream and releases the object in any case (nullptr is allowed
// and returns EOF). Returns fclose's result.
int CloseArchiveFile(ArchiveFile* file);

// fread of `count` items of `size` bytes; returns the number of complete
// items read. Checks its arguments first: a null destination or file reads
// nothing and returns 0.
size_t ReadItems(void* destination, size_t size, size_t count, ArchiveFile* file);

// fwrite; returns the number of complete items written.
size_t WriteItems(const void* source, size_t size, size_t count, ArchiveFile* file);

// fseek with origin 0 (start), 1 (current) or 2 (end). 0 on success.
int SeekArchiveFile(ArchiveFile* file, long offset, int origin);

// ftell.
long TellArchiveFile(ArchiveFile* file);

// setvbuf, before any other I/O on the file. With `buffer` nullptr the
// ArchiveFile allocates a buffer of `size` bytes itself and releases it when
// the file is closed (some C libraries would otherwise ignore `size` and use
// a small default). The library asks for _IOFBF with 64 KiB for an
// archive's stream right after it is opened (records are read a field at a
// time, the stored decoder 256 bytes at a time), and with 64 KiB for a file
// that ExtractEntry creates (the decoders write 256 or 2048 bytes at a
// time). A caller's own target keeps its buffering.
int SetFileBuffering(ArchiveFile* file, char* buffer, int mode, size_t size);

// Non-zero when the stream's end-of-file indicator is set.
int AtEndOfFile(ArchiveFile* file);

// fflush.
int FlushArchiveFile(ArchiveFile* file);

// The stream's C runtime descriptor (fileno).
int ArchiveFileHandle(ArchiveFile* file);

// Sets the file's last-write time from `time` and leaves its creation and
// access times alone. On Windows the time is converted with localtime and the
// broken-down fields are handed to SystemTimeToFileTime as if they were UTC
// (so the instant moves by the local offset, as the format's readers have
// always applied it). On POSIX the same instant is applied with futimens.
// Flush the stream first: buffered data would move the time again.
// Returns true when the time was set; false when localtime cannot convert
// `time` or the platform call fails.
bool SetFileModifiedTime(ArchiveFile* file, time_t time);

// Applies the Windows attribute bits `attributes` (already masked by the
// caller) to `path`. On POSIX only read-only maps to anything (the write bits
// are cleared). Returns non-zero on success; callers ignore the result.
int SetPathAttributes(const char* path, uint32_t attributes);

// The platform's separator of folder and file name in a path: "\\" on
// Windows, "/" elsewhere.
extern const char kPathSeparator[];

// Typed big-endian I/O. The file is always the last argument.
// Writers return 1 when all bytes were written, else 0.
// ReadU8 returns 1 and stores the byte, or 0 leaving the destination alone.
// ReadU16/ReadU32 return 1, or 0 after storing 0 on a short read.
int WriteU8(uint8_t value, ArchiveFile* file);
int ReadU8(uint8_t* destination, ArchiveFile* file);
int WriteU16(uint16_t value, ArchiveFile* file);
int ReadU16(uint16_t* destination, ArchiveFile* file);
int WriteU32(uint32_t value, ArchiveFile* file);
int ReadU32(uint32_t* destination, ArchiveFile* file);

// Longest string a record may hold, without its terminator.
constexpr size_t kMaxRecordString = 511;

// Writes the characters and the terminating NUL one by one. Returns 1;
// write failures are not reported (they show when the record is read back).
int WriteString(const char* string, ArchiveFile* file);

// Reads bytes into `buffer` (`size` bytes, at least 1) until a NUL has been
// stored. At the end of the file the string is terminated where it stands
// and 1 is returned (the record read then fails at its CRC). When a
// character arrives after `size` - 1 others without a NUL, the string does
// not fit: the buffer is terminated there, nothing more is read and 0 is
// returned.
int ReadString(char* buffer, size_t size, ArchiveFile* file);

// Reads a string of at most kMaxRecordString characters through a 512-byte
// buffer and stores a malloc'ed copy in *destination (the caller frees it).
// Returns 1; or 0 with ArchiveError 1 when the copy cannot be allocated, or
// 0 with ArchiveError 6 when the string is longer than kMaxRecordString
// (outside the format: the record is treated as damaged). On failure
// *destination is left null.
int ReadNewString(char** destination, ArchiveFile* file);

// CRC feeders over zlib's crc32 (which complements on entry and exit, so calls
// chain). CrcAddU16 feeds the low byte then the high byte; CrcAddU32 the four
// bytes least significant first; CrcAddString the characters without the
// terminator (an empty string leaves `crc` unchanged).
uint32_t CrcAddU8(uint8_t value, uint32_t crc);
uint32_t CrcAddU16(uint16_t value, uint32_t crc);
uint32_t CrcAddU32(uint32_t value, uint32_t crc);
uint32_t CrcAddString(const char* string, uint32_t crc);

// The format's CRC of a byte sequence: the complement of crc32 started at
// 0xFFFFFFFF. "123456789" gives 0x2DFD2D88, the empty sequence 0.
uint32_t ArchiveCrc(const void* bytes, size_t length);

#endif

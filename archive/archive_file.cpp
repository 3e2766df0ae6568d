// ArchiveFile over C stdio, the big-endian typed reads and writes, and the
// CRC feeders of the record CRCs. Portable: nothing here needs the platform
// beyond stdio (the file time and attribute calls live in archive_platform_*).
#include "archive/archive_file.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "archive/archive.h"
#include "archive_internal.h"

// Returns nullptr for a null argument, no memory, or a failed fopen, and frees the wrapper before
// that last return. buffer starts null, so CloseArchiveFile and SetFileBuffering can free it
// without checking first.
ArchiveFile* OpenArchiveFile(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    ArchiveFile* file = static_cast<ArchiveFile*>(ArchiveAllocate(sizeof(ArchiveFile)));
    if (file == nullptr) return nullptr;
    file->buffer = nullptr;
    file->stream = fopen(path, mode);
    if (file->stream == nullptr) {
        free(file);
        return nullptr;
    }
    return file;
}

int CloseArchiveFile(ArchiveFile* file) {
    if (file == nullptr) return EOF;
    // Returns EOF for a wrapper without a stream. The owned stdio buffer is freed only after
    // fclose, because the stream may still flush through it.
    int result = file->stream != nullptr ? fclose(file->stream) : EOF;
    free(file->buffer);
    free(file);
    return result;
}

// An ArchiveFile is used by one thread at a time, so where the C library
// offers them the stream calls skip their per-call locking: the decoders
// make one read and one write per 256 bytes.
#ifdef __GLIBC__
#define QST_FREAD fread_unlocked
#define QST_FWRITE fwrite_unlocked
#else
#define QST_FREAD fread
#define QST_FWRITE fwrite
#endif

// A null destination, wrapper or stream gives 0 items, so a caller comparing the result with count
// sees a short read.
size_t ReadItems(void* destination, size_t size, size_t count, ArchiveFile* file) {
    // The only checks that are safe everywhere: pointer probing would need
    // the platform, and a shipped program must not stop in a debugger.
    if (destination == nullptr || file == nullptr || file->stream == nullptr) return 0;
    return QST_FREAD(destination, size, count, file->stream);
}

size_t WriteItems(const void* source, size_t size, size_t count, ArchiveFile* file) {
    return QST_FWRITE(source, size, count, file->stream);
}

int SeekArchiveFile(ArchiveFile* file, long offset, int origin) {
    // Maps origin 0, 1 and 2 to SEEK_SET, SEEK_CUR and SEEK_END. Any other value returns -1
    // without seeking, so callers pass these indices rather than the stdio constants.
    static const int kOrigins[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    return fseek(file->stream, offset, kOrigins[origin]);
}

long TellArchiveFile(ArchiveFile* file) { return ftell(file->stream); }

int SetFileBuffering(ArchiveFile* file, char* buffer, int mode, size_t size) {
    // A caller's buffer, unbuffered mode or a zero size goes straight to setvbuf. Only a
    // library-chosen buffer with a size is allocated here, so that the size takes effect.
    if (buffer != nullptr || mode == _IONBF || size == 0) return setvbuf(file->stream, buffer, mode, size);
    // glibc ignores the size of a buffer it is to allocate itself.
    char* owned = static_cast<char*>(ArchiveAllocate(size));
    // Without memory, falls back to letting the library choose its own buffer.
    if (owned == nullptr) return setvbuf(file->stream, nullptr, mode, size);
    int result = setvbuf(file->stream, owned, mode, size);
    if (result != 0) {
        free(owned);
        return result;
    }
    // The previously owned buffer is freed only after setvbuf has accepted the new one, when the
    // stream no longer uses it.
    free(file->buffer);
    file->buffer = owned;
    return 0;
}

int AtEndOfFile(ArchiveFile* file) { return feof(file->stream) ? 1 : 0; }

int FlushArchiveFile(ArchiveFile* file) { return fflush(file->stream); }

int ArchiveFileHandle(ArchiveFile* file) { return fileno(file->stream); }

int WriteU8(uint8_t value, ArchiveFile* file) {
    return WriteItems(&value, 1, 1, file) == 1 ? 1 : 0;
}

// Unlike ReadU16 and ReadU32, a failed read leaves *destination untouched.
int ReadU8(uint8_t* destination, ArchiveFile* file) {
    uint8_t byte;
    if (ReadItems(&byte, 1, 1, file) != 1) return 0;
    *destination = byte;
    return 1;
}

int WriteU16(uint16_t value, ArchiveFile* file) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return WriteItems(bytes, 1, 2, file) == 2 ? 1 : 0;
}

int ReadU16(uint16_t* destination, ArchiveFile* file) {
    uint8_t bytes[2];
    if (ReadItems(bytes, 1, 2, file) != 2) {
        *destination = 0;
        return 0;
    }
    *destination = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return 1;
}

int WriteU32(uint32_t value, ArchiveFile* file) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return WriteItems(bytes, 1, 4, file) == 4 ? 1 : 0;
}

int ReadU32(uint32_t* destination, ArchiveFile* file) {
    uint8_t bytes[4];
    if (ReadItems(bytes, 1, 4, file) != 4) {
        *destination = 0;
        return 0;
    }
    *destination = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                   (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    return 1;
}

int WriteString(const char* string, ArchiveFile* file) {
    // Writes strlen + 1 bytes, so the terminator that ReadString stops at is included.
    WriteItems(string, 1, strlen(string) + 1, file);
    return 1;
}

// Reads up to and including a NUL, and end of file also ends the string with a result of 1. With
// size 4, "abcd" gives "abc" and 0: the 'd' is consumed and the rest stays unread.
int ReadString(char* buffer, size_t size, ArchiveFile* file) {
    if (buffer == nullptr || size == 0) return 0;
    size_t length = 0;
    for (;;) {
        char c;
        if (ReadItems(&c, 1, 1, file) != 1 || c == '\0') break;
        if (length + 1 == size) {
            // No room for this character and the terminator.
            buffer[length] = '\0';
            return 0;
        }
        buffer[length++] = c;
    }
    buffer[length] = '\0';
    return 1;
}

// A string longer than kMaxRecordString characters makes ReadString fail, and that is reported as
// ARCHIVE_RECORD_CRC. *destination stays nullptr on each failure.
uint32_t ReadNewStringCode(char** destination, ArchiveFile* file) {
    char buffer[kMaxRecordString + 1];
    *destination = nullptr;
    if (!ReadString(buffer, sizeof buffer, file)) {
        return ARCHIVE_RECORD_CRC;
    }
    size_t length = strlen(buffer);
    char* copy = static_cast<char*>(ArchiveAllocate(length + 1));
    if (copy == nullptr) {
        return ARCHIVE_NO_MEMORY;
    }
    memcpy(copy, buffer, length + 1);
    *destination = copy;
    return ARCHIVE_OK;
}

int ReadNewString(char** destination, ArchiveFile* file) {
    uint32_t code = ReadNewStringCode(destination, file);
    // Only a failure touches ArchiveError, so a success leaves the previous value in place.
    if (code != ARCHIVE_OK) SetArchiveError(code);
    return code == ARCHIVE_OK ? 1 : 0;
}

uint32_t CrcAddU8(uint8_t value, uint32_t crc) {
    return static_cast<uint32_t>(crc32(crc, &value, 1));
}

uint32_t CrcAddU16(uint16_t value, uint32_t crc) {
    // The CRC input is little-endian, the opposite of the file's byte order: 0x1234 feeds 0x34 and
    // then 0x12.
    const Bytef bytes[2] = {static_cast<Bytef>(value), static_cast<Bytef>(value >> 8)};
    return static_cast<uint32_t>(crc32(crc, bytes, 2));
}

uint32_t CrcAddU32(uint32_t value, uint32_t crc) {
    // The low half goes first, so 0x12345678 feeds 78 56 34 12.
    crc = CrcAddU16(static_cast<uint16_t>(value), crc);
    return CrcAddU16(static_cast<uint16_t>(value >> 16), crc);
}

uint32_t CrcAddString(const char* string, uint32_t crc) {
    size_t length = strlen(string);
    // The terminator is not part of the CRC, and an empty string returns crc unchanged.
    if (length == 0) return crc;
    return static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(string),
                                       static_cast<uInt>(length)));
}

uint32_t ArchiveCrc(const void* bytes, size_t length) {
    return ~UpdateCrc(0xFFFFFFFFu, static_cast<const unsigned char*>(bytes), length);
}

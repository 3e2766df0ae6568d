// The package archive library's interface: open an archive (also one behind
// a program image), look entries up, extract them across volumes, close, and
// the process-wide last-error code ArchiveError.
//
// The library knows nothing of windows or of the bootstrap: it reports
// progress and asks for volumes only through the ArchiveCallback its caller
// installs. This header must not include <windows.h>.
#ifndef ARCHIVE_ARCHIVE_H
#define ARCHIVE_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <zlib.h>

#include "archive/archive_file.h"
#include "archive/archive_format.h"

// ---------------------------------------------------------------- errors
//
// ArchiveError codes. Every public operation sets the code on every outcome
// (0 on success), except the per-call ones that say otherwise
// (OpenArchiveWith, ExtractEntryWith, the decoders, which report through
// their context). Codes 3, 9, 10 and 15 to 18 are not used; 21 and 22 come
// only from the package writer (archive_writer.h), which the bootstrap
// never uses.
enum : uint32_t {
    ARCHIVE_OK = 0,
    ARCHIVE_NO_MEMORY = 1,
    ARCHIVE_ABORTED = 2,            // volume refused; failure inside a decoder
    ARCHIVE_BAD_METHOD = 4,
    ARCHIVE_CONTENT_CRC = 5,        // also: content longer or shorter than contentSize
    ARCHIVE_RECORD_CRC = 6,         // also: a record outside the format
    ARCHIVE_READ_FAILED = 7,
    ARCHIVE_WRITE_FAILED = 8,       // also: a destination path that does not fit
    ARCHIVE_NOT_FOUND = 11,
    ARCHIVE_INVALID_OBJECT = 12,
    ARCHIVE_CANNOT_OPEN = 13,       // also: a path whose name does not fit
    ARCHIVE_NO_ENTRY = 14,
    ARCHIVE_BAD_FLAG = 19,
    ARCHIVE_BUSY = 20,
    ARCHIVE_VOLUME_TOO_SMALL = 21,  // a volume cannot hold even one entry's record
    ARCHIVE_TOO_LARGE = 22,         // beyond the format: content of 4 GiB, a volume
                                    // of 2 GiB, more than 65535 volumes
};

uint32_t GetArchiveError();
// Sets the code; returns the previous one.
uint32_t SetArchiveError(uint32_t code);
// Sets 0; returns 1.
int ResetArchiveError();

// The allocator of the blocks that opening, reading and extracting allocate
// themselves (archive objects, entry nodes, names, decode contexts, stream
// and inflater buffers), with malloc's contract; they are released with
// free. Null puts malloc back. For tests that make allocation fail: every
// such failure ends in a clean failure of the operation.
void SetArchiveAllocator(void* (*allocate)(size_t size));
// A short English text for an ArchiveError code, without the number ("a
// package record is damaged"), for messages meant for people; a code this
// library does not set gives "unknown error". The text is static.
const char* ArchiveErrorText(uint32_t code);

// ---------------------------------------------------------------- callback

// Callback codes and results.
constexpr int32_t ARCHIVE_PROGRESS = 0;     // data: ProgressRecord*
constexpr int32_t ARCHIVE_NEXT_VOLUME = 1;  // data: VolumeRequest*
constexpr int32_t ARCHIVE_CANCEL = 2;       // progress result that abandons the entry

// (code, data, value) -> result. Called synchronously on the extracting
// thread. For ARCHIVE_PROGRESS a result of ARCHIVE_CANCEL abandons the
// extraction (ignored when `finished` is 1). For ARCHIVE_NEXT_VOLUME, 0
// refuses (ArchiveError 2); any other value means request->name now holds
// the next volume's path.
typedef int32_t (*ArchiveCallback)(int32_t code, void* data, uint32_t value);

struct ProgressRecord {
    uint32_t total;    // the entry's contentSize
    uint32_t done;     // content bytes written so far, over all volumes
    int32_t finished;  // 1 in the last report of a decoder call, else 0
};

struct VolumeRequest {
    char name[256];         // empty on the call; the callback writes the path
    uint16_t volumeNumber;  // number of the volume now wanted
    PackageArchive* archive;
};

// Returns 1 for every call (never cancels; answers a volume request with 1
// and leaves the name empty).
int32_t DefaultArchiveCallback(int32_t code, void* data, uint32_t value);

// ---------------------------------------------------------------- archive

constexpr uint32_t PACKAGE_ARCHIVE_TAG = 0x98124928;
constexpr uint32_t DECODE_CONTEXT_TAG = 0x95276489;

// State bits.
constexpr uint32_t ARCHIVE_BUSY_BIT = 0x01;
constexpr uint32_t ARCHIVE_INFLATING = 0x02;
constexpr uint32_t ARCHIVE_WRITE_DIRECTORY = 0x10;

// Open flags.
constexpr uint32_t OPEN_NEVER_CREATE = 0x01;
constexpr uint32_t OPEN_READ_ONLY = 0x02;
constexpr uint32_t OPEN_MARK_HEADER = 0x04;
constexpr uint32_t OPEN_APPEND = 0x08;
constexpr uint32_t OPEN_TRUNCATE = 0x10;
constexpr uint32_t OPEN_DIRECTORY_LAYOUT = 0x20;
constexpr uint32_t OPEN_REFUSED = 0x10000;

// Longest archive file name that the open accepts, ".DUV" included.
constexpr size_t kMaxArchiveName = 261;

// Bytes of a file's tail that the backward scan for the end record covers.
constexpr uint32_t kTailScanLimit = 8191;

// One open package archive.
struct PackageArchive {
    uint32_t tag;
    ArchiveFile* file;          // owned; null after close
    uint32_t openFlags;         // flags of the first open
    uint32_t state;
    uint32_t baseOffset;
    ArchiveHeader header;
    uint32_t openTime;
    ArchiveEntry* entries;      // owned; last node is the EndRecord's
    z_stream inflater;
    unsigned char* inBuffer;    // 2048 bytes, owned by the inflate decoder
    unsigned char* outBuffer;   // 2048 bytes
    // The zlib stream's Adler-32 check, which the inflate decoder keeps
    // itself (faster than zlib), and the last input bytes handed to the
    // inflater before the current inBuffer, where its trailer may begin.
    uint32_t streamCheck;
    unsigned char earlierInput[4];
    uint32_t earlierInputCount;
    uint32_t userValue;
    ArchiveCallback callback;
    uint32_t callbackValue;
};

// The file the open uses for `path`: `path` itself when its last component
// (after the last '\\', '/' or drive colon) holds a dot (PACKAGE.EXE, and
// "PACKAGE." too), else `path` followed by ".DUV". Written NUL-terminated
// into `name` of `size` bytes. Returns 1; 0 when the result is longer than
// kMaxArchiveName or does not fit `size` (`name` then holds "" if size > 0).
// Sets no ArchiveError.
int ArchiveFileName(const char* path, char* name, size_t size);

// The file of volume `number` of the package whose first volume `path`
// names: volume 1 (and 0) is ArchiveFileName(path); volume n > 1 is that
// name without its extension, "_n" and ".DUV" (setup.exe: setup_2.DUV,
// setup_3.DUV; PACKAGE: PACKAGE.DUV, PACKAGE_2.DUV). Results as
// ArchiveFileName.
int VolumeFileName(const char* path, uint32_t number, char* name, size_t size);

// OpenArchiveEx(path, flags, callback, 0xFFFFFFFF, nullptr), except that
// OPEN_REFUSED gives ArchiveError 19 and nullptr before the file is touched.
PackageArchive* OpenArchive(const char* path, uint32_t flags, ArchiveCallback callback);

// OpenArchive for callers that open on several threads at once: the same
// open, whose reason goes to *code (ARCHIVE_OK with the object; else 1, 6,
// 7, 11, 13 or 19 with nullptr) instead of ArchiveError. With
// OPEN_NEVER_CREATE | OPEN_READ_ONLY it neither reads nor sets ArchiveError;
// creating an archive writes records, which still set it.
PackageArchive* OpenArchiveWith(const char* path, uint32_t flags, ArchiveCallback callback, uint32_t* code);

// Opens `path` (".DUV" appended when its last component has no extension) as
// an archive, or creates one as the flags say. `reuse` is null for a first
// open, or an object closed with CloseArchiveEx(keep) to be filled from
// another volume. Returns the object, or nullptr with ArchiveError 1, 6, 7,
// 11 or 13 (13 also for a name longer than 261 characters); a reused object
// is then left closed with its caller.
PackageArchive* OpenArchiveEx(const char* path, uint32_t flags, ArchiveCallback callback,
                              uint32_t userValue, PackageArchive* reuse);

// Writes the directory when the archive was created with OPEN_DIRECTORY_LAYOUT,
// closes the file, releases the entries and, unless `keep`, the object.
// 1 and ArchiveError 0; 0 and ArchiveError 12 for null or a wrong tag.
int CloseArchiveEx(PackageArchive* archive, bool keep);
int CloseArchive(PackageArchive* archive);

// Finds the archive's base: forward (magic in the first 16 bytes) or, unless
// OPEN_APPEND, backward over at most the last 8191 bytes for the end record;
// in a signed executable, over the 8191 bytes before its certificate table
// (archive_locate_pe.h).
// Returns true and sets baseOffset when found. Sets no ArchiveError of its own.
bool LocateArchive(PackageArchive* archive, uint32_t flags);

// Reads the directory after the header into `entries`. 1 and ArchiveError 0,
// or 0 with the failing record read's code (1, 6 or 7).
int ReadDirectory(PackageArchive* archive);

// First entry in directory order whose shortName, or non-empty longName,
// matches `name`; nullptr when none does. Sets no ArchiveError.
ArchiveEntry* FindEntry(PackageArchive* archive, const char* name);

// The walk over an archive's directory, in directory order: FirstEntry gives
// the first entry node, NextEntry the one after `entry`; both give nullptr
// past the last entry (the EndRecord's node is never returned), and
// FirstEntry also for null, an invalid archive or a closed one. The nodes
// belong to the archive: they stay valid until it is closed, and an
// extraction that follows an entry into the next volume replaces them all.
// Walking costs one step per entry. Sets no ArchiveError.
//
//   for (ArchiveEntry* e = FirstEntry(archive); e != nullptr; e = NextEntry(e)) ...
ArchiveEntry* FirstEntry(PackageArchive* archive);
ArchiveEntry* NextEntry(const ArchiveEntry* entry);

// Case-insensitive match of `storedName` against `pattern` with ? and *;
// unless both hold a backslash, each is cut to the part after its last one.
bool MatchEntryName(const char* storedName, const char* pattern);

// ---------------------------------------------------------------- extraction

// Extracts the entry `name` into `directory` (file named after the part of
// `name` after its last backslash, or slash, so that no name reaches outside
// the directory; joined with a backslash on Windows, a slash elsewhere) or, when `target` is given, into that open file at its
// position. Follows the entry across volumes through the callback, sets the
// last-write time (and, for a file it created, the attributes masked by
// 0x27) and checks the content CRC. A file it created stays on disk in every
// outcome (empty, partial or complete).
// A volume file that does not exist is never created, and the header of
// each next volume must carry the number asked for (volume numbers do not
// wrap past 65535), so a chain of volumes cannot cycle.
// Returns 1 and ArchiveError 0, or 0 with ArchiveError 1, 2 (volume refused;
// any failure inside a decoder: short read or write, cancellation, damaged
// zlib stream), 4, 5 (also: content longer or shorter than contentSize;
// nothing past contentSize is written), 7 (the entry's data position cannot
// be reached), 8 (also for a destination path longer than 259 characters,
// and for a last buffer that cannot be written out when the content is
// complete: a full disk), 12, 14 (also: the next volume is missing or
// carries another number) or 20.
int ExtractEntry(PackageArchive* archive, const char* name, const char* directory,
                 ArchiveFile* target);

// ExtractEntry for the node `entry` of the archive's current directory (from
// FirstEntry, NextEntry or FindEntry) instead of a name to look up, so that
// extracting every entry of a walk costs time in proportion to the entries.
// In each next volume the entry's piece is the first node whose shortName and
// longName equal the entry's. With a `directory` the file is named after the
// part of the longName (the shortName when the longName is empty) after its
// last separator. Results as ExtractEntry; ArchiveError 14 also for a null
// `entry`. Passing a node of another archive, or one released by a volume
// change, is undefined.
int ExtractEntryAt(PackageArchive* archive, ArchiveEntry* entry, const char* directory, ArchiveFile* target);

// A callback that carries its caller's context: (context, code, data) ->
// result, with the codes, records and results of ArchiveCallback.
typedef int32_t (*ArchiveCallCallback)(void* context, int32_t code, void* data);

// ExtractEntryAt into the caller's open `target`, for callers that extract
// on several threads at once (each thread with an archive object of its
// own): progress reports and volume requests go to `callback` with
// `context` (the archive's own callback is not called; a null `callback`
// never cancels and refuses every volume), and the result is this call's
// own code: ARCHIVE_OK, or a code as ExtractEntryAt lists them (1, 2, 4, 5,
// 7, 8, 12, 14, 20), except that a write that fails inside a decoder gives 8
// (its other failures give 2). ArchiveError is neither read nor set. A next volume
// is opened with OPEN_NEVER_CREATE | OPEN_READ_ONLY, so a volume file that
// does not exist is never created (code 14). The target's last buffer is
// flushed and its time set, as ExtractEntryAt does; the target stays open.
uint32_t ExtractEntryWith(PackageArchive* archive, ArchiveEntry* entry, ArchiveFile* target,
                          ArchiveCallCallback callback, void* context);

// ---------------------------------------------------------------- decoding

// Decoder result: this piece is done and the entry goes on in the next volume.
constexpr uint32_t VOLUME_CONTINUES = 0x12345678;
// Decoder result: the content would run past the entry's contentSize, or
// ends short of it; the context's `error` is 5. Nothing past contentSize is
// written, so a record that understates its content cannot fill a disk.
constexpr uint32_t CONTENT_SIZE_WRONG = 0x12345605;

// Raised by the decoders to abandon an entry, the reason in their context's
// `error`; caught by the extraction.
struct TXDCS {
    ~TXDCS() {}
};

struct DecodeContext {
    uint32_t tag;
    uint32_t runningCrc;
    uint32_t pieceSize;
    uint32_t totalSize;
    uint32_t producedBytes;   // in: bytes of earlier calls; out: bytes of this call
    PackageArchive* archive;  // not owned
    ArchiveEntry* entry;      // not owned
    // The callback of an ExtractEntryWith call, which the decoders report
    // to instead of the archive's; null otherwise.
    ArchiveCallCallback callCallback;
    void* callContext;
    // Out: why the decoder abandoned the entry or returned
    // CONTENT_SIZE_WRONG (an ArchiveError code); the decoders never set
    // ArchiveError.
    uint32_t error;
};

// New context with the tag set and the other fields zero; ArchiveError 0.
// nullptr and ArchiveError 1 without memory.
DecodeContext* CreateDecodeContext();
// 1 and ArchiveError 0; 0 and ArchiveError 12 for null or a wrong tag.
int ReleaseDecodeContext(DecodeContext* context);

// Method 0: copies the piece through a 256-byte buffer, reporting the 1st,
// 17th, 33rd ... chunk and a final report. Returns 1 when the entry is
// complete, VOLUME_CONTINUES when it is not and the piece is marked
// continued, CONTENT_SIZE_WRONG when it is not and the piece is not marked,
// or (before anything is read) when the piece holds more than the rest of
// contentSize. Raises TXDCS on a short read or write or a cancellation,
// with the context's `error` 7, 8 or 2.
uint32_t DecodeStored(ArchiveFile* input, ArchiveFile* output, DecodeContext* context);

// Method 4: inflates the piece through the archive's 2048-byte buffers,
// reporting after every inflate call. Returns 1, VOLUME_CONTINUES, zlib's
// result when the inflater cannot be initialised, or CONTENT_SIZE_WRONG
// (inflater ended) when the stream inflates past contentSize or ends short
// of it. Raises TXDCS on a short read or write, a cancellation, or a
// damaged stream, with the context's `error` 7, 8 or 2.
uint32_t DecodeDeflate(ArchiveFile* input, ArchiveFile* output, DecodeContext* context);

// Method 14 (solid LZMA blocks, archive_block.h), in the full library only:
// decodes the entry's block from its start up to the entry's end and writes
// the entry's bytes, reporting as DecodeDeflate does. Returns the outcome's
// code: ARCHIVE_OK; 5 (damaged stream, content CRC), 6 (a header outside the
// format, an entry outside its block, a piece marked continued), 7 (the file
// ends before the block), 8 (a write failed), 2 (cancelled), 1 (no memory).
// The lean variant has no such decoder: it refuses the method with error 4.
uint32_t DecodeBlockEntry(ArchiveFile* input, ArchiveFile* output, DecodeContext* context);

#endif

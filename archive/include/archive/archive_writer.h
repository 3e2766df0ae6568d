// Writing packages: the package writer, which encodes entries, places them
// in either layout and cuts them into volumes of a given size, and
// AddArchiveEntry, which adds one entry held in memory to an archive that
// this process is creating (also one behind a program image). The bootstrap
// never writes packages; the packaging tool, tests, the fuzz seeds and the
// benchmark do.
//
// Entries are encoded on `threads` worker threads and placed in the order
// added; the package's bytes are the same for any number of threads. Content
// that deflate would not make smaller is stored as it is. In the directory
// layout of one volume, an entry whose content equals an earlier entry's
// gets a record pointing at that entry's data instead of a copy of it.
//
// A package is written as a whole or not at all: the writer puts every
// volume under a temporary name beside its own and renames them into place
// only when all are complete and read back; a package that was there before
// stays as it was until then, and after any failure.
//
//   PackageWriterOptions options = {METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 0, time(nullptr), nullptr, 4, 0, nullptr};
//   PackageWriter* writer = CreatePackageWriter("product.pkg", &options);
//   (an installer: SetPackageWriterPrefix(writer, bootstrapImage, imageSize))
//   for each file: AddPackageEntry(writer, &model, source)   (model: names, time, attributes)
//   or from memory: AddPackageEntryBytes(writer, &model, bytes, size)
//   FinishPackageWriter(writer);                               (or give up: ReleasePackageWriter)
//   ReleasePackageWriter(writer);
//
// This header must not include <windows.h>.
#ifndef ARCHIVE_ARCHIVE_WRITER_H
#define ARCHIVE_ARCHIVE_WRITER_H

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"

// Largest volume file: file positions of the format's readers are signed 32-bit.
constexpr uint32_t kMaxVolumeSize = 0x7FFFFFFF;

// Most volumes of one package: volume numbers are 16 bits.
constexpr uint32_t kMaxVolumes = 0xFFFF;

// Reports the reading of an entry to the writer's caller: `record` as for
// ARCHIVE_PROGRESS (total: the source's size, done: bytes read), `context`
// the options' own. Returns ARCHIVE_CANCEL to abandon the entry, else 1.
typedef int32_t (*PackageWriterCallback)(const ProgressRecord* record, void* context);

struct PackageWriterOptions {
    uint16_t method;           // METHOD_STORED, METHOD_ZLIB (best compression, streams begin 0x78 0xDA),
                               // or METHOD_LZMA_BLOCK (solid blocks, directory layout only; see below)
    uint32_t openFlags;        // OPEN_DIRECTORY_LAYOUT for the directory layout, 0 for the sequential
                               // one; OPEN_MARK_HEADER as for OpenArchive; other bits are ignored
    uint32_t volumeSize;       // most bytes of one volume file; 0 for one volume (of at most kMaxVolumeSize)
    uint32_t time;             // createdTime and modifiedTime of every volume's header
    PackageWriterCallback callback;  // called while an entry is read, and after each few solid
                                     // blocks that FinishPackageWriter encodes (total, done: their
                                     // content bytes), on the caller's thread; nullptr for no reports
    uint32_t threads;          // threads that encode; 0 or 1: all on the caller's thread
    uint32_t memoryLimit;      // most content bytes held while entries wait to be placed (0: 64 MiB);
                               // an entry larger than that goes through a scratch file
    void* context;             // handed to `callback`
};

// Solid LZMA blocks (archive_block.h, method 14): entries put into blocks
// wait until FinishPackageWriter, in memory up to options.memoryLimit (0:
// 1 GiB, 384 MiB in a 32-bit process) and beyond that in a scratch file
// beside the package, removed when the writer is done. FinishPackageWriter
// plans the blocks over their unique contents (ordered by extension, then
// name), encodes them on the writer's threads (the bytes are the same for
// any number) and places them behind the other entries' data; their
// records keep the order added.
// Empty contents go in no block (stored, size 0). A block never spans two
// volumes: one that the rest of a volume cannot hold starts the next, one
// that no volume holds is cut in two, and a single content whose block
// alone exceeds a volume becomes a zlib entry in pieces.
struct PackageBlockSettings {
    uint32_t blockSize;       // most content bytes of one block; 0: kBlockDefaultSize
    uint32_t dictionarySize;  // kBlockMinDictionary .. kBlockMaxDictionary; 0: kBlockDefaultDictionary
    uint32_t level;           // 0 (fast) .. 9 (best)
};
constexpr uint32_t kBlockDefaultLevel = 5;

// One package being written; opaque. Owned by its creator until
// ReleasePackageWriter.
struct PackageWriter;

// Starts the package whose first volume is ArchiveFileName(path); volume n > 1
// will be VolumeFileName(path, n). Nothing is created yet. Returns the
// writer, or nullptr with ArchiveError 12 (null argument, a method other than
// 0, 4 and 14, 14 without the directory layout, a volume size above
// kMaxVolumeSize), 13 (a volume name, or its temporary name, longer than
// kMaxArchiveName) or 1 (no memory).
PackageWriter* CreatePackageWriter(const char* path, const PackageWriterOptions* options);

// Reads `source` from its position to its end and adds it as the next entry.
// From `model` the entry takes shortName, longName (both required, longName
// may be ""), modifiedTime, attributes and, with ENTRY_HAS_EXTRA_WORD in its
// flags, extraWord; the writer fills in everything else. The content is read
// before the call returns; it is encoded and placed then or during a later
// call (at the latest in FinishPackageWriter), so a failure may concern an
// earlier entry: PackageWriterEntryAtFault tells which. Where the current
// volume cannot hold all of an entry, the rest goes on in the next volume (a
// piece under the same names; every piece but the last has ENTRY_CONTINUED,
// every one the whole entry's sizes, CRC, time and attributes). A volume is
// started anew for an entry whose record alone no longer fits. `source`
// stays open and the caller's.
// Returns 1 and ArchiveError 0; or 0 with ArchiveError
//   2   the callback returned ARCHIVE_CANCEL;
//   7   `source` could not be read;
//   8   a volume or the scratch file could not be written, 13 or created
//       (the system's reason in PackageWriterSystemError);
//   12  invalid writer or arguments (a name longer than kMaxRecordString
//       included), or a writer already finished or failed;
//   21  the volume size leaves no room for this entry's record in an empty volume;
//   22  the content reaches 4 GiB, one volume would exceed kMaxVolumeSize
//       (without a volume size: the package would), or more than kMaxVolumes;
//   1   no memory.
// After a failure other than 12 the writer only accepts ReleasePackageWriter
// (its package can no longer be completed).
int AddPackageEntry(PackageWriter* writer, const ArchiveEntry* model, ArchiveFile* source);

// AddPackageEntry for content held in memory: the `size` bytes at `content`
// (read before the call returns). Results as AddPackageEntry, 12 also for
// null content with a size.
int AddPackageEntryBytes(PackageWriter* writer, const ArchiveEntry* model, const void* content, size_t size);

// The method of the entries added from now on: METHOD_STORED, METHOD_ZLIB,
// or METHOD_LZMA_BLOCK (directory layout only) for solid blocks, with
// `blocks` when not null (they apply to every block of the package). The
// method of the first entries is options.method (METHOD_LZMA_BLOCK there
// too: solid blocks with the defaults). Returns 1 and ArchiveError 0; 0
// with ArchiveError 12 (invalid writer, method or settings).
int SetPackageWriterMethod(PackageWriter* writer, uint16_t method, const PackageBlockSettings* blocks);

// Puts the `size` bytes of `image` (a program, say the bootstrap) in front
// of the first volume, whose package then begins behind them (its offsets
// count from its header, as for a package found behind an image). That
// file is then named `path` exactly as given to CreatePackageWriter (no
// ".DUV" added), and FinishPackageWriter removes no files named like further
// volumes beside it. Copies the bytes. Only before the first entry. Returns 1 and ArchiveError 0; 0
// with ArchiveError 12 (invalid writer or arguments, an entry added
// already, an image of kMaxVolumeSize or more) or 1 (no memory).
int SetPackageWriterPrefix(PackageWriter* writer, const void* image, size_t size);

// Completes the package: places the entries still waiting, closes the last
// volume, reads every volume back (a field whose write failed unnoticed
// shows there), renames the volumes over their final names, and removes the
// volumes n+1, n+2 ... that an earlier, longer package of the same name left
// (they would be followed as if they belonged to this one). Returns 1 and
// ArchiveError 0; or 0 with ArchiveError 8 (a write, the read-back or a
// rename failed; system reason in PackageWriterSystemError), 12 (invalid
// writer, already finished or failed), or, for an entry still waiting, 1,
// 21 or 22 as AddPackageEntry; the temporary files are then removed and what was there before
// stays (a rename that fails after others succeeded leaves the earlier
// volumes new).
int FinishPackageWriter(PackageWriter* writer);

// The entry that the last failure concerns, counted from 0 in the order
// added; 0 for null.
uint32_t PackageWriterEntryAtFault(const PackageWriter* writer);

// Volumes written so far, counting the one being written: after
// FinishPackageWriter, the package's volume count. 0 for null.
uint32_t PackageWriterVolumes(const PackageWriter* writer);

// The system's error number (errno) of the write, creation or rename that
// failed last, 0 when none did (or the failure was not the system's).
int PackageWriterSystemError(const PackageWriter* writer);

// Releases the writer. Unless FinishPackageWriter succeeded, its temporary
// files are removed first, and the files at the package's names stay as
// they were. Null is allowed. Leaves ArchiveError as it was, so that the
// reason of a failure survives the release.
void ReleasePackageWriter(PackageWriter* writer);

// Creates a file that did not exist beside `path`, named `path` followed by
// ".N.qsttmp" with N from 1 to 99 (numbers taken by files left from an
// interrupted run are skipped; nothing there is touched), and writes its
// name into `name` (`size` bytes). The package writer names its temporary
// files so. Returns the file, open "w+b"; nullptr with errno set (EEXIST
// when all numbers are taken, ENAMETOOLONG when the name does not fit).
// Sets no ArchiveError.
ArchiveFile* CreateTemporaryFile(const char* path, char* name, size_t size);

// Appends an entry holding `content` to an archive created by OpenArchive
// (OPEN_TRUNCATE, a missing file, or OPEN_APPEND on a file without a
// header), in either layout. `method` is METHOD_STORED or METHOD_ZLIB (a
// zlib stream at the best compression level). From `model` it takes the
// names, modifiedTime, attributes, flags and extraWord; it fills in the
// record constants, the sizes, dataCrc and dataPosition itself. A
// sequential archive gets the record, the data and a new EndRecord at once;
// a directory-layout archive gets its records when it is closed. Each call
// walks the directory to its end: for many entries use the package writer.
// Returns 1 and ArchiveError 0; 0 with ArchiveError 12 (invalid archive or
// arguments), 1 (no memory), 8 (the data or a record could not be written).
int AddArchiveEntry(PackageArchive* archive, const ArchiveEntry* model, uint16_t method, const void* content,
                    size_t contentSize);

#endif

// Writing packages: entries encoded (stored or zlib at the best level),
// placed in the sequential or the directory layout, and cut into volumes.
// Records go through the package library's own writers.
#ifndef TOOLS_PACKAGE_WRITER_H
#define TOOLS_PACKAGE_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "file_walk.h"
#include "progress.h"

// Largest volume file: file positions of the format's readers are signed 32-bit.
constexpr uint64_t kMaxVolumeSize = 0x7FFFFFFF;

// The name the package library opens for `path`: ".DUV" appended when the
// last component has no extension (PACKAGE -> PACKAGE.DUV; PACKAGE.EXE and
// "PACKAGE." stay as they are).
std::string ArchiveFileName(const std::string& path);

// The file of volume `number` of the package whose first volume is `path`:
// volume 1 is ArchiveFileName(path); volume n > 1 is the first volume's name
// without its extension, "_n" and ".DUV" (setup.exe -> setup_2.DUV, setup_3.DUV).
std::string VolumeFileName(const std::string& path, unsigned number);

struct WriteOptions {
    uint16_t method = 4;          // 0 stored, 4 zlib
    bool sequential = false;      // sequential instead of directory layout
    uint64_t volumeSize = 0;      // 0: one file, else the most bytes per volume
    uint32_t now = 0;             // header times
};

// Writes `items` (short names assigned) as the package `path`. Each volume is
// a complete archive; an entry that does not fit is cut into pieces, all but
// the last flagged continued. The package's folder is created when missing. Stale volumes of an earlier, longer package
// with the same name are removed. Returns EXIT_OK with `volumes` naming the
// files written, or an exit code with `reason` naming the file at fault.
int WritePackage(const std::string& path, const std::vector<PackItem>& items, const WriteOptions& options,
                 Progress* progress, std::vector<std::string>* volumes, std::string* reason);

#endif

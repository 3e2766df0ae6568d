// Writing packages from the collected entries, through the package
// library's writer: encoding, layout, volumes, the image in front of an
// installer's package, and the atomic replacement of an earlier file of the
// same name all happen there.
#ifndef TOOLS_PACKAGE_WRITER_H
#define TOOLS_PACKAGE_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "file_walk.h"
#include "progress.h"

struct WriteOptions {
    uint16_t method = 4;          // 0 stored, 4 zlib, 14 solid LZMA blocks for the tree entries (bare
                                  // entries, the bootstrap's runtime files, stay zlib: it reads only 0 and 4)
    uint32_t blockSize = 16u << 20;  // content bytes per solid block
    uint32_t dictionarySize = 0;     // the blocks' LZMA dictionary; 0: kBlockDefaultDictionary
    bool sequential = false;      // sequential instead of directory layout
    uint64_t volumeSize = 0;      // 0: one file, else the most bytes per volume
    uint32_t now = 0;             // header times
    unsigned threads = 1;         // threads that encode; the bytes written are the same for any number
    // An installer: the bootstrap's image, written in front of the package's
    // first volume, the file `path` itself; nullptr for a package alone.
    const std::vector<uint8_t>* prefix = nullptr;
};

// Writes `items` (short names assigned) as the package `path`, whose folder is
// created when missing; with options.prefix, the installer `path`, the
// image followed by the package. Returns EXIT_OK with `volumes` naming the
// files written, or an exit code with `reason` naming the file at fault; a
// file that was there before then stays as it was. `progress` may be null.
int WritePackage(const std::string& path, const std::vector<PackItem>& items, const WriteOptions& options,
                 Progress* progress, std::vector<std::string>* volumes, std::string* reason);

// The text for a write to `path` that failed with the system error number
// `error`: "no space left on the disk" when that is the reason, also where
// the C runtime gives another number for it (Wine's gives EINVAL), which is
// seen from the disk's free space.
std::string WriteErrorText(int error, const std::string& path);

#endif

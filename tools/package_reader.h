// Reading packages with the package library: the listing over all volumes,
// the integrity test and the extraction into a folder, following volumes.
// Each walks the entries once, in order.
#ifndef TOOLS_PACKAGE_READER_H
#define TOOLS_PACKAGE_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "code_page.h"
#include "progress.h"

// One entry of a package, its pieces over volumes joined. Names as stored
// (in the package's code page).
struct PackageEntry {
    std::string shortName;
    std::string longName;
    uint16_t method = 0;
    uint32_t modifiedTime = 0;   // from the last piece, as extraction applies it
    uint32_t attributes = 0;     // from the last piece
    uint32_t contentSize = 0;
    uint32_t dataCrc = 0;        // from the last piece
    uint64_t storedSize = 0;     // all pieces
    unsigned firstVolume = 1;
    unsigned lastVolume = 1;
    size_t firstIndex = 0;       // place of the first piece among its volume's records
    uint32_t dataPosition = 0;   // file offset of the first piece's data (entries may share data)
    uint32_t extraWord = 0;      // a solid block's entry: its offset in the decoded block
};

// What the reading commands share: the code page of the stored names, the
// entry patterns (host text; none: every entry), and whether messages give
// the package library's error codes.
struct ReadOptions {
    const CodePage* codePage = nullptr;
    std::vector<std::string> patterns;
    bool verbose = false;
};

// What extract does with a file that is already there.
enum class Existing {
    REFUSE,     // report it and leave it (the default)
    OVERWRITE,  // replace it
    KEEP,       // leave it and say nothing
};

// Reads the directory of every volume of the package `path` (volume files as
// VolumeFileName names them, followed while they exist). EXIT_OK, or an exit
// code with `reason`: EXIT_INPUT when the first volume cannot be opened, is
// not a regular file, or holds no package; EXIT_DAMAGED for a damaged
// directory or a missing volume that an entry continues into (`entries`
// then holds what could be read). Messages show entry names through
// `codePage` when one is given.
int ReadPackage(const std::string& path, std::vector<PackageEntry>* entries, unsigned* volumes,
                std::string* reason, const CodePage* codePage = nullptr);

// Prints the table of the entries that match the patterns, names converted
// back from the code page, to `out`; faults to `messages`. An entry whose
// data is an earlier entry's is marked with that entry's name, and its
// stored bytes count once in the total. Exit code as
// ReadPackage, or EXIT_NO_MATCH when a pattern matched no entry.
int ListPackage(const std::string& path, const ReadOptions& options, FILE* out, FILE* messages);

// Decodes every entry and checks its CRC. Faults go to `messages` one per
// line, naming the entry and the reason; the result is EXIT_OK or the code of
// the first fault.
int TestPackage(const std::string& path, const ReadOptions& options, Progress* progress, FILE* messages);

// Extracts the entries that match the patterns below `folder` through the
// extraction engine's walk (extract::ExtractTree), each at its stored name
// without its anchor, converted from the code page. Every name is checked
// first: an unsafe one, or one that lands on an earlier entry's path, is
// refused and reported. No link or reparse point below `folder` is
// followed; a file is put in place only when complete and intact. Each
// fault is reported and the others are extracted; nothing is removed.
// Result as TestPackage; EXIT_NO_MATCH when a pattern matched no entry.
int ExtractPackage(const std::string& path, const std::string& folder, const ReadOptions& options,
                   Existing existing, Progress* progress, FILE* messages);

#endif

// Reading packages with the package library: the listing over all volumes,
// the integrity test and the extraction into a folder, following volumes.
#ifndef TOOLS_PACKAGE_READER_H
#define TOOLS_PACKAGE_READER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "progress.h"

// One entry of a package, its pieces over volumes joined.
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
};

// The text for an ArchiveError code, for messages.
std::string ArchiveErrorText(uint32_t code);

// Reads the directory of every volume of the package `path` (volume files as
// VolumeFileName names them, followed while they exist). EXIT_OK, or an exit
// code with `reason`: EXIT_INPUT when the first volume cannot be opened or
// holds no package, EXIT_DAMAGED for a damaged directory or a missing volume
// that an entry continues into (`entries` then holds what could be read).
int ReadPackage(const std::string& path, std::vector<PackageEntry>* entries, unsigned* volumes,
                std::string* reason);

// Prints the table of entries to `out`. Exit code as ReadPackage.
int ListPackage(const std::string& path, FILE* out, std::string* reason);

// Decodes every entry and checks its CRC. Faults go to `messages` one per
// line, naming the entry and the reason; the result is EXIT_OK or the code of
// the first fault.
int TestPackage(const std::string& path, Progress* progress, FILE* messages);

// Extracts the entries whose long or short name matches one of `patterns`
// (the package library's wildcard rules; all entries when empty) below
// `folder`, each at the relative path EntryRelativePath gives. Entries whose
// names are unsafe are refused and reported. Result as TestPackage.
int ExtractPackage(const std::string& path, const std::string& folder, const std::vector<std::string>& patterns,
                   Progress* progress, FILE* messages);

#endif

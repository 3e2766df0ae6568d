// Adding entries to a package that this process is creating. The bootstrap
// never writes packages; tools, tests, the fuzz seeds and the benchmark do.
//
// This header must not include <windows.h>.
#ifndef ARCHIVE_ARCHIVE_WRITER_H
#define ARCHIVE_ARCHIVE_WRITER_H

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"

// Appends an entry holding `content` to an archive created by OpenArchive
// (OPEN_TRUNCATE, a missing file, or OPEN_APPEND on a file without a
// header), in either layout. `method` is METHOD_STORED or METHOD_ZLIB (a
// zlib stream at the best compression level). From `model` it takes the
// names, modifiedTime, attributes, flags and extraWord; it fills in the
// record constants, the sizes, dataCrc and dataPosition itself. A
// sequential archive gets the record, the data and a new EndRecord at once;
// a directory-layout archive gets its records when it is closed.
// Returns 1 and ArchiveError 0; 0 with ArchiveError 12 (invalid archive or
// arguments), 1 (no memory), 8 (the data or a record could not be written).
int AddArchiveEntry(PackageArchive* archive, const ArchiveEntry* model, uint16_t method, const void* content,
                    size_t contentSize);

#endif

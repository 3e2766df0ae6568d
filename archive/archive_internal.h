// Helpers shared inside the archive library; not part of its interface.
#ifndef ARCHIVE_ARCHIVE_INTERNAL_H
#define ARCHIVE_ARCHIVE_INTERNAL_H

#include <cstdint>

struct PackageArchive;

// The part of `path` after its last '\', '/' or drive colon, as _splitpath
// takes file name and extension.
const char* LastPathComponent(const char* path);

// The current time as the format's 32-bit count of seconds.
uint32_t CurrentTime();

// Ends the archive's inflater and releases its buffers when they exist.
void EndInflater(PackageArchive* archive);

#endif

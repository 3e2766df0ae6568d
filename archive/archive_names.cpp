// The names of archive files: the ".DUV" rule of the open, the names of
// the further volumes of a split package, and the last part of a path that
// the open, the records and the extraction take. Depends on no other file
// of the library.
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "archive_internal.h"

namespace {

int Refuse(char* name, size_t size) {
    if (name != nullptr && size > 0) name[0] = '\0';
    return 0;
}

}  // namespace

const char* FileNamePart(const char* name) {
    const char* last = name;
    for (const char* p = name; *p != '\0'; p++) {
        if (*p == '\\' || *p == '/') last = p + 1;
    }
    return last;
}

const char* LastPathComponent(const char* path) {
    const char* last = FileNamePart(path);
    // A drive colon counts as a separator when no later one follows.
    if (path[0] != '\0' && path[1] == ':' && last < path + 2) last = path + 2;
    return last;
}

int ArchiveFileName(const char* path, char* name, size_t size) {
    if (path == nullptr || name == nullptr) return Refuse(name, size);
    bool hasExtension = strchr(LastPathComponent(path), '.') != nullptr;
    int written = snprintf(name, size, hasExtension ? "%s" : "%s.DUV", path);
    if (written < 0 || static_cast<size_t>(written) >= size || static_cast<size_t>(written) > kMaxArchiveName) {
        return Refuse(name, size);
    }
    return 1;
}

int VolumeFileName(const char* path, uint32_t number, char* name, size_t size) {
    char first[kMaxArchiveName + 1];
    if (!ArchiveFileName(path, first, sizeof first)) return Refuse(name, size);
    if (number <= 1) {
        int written = snprintf(name, size, "%s", first);
        return written >= 0 && static_cast<size_t>(written) < size ? 1 : Refuse(name, size);
    }
    // The first volume's name always has an extension: cut it off.
    const char* last = LastPathComponent(first);
    size_t stem = static_cast<size_t>(strrchr(last, '.') - first);
    int written = snprintf(name, size, "%.*s_%u.DUV", static_cast<int>(stem), first, number);
    if (written < 0 || static_cast<size_t>(written) >= size || static_cast<size_t>(written) > kMaxArchiveName) {
        return Refuse(name, size);
    }
    return 1;
}

// The file-system seam on POSIX systems: paths are bytes, wide paths are
// turned into UTF-8, and no call follows a link it did not expect.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "archive/archive_file.h"
#include "qstpkg.h"
#include "sdk_platform.h"

namespace qstsdk {

int NarrowToNative(const char* text, NativePath* path) {
    *path = text;
    return QST_OK;
}

int WideToNative(const wchar_t* text, NativePath* path) {
    path->clear();
    for (const wchar_t* p = text; *p != L'\0'; p++) {
        uint32_t c = static_cast<uint32_t>(*p);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return QST_BAD_PATH;
        if (c < 0x80) {
            *path += static_cast<char>(c);
        } else if (c < 0x800) {
            *path += static_cast<char>(0xC0 | (c >> 6));
            *path += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *path += static_cast<char>(0xE0 | (c >> 12));
            *path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *path += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *path += static_cast<char>(0xF0 | (c >> 18));
            *path += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *path += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return QST_OK;
}

int NativeToLibrary(const NativePath& path, std::string* narrow) {
    *narrow = path;
    return QST_OK;
}

int EntryNameToNative(const std::string& name, NativePath* component) {
    *component = name;
    return QST_OK;
}

NativePath JoinPath(const NativePath& folder, const NativePath& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

NativePath ParentPath(const NativePath& path) {
    size_t slash = path.find_last_of('/');
    if (slash == NativePath::npos) return NativePath();
    return slash == 0 ? NativePath("/") : path.substr(0, slash);
}

NativePath TemporaryName(const NativePath& folder, unsigned n) {
    return JoinPath(folder, "~qst" + std::to_string(n) + ".tmp");
}

PathKind Inspect(const NativePath& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return PathKind::Missing;
    if (S_ISLNK(status.st_mode)) return PathKind::Link;
    if (S_ISDIR(status.st_mode)) return PathKind::Directory;
    if (S_ISREG(status.st_mode)) return PathKind::File;
    return PathKind::Other;
}

namespace {

int ResultFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return QST_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return QST_DISK_FULL;
    case ENAMETOOLONG:
        return QST_BAD_PATH;
    case ELOOP:
        return QST_LINK_IN_TARGET;
    default:
        return QST_WRITE_FAILED;
    }
}

}  // namespace

int MakeFolder(const NativePath& path) {
    if (mkdir(path.c_str(), 0777) == 0) return QST_OK;
    return errno == EEXIST ? kNameTaken : ResultFromErrno(errno);
}

FILE* CreateNewFile(const NativePath& path, uint32_t attributes, int* result) {
    // Read-only is the one bit with a POSIX form: a mode without write
    // rights, which does not stop this descriptor writing.
    mode_t mode = (attributes & 0x01) != 0 ? 0444 : 0666;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *result = errno == EEXIST ? kNameTaken : ResultFromErrno(errno);
        return nullptr;
    }
    FILE* stream = fdopen(fd, "w+b");
    if (stream == nullptr) {
        *result = QST_NO_MEMORY;
        close(fd);
        unlink(path.c_str());
    }
    return stream;
}

int ReplaceWith(const NativePath& from, const NativePath& to) {
    return rename(from.c_str(), to.c_str()) == 0 ? QST_OK : ResultFromErrno(errno);
}

void RemoveFile(const NativePath& path) { unlink(path.c_str()); }

void RemoveFolder(const NativePath& path) { rmdir(path.c_str()); }

bool CreationSetsAttributes(uint32_t) { return true; }

void ApplyAttributes(const NativePath& path, uint32_t attributes) { SetPathAttributes(path.c_str(), attributes); }

int WriteFailure(int error, const NativePath& folder, uint64_t needed) {
    struct statvfs volume;
    if (statvfs(folder.empty() ? "." : folder.c_str(), &volume) == 0 &&
        static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize < needed) {
        return QST_DISK_FULL;
    }
    return ResultFromErrno(error);
}

}  // namespace qstsdk

// The engine's platform surface on POSIX systems: folders held as
// descriptors, everything below them reached with the *at calls and
// O_NOFOLLOW, iconv for code pages.
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <wctype.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "extract_platform.h"

namespace extract {

struct HeldFolder {
    int descriptor;
};

namespace {

int ResultFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return DISK_FULL;
    case ENAMETOOLONG:
        return BAD_PATH;
    case ELOOP:
        return LINK_IN_TARGET;
    default:
        return WRITE_FAILED;
    }
}

bool Identity(int descriptor, const char* name, uint64_t identity[2]) {
    struct stat info;
    int done = name != nullptr ? fstatat(descriptor, name, &info, AT_SYMLINK_NOFOLLOW) : fstat(descriptor, &info);
    if (done != 0) return false;
    identity[0] = static_cast<uint64_t>(info.st_dev);
    identity[1] = static_cast<uint64_t>(info.st_ino);
    return true;
}

}  // namespace

bool LoadCodePageCharacters(unsigned number, uint32_t characters[256]) {
    std::string name = "CP" + std::to_string(number);
    iconv_t converter = iconv_open("UTF-32LE", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    for (unsigned byte = 0; byte < 256; byte++) {
        char in = static_cast<char>(byte);
        char* inPointer = &in;
        size_t inLeft = 1;
        unsigned char out[16];
        char* outPointer = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        bool ok = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1) &&
                  iconv(converter, nullptr, nullptr, &outPointer, &outLeft) != static_cast<size_t>(-1);
        size_t produced = sizeof out - outLeft;
        uint32_t c = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
        characters[byte] = ok && produced == 4 && !(c >= 0x80 && c <= 0x9F) ? c : kNoCharacter;
    }
    iconv_close(converter);
    return true;
}

uint32_t UpperCase(uint32_t character) {
    // The full Unicode case mapping comes with the C.UTF-8 locale; without it only ASCII.
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (unicode == static_cast<locale_t>(0)) {
        return character < 0x80 && character >= 'a' && character <= 'z' ? character - 0x20 : character;
    }
    return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(character), unicode));
}

HeldFolder* HoldFolderPath(const NativePath& path, int* result) {
    int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        *result = errno == ENOENT ? NO_ENTRY : errno == ENOTDIR ? WRITE_FAILED : ResultFromErrno(errno);
        return nullptr;
    }
    return new HeldFolder{descriptor};
}

HeldFolder* HoldFolderIn(HeldFolder* parent, const NativePath& name, bool create, bool* created, int* result) {
    *created = create && mkdirat(parent->descriptor, name.c_str(), 0777) == 0;
    if (create && !*created && errno != EEXIST) {
        *result = ResultFromErrno(errno);
        return nullptr;
    }
    int descriptor = openat(parent->descriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) return new HeldFolder{descriptor};
    int error = errno;
    Kind kind = InspectIn(parent, name);
    *result = kind == Kind::LINK      ? LINK_IN_TARGET
              : kind == Kind::MISSING ? (create ? ResultFromErrno(error) : NO_ENTRY)
              : kind != Kind::FOLDER  ? WRITE_FAILED
                                      : ResultFromErrno(error);
    return nullptr;
}

void ReleaseFolder(HeldFolder* folder) {
    close(folder->descriptor);
    delete folder;
}

void FolderIdentity(const HeldFolder* folder, uint64_t identity[2]) { Identity(folder->descriptor, nullptr, identity); }

Kind InspectIn(HeldFolder* folder, const NativePath& name) {
    struct stat info;
    if (fstatat(folder->descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::MISSING;
    if (S_ISLNK(info.st_mode)) return Kind::LINK;
    if (S_ISDIR(info.st_mode)) return Kind::FOLDER;
    if (S_ISREG(info.st_mode)) return Kind::FILE;
    return Kind::OTHER;
}

FILE* CreateFileIn(HeldFolder* folder, const NativePath& name, uint32_t attributes, uint64_t identity[2],
                   int* result) {
    // Read-only is the one bit with a POSIX form: a mode without write
    // rights, which does not stop this descriptor writing.
    mode_t mode = (attributes & 0x01) != 0 ? 0444 : 0666;
    int descriptor =
        openat(folder->descriptor, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0) {
        *result = errno == EEXIST ? NAME_TAKEN : ResultFromErrno(errno);
        return nullptr;
    }
    Identity(descriptor, nullptr, identity);
    FILE* stream = fdopen(descriptor, "w+b");
    if (stream == nullptr) {
        *result = NO_MEMORY;
        close(descriptor);
        unlinkat(folder->descriptor, name.c_str(), 0);
    }
    return stream;
}

bool CreationSetsAttributes(uint32_t) { return true; }

int RenameIn(HeldFolder* folder, const NativePath& from, const NativePath& to) {
    if (renameat(folder->descriptor, from.c_str(), folder->descriptor, to.c_str()) == 0) return OK;
    return ResultFromErrno(errno);
}

void ApplyAttributesIn(HeldFolder* folder, const NativePath& name, uint32_t attributes) {
    if ((attributes & 0x01) == 0) return;
    struct stat info;
    if (fstatat(folder->descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
    fchmodat(folder->descriptor, name.c_str(), info.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH), 0);
}

void RemoveIn(HeldFolder* parent, const NativePath& name, const uint64_t identity[2], bool isFolder,
              HeldFolder* held) {
    if (held != nullptr) ReleaseFolder(held);
    uint64_t now[2];
    if (parent == nullptr || !Identity(parent->descriptor, name.c_str(), now)) return;
    if (now[0] != identity[0] || now[1] != identity[1]) return;  // no longer what this call made
    unlinkat(parent->descriptor, name.c_str(), isFolder ? AT_REMOVEDIR : 0);
}

int WriteFailureIn(HeldFolder* folder, int error, uint64_t size) {
    if (error == ENOSPC || error == EDQUOT) return DISK_FULL;
    struct statvfs volume;
    uint64_t room = size > (1u << 16) ? size : (1u << 16);
    if (fstatvfs(folder->descriptor, &volume) == 0 && static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize < room) {
        return DISK_FULL;
    }
    return error == 0 ? WRITE_FAILED : ResultFromErrno(error);
}

NativePath JoinNative(const NativePath& folder, const NativePath& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool SplitNative(const NativePath& path, NativePath* parent, NativePath* name) {
    NativePath trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    size_t slash = trimmed.find_last_of('/');
    if (trimmed.empty() || trimmed == "/") return false;
    *name = slash == NativePath::npos ? trimmed : trimmed.substr(slash + 1);
    *parent = slash == NativePath::npos ? NativePath(".") : slash == 0 ? NativePath("/") : trimmed.substr(0, slash);
    return !name->empty() && *name != "." && *name != "..";
}

int NativeName(unsigned codePage, const std::string& component, NativePath* native) {
    // File names are UTF-8 here: each byte through the code page's table,
    // loaded once per code page.
    static std::mutex tablesLock;
    static std::map<unsigned, std::array<uint32_t, 256>> tables;
    const uint32_t* characters;
    {
        std::lock_guard<std::mutex> hold(tablesLock);
        auto known = tables.find(codePage);
        if (known == tables.end()) {
            std::array<uint32_t, 256> table;
            if (!LoadCodePageCharacters(codePage, table.data())) return BAD_PATH;
            known = tables.emplace(codePage, table).first;
        }
        characters = known->second.data();
    }
    native->clear();
    for (unsigned char byte : component) {
        uint32_t c = characters[byte];
        if (c == kNoCharacter || c == 0) return BAD_PATH;
        if (c < 0x80) {
            *native += static_cast<char>(c);
        } else if (c < 0x800) {
            *native += static_cast<char>(0xC0 | c >> 6);
            *native += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *native += static_cast<char>(0xE0 | c >> 12);
            *native += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *native += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *native += static_cast<char>(0xF0 | c >> 18);
            *native += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            *native += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *native += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return OK;
}

NativePath BesideName(const NativePath& name, unsigned n) { return name + "." + std::to_string(n) + ".qsttmp"; }

bool NarrowFileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace extract

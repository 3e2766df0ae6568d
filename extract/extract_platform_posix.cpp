// The engine's platform surface on POSIX systems: folders held as
// descriptors, everything below them reached with the *at calls and
// O_NOFOLLOW, iconv for code pages.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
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

// Maps an errno to the engine's result; any errno not listed, ENOENT and EEXIST included, becomes
// WRITE_FAILED, so callers that must tell those apart test errno first, as DiskResult and
// HoldFolderPath do.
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

// Fills identity with device and inode, the pair that names a file on POSIX: with a name, the
// entry in the folder, a link not followed; with null, the descriptor itself. On false identity is
// left as it was.
bool Identity(int descriptor, const char* name, uint64_t identity[2]) {
    struct stat info;
    int done = name != nullptr ? fstatat(descriptor, name, &info, AT_SYMLINK_NOFOLLOW) : fstat(descriptor, &info);
    if (done != 0) return false;
    identity[0] = static_cast<uint64_t>(info.st_dev);
    identity[1] = static_cast<uint64_t>(info.st_ino);
    return true;
}

}  // namespace

// Builds the byte-to-Unicode table for code page `number` by converting each byte on its own with
// iconv into UTF-32LE. False only when iconv knows no encoding "CP<number>"; single bytes it
// cannot convert get kNoCharacter.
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
        // The shift state is reset before each byte, so one byte's state or failure does not carry
        // into the next.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // The second call, with null input, flushes pending output; a byte counts only when both
        // calls succeed and exactly four bytes, one UTF-32 unit, came out.
        bool ok = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<size_t>(-1) &&
                  iconv(converter, nullptr, nullptr, &outPointer, &outLeft) != static_cast<size_t>(-1);
        size_t produced = sizeof out - outLeft;
        uint32_t c = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
        // Characters 0x80 to 0x9F are refused as well, e.g. a byte that converts to U+0085 gets
        // kNoCharacter.
        characters[byte] = ok && produced == 4 && !(c >= 0x80 && c <= 0x9F) ? c : kNoCharacter;
    }
    iconv_close(converter);
    return true;
}

// Upper-cases one code point with towupper_l under a C.UTF-8 locale made on the first call and
// kept for the process; when newlocale fails only 'a' to 'z' shift, e.g. 0x61 gives 0x41 while
// 0xE9 stays 0xE9.
uint32_t UpperCase(uint32_t character) {
    // The full Unicode case mapping comes with the C.UTF-8 locale; without it only ASCII.
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (unicode == static_cast<locale_t>(0)) {
        return character < 0x80 && character >= 'a' && character <= 'z' ? character - 0x20 : character;
    }
    return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(character), unicode));
}

HeldFolder* HoldFolderPath(const NativePath& path, int* result) {
    // Plain open follows links anywhere in the path, the last component too; with O_DIRECTORY a
    // non-folder fails with ENOTDIR, read as WRITE_FAILED.
    int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        *result = errno == ENOENT ? NO_ENTRY : errno == ENOTDIR ? WRITE_FAILED : ResultFromErrno(errno);
        return nullptr;
    }
    return new HeldFolder{descriptor};
}

HeldFolder* HoldFolderIn(HeldFolder* parent, const NativePath& name, bool create, bool* created, int* result) {
    *created = create && mkdirat(parent->descriptor, name.c_str(), 0777) == 0;
    // EEXIST is not a failure: whatever is already there is judged by the open below.
    if (create && !*created && errno != EEXIST) {
        *result = ResultFromErrno(errno);
        return nullptr;
    }
    // O_NOFOLLOW refuses a link at name and O_DIRECTORY anything that is not a folder.
    int descriptor = openat(parent->descriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) return new HeldFolder{descriptor};
    // Saved because InspectIn's fstatat may overwrite errno.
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

// Device and inode of the held descriptor, so they still describe the folder after any rename of
// its path.
void FolderIdentity(const HeldFolder* folder, uint64_t identity[2]) { Identity(folder->descriptor, nullptr, identity); }

// Any fstatat failure, not only absence, reads as MISSING; a link is LINK whatever it leads to.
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
    // "w+b" matches the O_RDWR descriptor; fdopen does not truncate.
    FILE* stream = fdopen(descriptor, "w+b");
    if (stream == nullptr) {
        *result = NO_MEMORY;
        close(descriptor);
        // The file just made is unlinked again, so a failed call leaves no empty file behind.
        unlinkat(folder->descriptor, name.c_str(), 0);
    }
    return stream;
}

// True for any bits, since read-only, given as the mode at creation, is the only attribute POSIX
// keeps here.
bool CreationSetsAttributes(uint32_t) { return true; }

int RenameIn(HeldFolder* folder, const NativePath& from, const NativePath& to) {
    // The target's own mode does not matter to renameat, so a read-only file at `to` is replaced
    // too; only the folder's rights count.
    if (renameat(folder->descriptor, from.c_str(), folder->descriptor, to.c_str()) == 0) return OK;
    return ResultFromErrno(errno);
}

// Only the read-only bit has an effect, and only on a plain file; a link or anything else at name
// is left as it is.
void ApplyAttributesIn(HeldFolder* folder, const NativePath& name, uint32_t attributes) {
    if ((attributes & 0x01) == 0) return;
    struct stat info;
    if (fstatat(folder->descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
    // Clears only the write bits of the current mode, e.g. 0644 becomes 0444; flags 0 apply it to
    // the entry itself, which is a plain file as just checked.
    fchmodat(folder->descriptor, name.c_str(), info.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH), 0);
}

void RemoveIn(HeldFolder* parent, const NativePath& name, const uint64_t identity[2], bool isFolder,
              HeldFolder* held) {
    // The held handle is released first, whatever follows, so the caller must not use it after
    // this call.
    if (held != nullptr) ReleaseFolder(held);
    uint64_t now[2];
    // A null parent, or a name with nothing there any more, means there is nothing to remove.
    if (parent == nullptr || !Identity(parent->descriptor, name.c_str(), now)) return;
    if (now[0] != identity[0] || now[1] != identity[1]) return;  // no longer what this call made
    // AT_REMOVEDIR removes only an empty folder; a failure is not reported.
    unlinkat(parent->descriptor, name.c_str(), isFolder ? AT_REMOVEDIR : 0);
}

// A full-disk or quota errno is DISK_FULL outright; any other still counts as DISK_FULL when the
// volume shows too little room.
int WriteFailureIn(HeldFolder* folder, int error, uint64_t size) {
    if (error == ENOSPC || error == EDQUOT) return DISK_FULL;
    struct statvfs volume;
    // The room needed is the file size but at least 65536 bytes: a 1000-byte file needs 65536
    // free, a 1048576-byte file 1048576.
    uint64_t room = size > (1u << 16) ? size : (1u << 16);
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize; when fstatvfs fails
    // the room test is skipped.
    if (fstatvfs(folder->descriptor, &volume) == 0 && static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize < room) {
        return DISK_FULL;
    }
    // Error 0 is a failure that came with no errno.
    return error == 0 ? WRITE_FAILED : ResultFromErrno(error);
}

// An empty folder gives name alone and a trailing slash is not doubled: "/" and "a" give "/a", "x"
// and "a" give "x/a".
NativePath JoinNative(const NativePath& folder, const NativePath& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Trailing slashes go, a lone "/" stays, and the text after the last slash is the name: "a/b/"
// gives "a" and "b", "/b" gives "/" and "b", "b" gives "." and "b"; empty, root, "." or ".." give
// false.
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
    // Tables are cached per code page under the lock; std::map entries keep their address on later
    // inserts, so the pointer taken here stays valid after the lock is dropped.
    static std::map<unsigned, std::array<uint32_t, 256>> tables;
    const uint32_t* characters;
    {
        std::lock_guard<std::mutex> hold(tablesLock);
        auto known = tables.find(codePage);
        if (known == tables.end()) {
            std::array<uint32_t, 256> table;
            // An unknown code page caches nothing, so each later call for it tries iconv_open
            // again.
            if (!LoadCodePageCharacters(codePage, table.data())) return BAD_PATH;
            known = tables.emplace(codePage, table).first;
        }
        characters = known->second.data();
    }
    native->clear();
    for (unsigned char byte : component) {
        uint32_t c = characters[byte];
        // An unmappable byte, or one that maps to NUL, makes the whole name BAD_PATH; native may
        // then hold the part done so far.
        if (c == kNoCharacter || c == 0) return BAD_PATH;
        // Each character is encoded as UTF-8: U+00E9 gives 0xC3 0xA9, U+20AC gives 0xE2 0x82 0xAC.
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

// E.g. "data.bin" at attempt 3 gives "data.bin.3.qsttmp"; each n gives a different name.
NativePath BesideName(const NativePath& name, unsigned n) { return name + "." + std::to_string(n) + ".qsttmp"; }

// stat follows links, so a link to a plain file counts; a folder or device does not.
bool NarrowFileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ---------------------------------------------------------------- disk

struct OpenedFile {
    // Opened read-only, without following a link, and checked to be a plain file.
    int descriptor;
    int folder;  // the held folder's descriptor, for the removal
    // The name in that folder, looked up again at removal.
    NativePath name;
    // Recorded as asked; on POSIX both uses open the file the same way.
    bool forRemoval;
};

namespace {

// On top of ResultFromErrno: missing is NO_ENTRY, an existing name NAME_TAKEN, a non-empty folder
// WRITE_FAILED, and busy as HELD_FOR_NOW.
int DiskResult(int error) {
    if (error == ENOENT) return NO_ENTRY;
    if (error == EEXIST || error == ENOTEMPTY) return error == EEXIST ? NAME_TAKEN : WRITE_FAILED;
    if (error == EBUSY || error == ETXTBSY) return HELD_FOR_NOW;
    return ResultFromErrno(error);
}

// What lies at `name`, refused as a result when it is not `wanted`.
int ExpectAt(int folder, const NativePath& name, mode_t wanted) {
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return DiskResult(errno);
    if (S_ISLNK(info.st_mode)) return LINK_IN_TARGET;
    // Only the S_IFMT type bits are compared; the link test comes first, so a link gives
    // LINK_IN_TARGET even when S_IFLNK is wanted, which RemoveLinkIn relies on.
    return (info.st_mode & S_IFMT) == wanted ? OK : WRITE_FAILED;
}

}  // namespace

// usleep takes microseconds: 250 gives 250000.
void PauseMilliseconds(unsigned milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

int NativeNameUtf8(const std::string& component, NativePath* native) {
    // Names are UTF-8 bytes here already: only their form is checked.
    for (size_t i = 0; i < component.size();) {
        unsigned char c = static_cast<unsigned char>(component[i]);
        // The lead byte sets the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a stray
        // continuation byte or 0xF8 and above gives 0, so 0xC3 0xA9 passes while 0xC3 alone at the
        // end fails.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > component.size()) return BAD_PATH;
        for (size_t k = 1; k < length; k++) {
            if ((static_cast<unsigned char>(component[i + k]) & 0xC0) != 0x80) return BAD_PATH;
        }
        i += length;
    }
    *native = component;
    return OK;
}

int ListFolderIn(HeldFolder* folder, std::vector<NativePath>* names) {
    // A second descriptor for "." is opened because fdopendir takes over its descriptor and
    // closedir closes it, while the held one must stay open.
    int copy = openat(folder->descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return DiskResult(errno);
    DIR* listing = fdopendir(copy);
    if (listing == nullptr) {
        close(copy);
        return DiskResult(errno);
    }
    names->clear();
    // Entries come in the file system's order; a readdir error ends the loop as the end does.
    while (struct dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    closedir(listing);
    return OK;
}

int MakeFolderIn(HeldFolder* folder, const NativePath& name) {
    // Mode 0777 is narrowed by the umask; an existing entry of any kind gives NAME_TAKEN.
    return mkdirat(folder->descriptor, name.c_str(), 0777) == 0 ? OK : DiskResult(errno);
}

int MoveBetween(HeldFolder* fromFolder, const NativePath& from, HeldFolder* toFolder, const NativePath& to) {
    // RENAME_NOREPLACE makes the check and the move one step, so an entry appearing at `to`
    // meanwhile is not overwritten.
    if (renameat2(fromFolder->descriptor, from.c_str(), toFolder->descriptor, to.c_str(), RENAME_NOREPLACE) == 0) {
        return OK;
    }
    return DiskResult(errno);
}

int CopyBetween(HeldFolder* fromFolder, const NativePath& from, HeldFolder* toFolder, const NativePath& to) {
    // O_NOFOLLOW makes a link at `from` fail with ELOOP.
    int source = openat(fromFolder->descriptor, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) return errno == ELOOP ? LINK_IN_TARGET : DiskResult(errno);
    struct stat info;
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(source);
        return WRITE_FAILED;
    }
    // Created fresh with the source's permission, set-id and sticky bits, narrowed by the umask;
    // an existing `to` gives NAME_TAKEN and is left alone.
    int target = openat(toFolder->descriptor, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        info.st_mode & 07777);
    if (target < 0) {
        int error = errno;
        close(source);
        return DiskResult(error);
    }
    char buffer[1 << 14];
    int result = OK;
    for (;;) {
        ssize_t got = read(source, buffer, sizeof buffer);
        // A read cut short by a signal is retried; 0 ends the copy.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) result = DiskResult(errno);
            break;
        }
        // write may take fewer bytes than asked; the loop goes on from where it stopped.
        for (ssize_t done = 0; done < got && result == OK;) {
            ssize_t put = write(target, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR) result = DiskResult(errno);
            if (put > 0) done += put;
        }
        if (result != OK) break;
    }
    // Times come from the source's fstat; they are set after the last write, which would otherwise
    // move the modification time.
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (result == OK) futimens(target, times);
    // fsync makes a failed flush show up as the result before the file is closed.
    if (result == OK && fsync(target) != 0) result = DiskResult(errno);
    if (close(target) != 0 && result == OK) result = DiskResult(errno);
    close(source);
    // On any failure the partial copy is removed by name.
    if (result != OK) unlinkat(toFolder->descriptor, to.c_str(), 0);
    return result;
}

int OpenFileIn(HeldFolder* folder, const NativePath& name, bool forRemoval, OpenedFile** file) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the type check below then refuses;
    // O_NOFOLLOW refuses a link.
    int descriptor = openat(folder->descriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        int error = errno;
        // When the open fails, what is at the name decides: a link or non-file gets its own
        // result, a plain file the open's errno.
        int kind = ExpectAt(folder->descriptor, name, S_IFREG);
        return kind != OK ? kind : DiskResult(error);
    }
    struct stat info;
    // The check is on the opened descriptor, so it judges what was actually opened, not what the
    // name leads to now.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        return WRITE_FAILED;
    }
    *file = new OpenedFile{descriptor, folder->descriptor, name, forRemoval};
    return OK;
}

// One read, possibly shorter than size; it is retried only when a signal cut it short.
int ReadOpened(OpenedFile* file, void* buffer, size_t size, size_t* got) {
    for (;;) {
        ssize_t read_ = read(file->descriptor, buffer, size);
        if (read_ < 0 && errno == EINTR) continue;
        if (read_ < 0) return DiskResult(errno);
        *got = static_cast<size_t>(read_);
        return OK;
    }
}

int RemoveOpened(OpenedFile* file) {
    // POSIX removes names only: the name is removed while it still leads
    // to the file that was opened and checked.
    uint64_t opened[2], named[2];
    // Stays CANCELLED when either identity cannot be read or the name now leads to another file.
    int result = CANCELLED;
    if (Identity(file->descriptor, nullptr, opened) && Identity(file->folder, file->name.c_str(), named) &&
        opened[0] == named[0] && opened[1] == named[1]) {
        // unlinkat needs rights on the folder only, so a read-only file is removed too.
        result = unlinkat(file->folder, file->name.c_str(), 0) == 0 ? OK : DiskResult(errno);
    }
    // Closed whatever the result, so file must not be used after this call.
    CloseOpened(file);
    return result;
}

void CloseOpened(OpenedFile* file) {
    close(file->descriptor);
    delete file;
}

int WriteFileIn(HeldFolder* folder, const NativePath& name, const std::string& bytes, bool append) {
    // Without O_EXCL an existing file is opened, else one is made; 0666 applies only to a new
    // file.
    int descriptor = openat(folder->descriptor, name.c_str(),
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
    if (descriptor < 0) {
        int error = errno;
        int kind = ExpectAt(folder->descriptor, name, S_IFREG);
        // NO_ENTRY from ExpectAt is set aside in favour of the open's errno; a link gives
        // LINK_IN_TARGET and a folder WRITE_FAILED.
        return kind != OK && kind != NO_ENTRY ? kind : DiskResult(error);
    }
    struct stat info;
    int result = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) ? OK : WRITE_FAILED;
    // Emptied by ftruncate after the type check, so nothing is cut before it is known to be a
    // plain file.
    if (result == OK && !append && ftruncate(descriptor, 0) != 0) result = DiskResult(errno);
    for (size_t done = 0; result == OK && done < bytes.size();) {
        ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno != EINTR) result = DiskResult(errno);
        if (put > 0) done += static_cast<size_t>(put);
    }
    if (result == OK && fsync(descriptor) != 0) result = DiskResult(errno);
    if (close(descriptor) != 0 && result == OK) result = DiskResult(errno);
    return result;
}

HeldFolder* HoldFolderForRemoval(HeldFolder* parent, const NativePath& name, int* result) {
    bool created = false;
    // HoldFolderIn without creation already refuses links, which is all removal needs here.
    return HoldFolderIn(parent, name, false, &created, result);
}

int RemoveHeldFolder(HeldFolder* parent, const NativePath& name, HeldFolder* folder) {
    uint64_t held[2], named[2];
    int result = CANCELLED;
    if (Identity(folder->descriptor, nullptr, held) && Identity(parent->descriptor, name.c_str(), named) &&
        held[0] == named[0] && held[1] == named[1]) {
        // A folder that is not empty fails with ENOTEMPTY, read as WRITE_FAILED.
        result = unlinkat(parent->descriptor, name.c_str(), AT_REMOVEDIR) == 0 ? OK : DiskResult(errno);
    }
    // Released whatever the result, like RemoveOpened's file.
    ReleaseFolder(folder);
    return result;
}

int RemoveLinkIn(HeldFolder* folder, const NativePath& name) {
    int kind = ExpectAt(folder->descriptor, name, S_IFLNK);
    // Here LINK_IN_TARGET from ExpectAt is the case wanted; anything else present gives
    // WRITE_FAILED.
    if (kind != LINK_IN_TARGET) return kind == NO_ENTRY ? NO_ENTRY : WRITE_FAILED;
    // Without AT_REMOVEDIR unlinkat removes the link entry itself, never what it leads to.
    return unlinkat(folder->descriptor, name.c_str(), 0) == 0 ? OK : DiskResult(errno);
}

int RemoveRootFolder(HeldFolder** root, const NativePath& path) {
    NativePath parentPath, name;
    if (!SplitNative(path, &parentPath, &name)) return BAD_PATH;
    // The parent is opened by path, links followed, as the root itself was.
    int parent = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return DiskResult(errno);
    uint64_t held[2], named[2];
    int result = CANCELLED;
    // The entry at name must still be the folder held as *root; a link there has its own identity
    // and so gives CANCELLED.
    if (Identity((*root)->descriptor, nullptr, held) && Identity(parent, name.c_str(), named) &&
        held[0] == named[0] && held[1] == named[1]) {
        result = unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 ? OK : DiskResult(errno);
    }
    close(parent);
    // Only a removed folder is released and nulled; on CANCELLED or any failure *root stays held.
    if (result == OK) {
        ReleaseFolder(*root);
        *root = nullptr;
    }
    return result;
}

}  // namespace extract

// The tool's seam on POSIX systems: UTF-8 text, iconv for code pages, and an
// output folder walked with openat and O_NOFOLLOW.
#include "tool_platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>

#include "code_page.h"

namespace fs = std::filesystem;

void PrepareTerminal() {}

fs::path HostPath(const std::string& text) { return fs::path(text); }

std::string PathText(const fs::path& path) { return path.string(); }

bool HostTextToUnicode(const std::string& text, std::u32string* unicode) { return DecodeUtf8(text, unicode); }

std::string UnicodeToHostText(const std::u32string& text) { return EncodeUtf8(text); }

FILE* OpenInputFile(const fs::path& path) { return fopen(path.c_str(), "rb"); }

bool ReadFileFacts(const fs::path& path, int64_t* modifiedTime, uint32_t* attributes) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    *modifiedTime = static_cast<int64_t>(info.st_mtime);
    *attributes = (info.st_mode & S_IWUSR) == 0 ? 0x01 : 0;
    return true;
}

uint64_t FreeSpace(const fs::path& folder) {
    struct statvfs info;
    if (statvfs(folder.c_str(), &info) != 0) return UINT64_MAX;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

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

struct OutputFolder {
    int descriptor;
};

struct OutputFile {
    FILE* stream;
    int folder;  // descriptor of the file's folder, owned
    std::string name;
    std::string temporary;
    bool replace;
};

OutputFolder* OpenOutputFolder(const fs::path& root, std::string* reason) {
    std::error_code error;
    fs::create_directories(root, error);
    int descriptor = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        *reason = root.string() + ": cannot open the folder: " + strerror(errno);
        return nullptr;
    }
    return new OutputFolder{descriptor};
}

void CloseOutputFolder(OutputFolder* folder) {
    if (folder == nullptr) return;
    close(folder->descriptor);
    delete folder;
}

namespace {

// Why `name` in the folder `at` could not be opened as a folder.
std::string NotAFolder(int at, const std::string& name) {
    struct stat info;
    if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return name + " is a symbolic link, which extraction never follows";
        if (!S_ISDIR(info.st_mode)) return name + " is a file where a folder is needed";
    }
    return name + ": cannot open the folder: " + strerror(errno);
}

}  // namespace

OutputFile* CreateOutputFile(OutputFolder* folder, const std::vector<fs::path>& folders, const fs::path& name,
                             bool replace, bool* exists, std::string* reason) {
    *exists = false;
    reason->clear();
    int at = dup(folder->descriptor);
    if (at < 0) {
        *reason = std::string("cannot open the target folder: ") + strerror(errno);
        return nullptr;
    }
    for (const fs::path& step : folders) {
        if (mkdirat(at, step.c_str(), 0777) != 0 && errno != EEXIST) {
            *reason = step.string() + ": cannot create the folder: " + strerror(errno);
            close(at);
            return nullptr;
        }
        int next = openat(at, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            *reason = NotAFolder(at, step.string());
            close(at);
            return nullptr;
        }
        close(at);
        at = next;
    }
    struct stat info;
    if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && (!replace || S_ISDIR(info.st_mode))) {
        if (S_ISDIR(info.st_mode)) *reason = name.string() + ": a folder of this name is in the way";
        *exists = reason->empty();
        close(at);
        return nullptr;
    }
    for (unsigned n = 1; n < 100; n++) {
        std::string temporary = name.string() + "." + std::to_string(n) + ".qsttmp";
        int descriptor = openat(at, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EEXIST) continue;
        FILE* stream = descriptor >= 0 ? fdopen(descriptor, "w+b") : nullptr;
        if (stream == nullptr) {
            *reason = temporary + ": cannot create: " + strerror(errno);
            if (descriptor >= 0) {
                close(descriptor);
                unlinkat(at, temporary.c_str(), 0);
            }
            close(at);
            return nullptr;
        }
        return new OutputFile{stream, at, name.string(), temporary, replace};
    }
    *reason = name.string() + ": too many temporary files beside it";
    close(at);
    return nullptr;
}

FILE* OutputStream(const OutputFile* file) { return file->stream; }

bool CommitOutputFile(OutputFile* file, uint32_t attributes, bool* exists, std::string* reason) {
    *exists = false;
    bool ok = fflush(file->stream) == 0;
    int error = errno;
    if (ok && (attributes & 0x01) != 0) {
        struct stat info;
        if (fstat(fileno(file->stream), &info) == 0) {
            fchmod(fileno(file->stream), info.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
        }
    }
    if (fclose(file->stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    bool renamed = false;
    if (ok) {
        ok = renameat2(file->folder, file->temporary.c_str(), file->folder, file->name.c_str(),
                       file->replace ? 0 : RENAME_NOREPLACE) == 0;
        error = errno;
        if (!ok && !file->replace && (error == EINVAL || error == ENOSYS)) {
            // A file system without the no-replace rename: a hard link never replaces either.
            ok = linkat(file->folder, file->temporary.c_str(), file->folder, file->name.c_str(), 0) == 0;
            error = errno;
        } else {
            renamed = ok;
        }
        *exists = !ok && error == EEXIST;
    }
    if (!renamed) unlinkat(file->folder, file->temporary.c_str(), 0);
    if (!ok && !*exists) {
        *reason = file->name + ": cannot write: " +
                  (error == ENOSPC ? std::string("no space left on the disk") : strerror(error));
    }
    close(file->folder);
    delete file;
    return ok;
}

void AbandonOutputFile(OutputFile* file) {
    fclose(file->stream);
    unlinkat(file->folder, file->temporary.c_str(), 0);
    close(file->folder);
    delete file;
}

// The tool's seam on POSIX systems: UTF-8 text and the file system by path.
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

// Nothing to prepare: host text here is UTF-8, which terminals show as it is.
void PrepareTerminal() {}

fs::path HostPath(const std::string& text) { return fs::path(text); }

std::string PathText(const fs::path& path) { return path.string(); }

// Since host text is UTF-8, the conversion amounts to validating and decoding UTF-8.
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
    // f_bavail counts the blocks available to unprivileged users, in units of f_frsize bytes.
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

// The tool's seam on Windows: the wide API for file names, and the process's
// ANSI code page (UTF-8 through the manifest) for the command line and
// messages.
#include "tool_platform.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "code_page.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
    }
    return text;
}


}  // namespace

namespace {

UINT consoleCodePage = 0;

void RestoreConsole() { SetConsoleOutputCP(consoleCodePage); }

}  // namespace

void PrepareTerminal() {
    // A console keeps its own code page (the OEM one by default): shown as
    // that, UTF-8 messages would come out garbled. Restored for the shell.
    if (GetACP() != CP_UTF8) return;
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage == 0 || consoleCodePage == CP_UTF8) return;
    if (SetConsoleOutputCP(CP_UTF8)) atexit(RestoreConsole);
}

fs::path HostPath(const std::string& text) { return fs::path(Wide(text, CP_ACP)); }

std::string PathText(const fs::path& path) { return Narrow(path.native()); }

bool HostTextToUnicode(const std::string& text, std::u32string* unicode) {
    return NativeToUnicode(fs::path(Wide(text, CP_ACP)), unicode);
}

std::string UnicodeToHostText(const std::u32string& text) { return Narrow(UnicodeToNative(text).native()); }

FILE* OpenInputFile(const fs::path& path) { return _wfopen(path.c_str(), L"rb"); }

bool ReadFileFacts(const fs::path& path, int64_t* modifiedTime, uint32_t* attributes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        errno = ENOENT;
        return false;
    }
    // 100-ns intervals since 1601 to seconds since 1970.
    const FILETIME& written = data.ftLastWriteTime;
    uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    *modifiedTime = static_cast<int64_t>(ticks / 10000000u) - 11644473600ll;
    *attributes = data.dwFileAttributes & 0x07;
    return true;
}

uint64_t FreeSpace(const fs::path& folder) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return UINT64_MAX;
    return available.QuadPart;
}

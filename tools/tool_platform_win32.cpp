// The tool's seam on Windows: the wide API for file names, the process's ANSI
// code page (UTF-8 through the manifest) for the command line and messages,
// MultiByteToWideChar for code pages, and
// an output folder whose folders are opened one by one, refused when they
// are reparse points, and held open (without delete sharing) while a file
// is written in them, so that nobody can swap them for a link meanwhile.
#include "tool_platform.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "archive/archive_file.h"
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

std::string SystemText(DWORD error) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return "no space left on the disk";
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) length--;
    return length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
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

bool LoadCodePageCharacters(unsigned number, uint32_t characters[256]) {
    CPINFO info;
    if (!GetCPInfo(number, &info) || info.MaxCharSize != 1) return false;
    for (unsigned byte = 0; byte < 256; byte++) {
        char in = static_cast<char>(byte);
        wchar_t out[2];
        int length = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
        uint32_t c = out[0];
        characters[byte] = length == 1 && !(c >= 0x80 && c <= 0x9F) ? c : kNoCharacter;
    }
    return true;
}

uint32_t UpperCase(uint32_t character) {
    if (character > 0xFFFF) return character;
    wchar_t in = static_cast<wchar_t>(character);
    wchar_t out = in;
    // The invariant locale: the same letters on every system, as file names compare.
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1) != 1) return character;
    return out;
}

struct OutputFolder {
    fs::path root;
    HANDLE handle;
};

struct OutputFile {
    FILE* stream;
    fs::path path;
    fs::path temporary;
    bool replace;
    std::vector<HANDLE> folders;  // held open until the file is in place
};

namespace {

// Opens a folder for as long as a file is written in it: others may read and
// write in it, but not rename or delete it.
HANDLE HoldFolder(const fs::path& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

void Release(std::vector<HANDLE>* handles) {
    for (HANDLE handle : *handles) CloseHandle(handle);
    handles->clear();
}

}  // namespace

OutputFolder* OpenOutputFolder(const fs::path& root, std::string* reason) {
    std::error_code error;
    fs::create_directories(root, error);
    // The root is the user's choice: a link there is followed.
    HANDLE handle = CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *reason = PathText(root) + ": cannot open the folder: " + SystemText(GetLastError());
        return nullptr;
    }
    return new OutputFolder{root, handle};
}

void CloseOutputFolder(OutputFolder* folder) {
    if (folder == nullptr) return;
    CloseHandle(folder->handle);
    delete folder;
}

OutputFile* CreateOutputFile(OutputFolder* folder, const std::vector<fs::path>& folders, const fs::path& name,
                             bool replace, bool* exists, std::string* reason) {
    *exists = false;
    reason->clear();
    std::vector<HANDLE> held;
    fs::path at = folder->root;
    for (const fs::path& step : folders) {
        at /= step;
        if (!CreateDirectoryW(at.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *reason = PathText(step) + ": cannot create the folder: " + SystemText(GetLastError());
            Release(&held);
            return nullptr;
        }
        HANDLE handle = HoldFolder(at);
        BY_HANDLE_FILE_INFORMATION info;
        if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
            *reason = PathText(step) + ": cannot open the folder: " + SystemText(GetLastError());
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
            Release(&held);
            return nullptr;
        }
        held.push_back(handle);
        // Asked by path as well: Wine reports a host's symbolic link as a
        // reparse point there, but not through the handle.
        DWORD byPath = GetFileAttributesW(at.c_str());
        if (byPath == INVALID_FILE_ATTRIBUTES || ((info.dwFileAttributes | byPath) & FILE_ATTRIBUTE_REPARSE_POINT)) {
            *reason = PathText(step) + " is a link or another reparse point, which extraction never follows";
        } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *reason = PathText(step) + " is a file where a folder is needed";
        }
        if (!reason->empty()) {
            Release(&held);
            return nullptr;
        }
    }
    fs::path path = at / name;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (!replace || (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) *reason = PathText(name) + ": a folder of this name is in the way";
        *exists = reason->empty();
        Release(&held);
        return nullptr;
    }
    for (unsigned n = 1; n < 100; n++) {
        fs::path temporary = at / (name.native() + L"." + std::to_wstring(n) + L".qsttmp");
        HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
        if (handle == INVALID_HANDLE_VALUE) {
            *reason = PathText(name) + ": cannot create: " + SystemText(GetLastError());
            Release(&held);
            return nullptr;
        }
        FILE* stream = StreamOnNewFileHandle(handle);
        if (stream == nullptr) {
            DeleteFileW(temporary.c_str());
            *reason = PathText(name) + ": cannot open the new file";
            Release(&held);
            return nullptr;
        }
        return new OutputFile{stream, path, temporary, replace, held};
    }
    *reason = PathText(name) + ": too many temporary files beside it";
    Release(&held);
    return nullptr;
}

FILE* OutputStream(const OutputFile* file) { return file->stream; }

bool CommitOutputFile(OutputFile* file, uint32_t attributes, bool* exists, std::string* reason) {
    *exists = false;
    bool ok = fflush(file->stream) == 0;
    int error = errno;
    if (fclose(file->stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        *reason = PathText(file->path.filename()) + ": cannot write: " +
                  (error == ENOSPC ? std::string("no space left on the disk") : strerror(error));
        DeleteFileW(file->temporary.c_str());
    } else if (!MoveFileExW(file->temporary.c_str(), file->path.c_str(),
                            file->replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        DWORD code = GetLastError();
        ok = false;
        *exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
        if (!*exists) *reason = PathText(file->path.filename()) + ": cannot write: " + SystemText(code);
        DeleteFileW(file->temporary.c_str());
    } else if (attributes != 0) {
        SetFileAttributesW(file->path.c_str(), attributes);
    }
    Release(&file->folders);
    delete file;
    return ok;
}

void AbandonOutputFile(OutputFile* file) {
    fclose(file->stream);
    DeleteFileW(file->temporary.c_str());
    Release(&file->folders);
    delete file;
}

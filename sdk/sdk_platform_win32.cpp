// The file-system seam on Windows: every path in UTF-16 through the wide
// calls, so names outside the ANSI code page work; reparse points (links,
// junctions, mount points) are recognised and never followed.
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "archive/archive_file.h"
#include "qstpkg.h"
#include "sdk_platform.h"

namespace qstsdk {

namespace {

int FromMultiByte(const char* text, UINT codePage, NativePath* path) {
    path->clear();
    if (*text == '\0') return QST_OK;
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) return QST_BAD_PATH;
    path->resize(static_cast<size_t>(length));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, &(*path)[0], length);
    path->resize(static_cast<size_t>(length) - 1);
    return QST_OK;
}

// The ANSI form of `path`, or false when a character does not map exactly.
bool ToAnsi(const NativePath& path, std::string* narrow) {
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) return false;
    narrow->resize(static_cast<size_t>(length));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, &(*narrow)[0], length, nullptr, &lossy);
    narrow->resize(static_cast<size_t>(length) - 1);
    return !lossy;
}

int ResultFromError(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return QST_ACCESS_DENIED;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QST_DISK_FULL;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return QST_BAD_PATH;
    default:
        return QST_WRITE_FAILED;
    }
}

}  // namespace

int NarrowToNative(const char* text, NativePath* path) { return FromMultiByte(text, CP_ACP, path); }

int WideToNative(const wchar_t* text, NativePath* path) {
    *path = text;
    return QST_OK;
}

int NativeToLibrary(const NativePath& path, std::string* narrow) {
    if (ToAnsi(path, narrow)) return QST_OK;
    // The short form of every component is plain ASCII where the volume
    // keeps short names.
    DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (length == 0) return QST_BAD_PATH;
    NativePath shortPath(length, L'\0');
    length = GetShortPathNameW(path.c_str(), &shortPath[0], length);
    if (length == 0 || length >= shortPath.size()) return QST_BAD_PATH;
    shortPath.resize(length);
    return ToAnsi(shortPath, narrow) ? QST_OK : QST_BAD_PATH;
}

int EntryNameToNative(const std::string& name, NativePath* component) {
    return FromMultiByte(name.c_str(), CP_ACP, component);
}

NativePath JoinPath(const NativePath& folder, const NativePath& name) {
    if (folder.empty()) return name;
    wchar_t last = folder.back();
    return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

NativePath ParentPath(const NativePath& path) {
    size_t slash = path.find_last_of(L"\\/");
    if (slash == NativePath::npos) return NativePath();
    // "C:\" keeps its backslash: "C:" alone would mean the drive's current folder.
    if (slash == 2 && path[1] == L':') return path.substr(0, 3);
    return path.substr(0, slash);
}

NativePath TemporaryName(const NativePath& folder, unsigned n) {
    return JoinPath(folder, L"~qst" + std::to_wstring(n) + L".tmp");
}

PathKind Inspect(const NativePath& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    // The name's attributes and those of the opened link itself do not
    // always agree on the reparse bit (Wine shows a host link only in the
    // former): either one saying so is enough.
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileInformationByHandle(handle, &information)) attributes |= information.dwFileAttributes;
        CloseHandle(handle);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::File;
}

int MakeFolder(const NativePath& path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return QST_OK;
    DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? kNameTaken : ResultFromError(error);
}

FILE* CreateNewFile(const NativePath& path, uint32_t attributes, int* result) {
    // CREATE_NEW never opens an existing file, nor the target of a link.
    // The bits are given here, not set afterwards by name: that would be
    // another open of the file.
    DWORD bits = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                (bits != 0 ? bits : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *result = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? kNameTaken : ResultFromError(error);
        return nullptr;
    }
    FILE* stream = StreamOnNewFileHandle(handle);
    if (stream == nullptr) {
        *result = QST_NO_MEMORY;
        DeleteFileW(path.c_str());
    }
    return stream;
}

int ReplaceWith(const NativePath& from, const NativePath& to) {
    DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(to.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return QST_OK;
    DWORD error = GetLastError();
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(to.c_str(), attributes);
    return ResultFromError(error);
}

void RemoveFile(const NativePath& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

void RemoveFolder(const NativePath& path) { RemoveDirectoryW(path.c_str()); }

bool CreationSetsAttributes(uint32_t attributes) { return (attributes & FILE_ATTRIBUTE_ARCHIVE) != 0; }

void ApplyAttributes(const NativePath& path, uint32_t attributes) {
    SetFileAttributesW(path.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

int WriteFailure(int error, const NativePath& folder, uint64_t needed) {
    ULARGE_INTEGER available;
    if (error == ENOSPC) return QST_DISK_FULL;
    if (GetDiskFreeSpaceExW(folder.empty() ? nullptr : folder.c_str(), &available, nullptr, nullptr) &&
        available.QuadPart < needed) {
        return QST_DISK_FULL;
    }
    if (error == EACCES) return QST_ACCESS_DENIED;
    return QST_WRITE_FAILED;
}

}  // namespace qstsdk

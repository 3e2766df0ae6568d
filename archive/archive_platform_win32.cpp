// File time and attribute bits, new files and renames through the Windows
// API. The time is applied exactly as the format's readers always have:
// localtime's broken-down fields handed to SystemTimeToFileTime as if they
// were UTC.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "archive/archive_file.h"

const char kPathSeparator[] = "\\";

bool SetFileModifiedTime(ArchiveFile* file, time_t time) {
    if (file == nullptr) return false;
    const struct tm* local = localtime(&time);
    if (local == nullptr) return false;
    SYSTEMTIME system;
    system.wYear = static_cast<WORD>(local->tm_year + 1900);
    system.wMonth = static_cast<WORD>(local->tm_mon + 1);
    system.wDayOfWeek = 0;
    system.wDay = static_cast<WORD>(local->tm_mday);
    system.wHour = static_cast<WORD>(local->tm_hour);
    system.wMinute = static_cast<WORD>(local->tm_min);
    system.wSecond = static_cast<WORD>(local->tm_sec);
    system.wMilliseconds = 0;
    FILETIME written;
    if (!SystemTimeToFileTime(&system, &written)) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(ArchiveFileHandle(file)));
    if (handle == INVALID_HANDLE_VALUE) return false;
    return SetFileTime(handle, nullptr, nullptr, &written) != 0;
}

int SetPathAttributes(const char* path, uint32_t attributes) {
    return SetFileAttributesA(path, attributes) ? 1 : 0;
}

namespace {

// errno for the Windows error of a failed call, as the C runtime would set it.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

}  // namespace

ArchiveFile* CreateNewArchiveFile(const char* path) {
    if (path == nullptr) return nullptr;
    // CREATE_NEW fails on anything that exists, a reparse point included.
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    ArchiveFile* file = static_cast<ArchiveFile*>(malloc(sizeof(ArchiveFile)));
    FILE* stream = nullptr;
    if (file != nullptr) {
        stream = StreamOnNewFileHandle(handle);
    } else {
        CloseHandle(handle);
    }
    if (stream == nullptr) {
        DeleteFileA(path);
        free(file);
        errno = ENOMEM;
        return nullptr;
    }
    file->stream = stream;
    file->buffer = nullptr;
    return file;
}

FILE* StreamOnNewFileHandle(void* handle) {
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "w+b") : nullptr;
    if (stream != nullptr) return stream;
    if (descriptor >= 0) {
        _close(descriptor);  // closes the handle too
    } else {
        CloseHandle(handle);
    }
    return nullptr;
}

int ReplaceFileName(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 1;
    errno = ErrnoOf(GetLastError());
    return 0;
}

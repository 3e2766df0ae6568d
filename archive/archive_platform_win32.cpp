// File time and attribute bits through the Windows API. The time is applied
// exactly as the format's readers always have: localtime's broken-down
// fields handed to SystemTimeToFileTime as if they were UTC.
#include <windows.h>
#include <io.h>
#include <ctime>

#include "archive/archive_file.h"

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

/*
 * Small Win32 file helpers for the tests: WriteBytes creates or truncates a file and writes a
 * buffer in one call, and SetTimesBack moves a file's or folder's creation, access and write times
 * to a point before the current system time.
 */
#include "tests/support/test_files.h"

#include <windows.h>

namespace guidrive {

bool WriteBytes(const std::wstring& path, const void* bytes, size_t size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
    return ok && written == size;
}

bool SetTimesBack(const std::wstring& path, long long seconds) {
    // Folders open only with backup semantics.
    HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value;
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    // FILETIME counts 100 ns ticks, so going back 60 seconds subtracts 600,000,000 from the
    // current value.
    value.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000ULL;  // 100 ns units
    FILETIME then = {value.LowPart, value.HighPart};
    BOOL ok = SetFileTime(handle, &then, &then, &then);
    CloseHandle(handle);
    return ok != 0;
}

}  // namespace guidrive

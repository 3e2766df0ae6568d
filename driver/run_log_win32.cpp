// The Win32 side of the run's log: the file opened for appending, under the
// name the user typed, and the local time.
//
// The bootstrap reads its command line in the ANSI code page, where a
// character outside that page is already lost (a '?', or a best-fit look-
// alike that names another file). The log's path is therefore taken again
// from the wide command line: the same entry, split by the same rules, from
// the same place. A best-fit look-alike of a double quote can split the two
// texts differently, so the wide entry counts only when its ANSI form is the
// ANSI entry; otherwise the ANSI path is used as it stands.
#include <windows.h>

#include <cstring>

#include "driver/command_line.h"
#include "driver/platform_win32.h"

namespace {

// Entry `argument` of the wide command line from character `offset` into
// `path`. False when there is no such entry, when its ANSI form is not
// entry `argument` of argumentList, or when it does not fit. (The part
// before `offset` is option letters, ASCII, as long in either form.)
bool WideArgument(int argument, size_t offset, wchar_t* path, size_t size) {
    if (argument <= 0 || argument >= argumentList.count) return false;
    const wchar_t* begin = nullptr;
    const wchar_t* end = nullptr;
    int index = 0;
    WalkArguments(GetCommandLineW(), [&](const wchar_t* b, const wchar_t* e) {
        if (index++ != argument) return true;
        begin = b;
        end = e;
        return false;
    });
    if (begin == nullptr || offset > static_cast<size_t>(end - begin)) return false;
    size_t length = static_cast<size_t>(end - begin) - offset;
    if (length >= size) return false;
    const char* narrow = argumentList.entries[argument];
    char converted[3 * 1024];
    int n = WideCharToMultiByte(CP_ACP, 0, begin, static_cast<int>(end - begin), converted, sizeof converted - 1,
                                nullptr, nullptr);
    if (n <= 0) return false;
    converted[n] = '\0';
    if (strcmp(converted, narrow) != 0) return false;
    memcpy(path, begin + offset, length * sizeof *path);
    path[length] = L'\0';
    return true;
}

void* Open(const char* path, int argument, size_t offset, uint32_t* error) {
    // FILE_APPEND_DATA alone: every write lands at the end, also when
    // another run appends to the same log at the same time.
    const DWORD access = FILE_APPEND_DATA;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    wchar_t wide[1024];
    HANDLE file = WideArgument(argument, offset, wide, sizeof wide / sizeof *wide)
                      ? CreateFileW(wide, access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                      : CreateFileA(path, access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    return file;
}

// The line is ANSI text; the log is UTF-8 throughout, as the setup program
// writes its lines into the same file. A line that does not convert is
// written as it is rather than lost.
int Write(void* file, const char* bytes, size_t size) {
    wchar_t wide[2048];
    char utf8[6144];
    const char* out = bytes;
    int length = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), wide, 2048);
    int converted = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8, sizeof utf8, nullptr, nullptr) : 0;
    if (converted > 0) {
        out = utf8;
        size = static_cast<size_t>(converted);
    }
    DWORD written = 0;
    return WriteFile(static_cast<HANDLE>(file), out, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

void Close(void* file) { CloseHandle(static_cast<HANDLE>(file)); }

void Now(LogTime* time) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    *time = LogTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

const RunLogPlatform win32RunLog = {Open, Write, Close, Now};

}  // namespace

const RunLogPlatform* Win32RunLogPlatform() { return &win32RunLog; }

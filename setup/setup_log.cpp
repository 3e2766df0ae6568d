// The setup run's log: one appended line per event with its time.
#include "setup_log.h"

#include <cstdarg>
#include <cstdio>

SetupLog::~SetupLog() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool SetupLog::Open(const std::wstring& path) {
    if (path.empty()) return false;
    // FILE_APPEND_DATA alone: every write lands at the end, also when the
    // bootstrap writes to the same file.
    file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
}

void SetupLog::Write(const char* format, ...) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char line[2048];
    int length = snprintf(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
                          now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    va_list arguments;
    va_start(arguments, format);
    int text = vsnprintf(line + length, sizeof line - length - 2, format, arguments);
    va_end(arguments);
    if (text < 0) return;
    // A longer line is cut, never overrun.
    int end = length + (text < static_cast<int>(sizeof line - length - 2) ? text : static_cast<int>(sizeof line - length - 3));
    // One line per event: a message's line breaks become blanks.
    for (int i = length; i < end; i++) {
        if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
    }
    length = end;
    line[length++] = '\r';
    line[length++] = '\n';
    DWORD written = 0;
    WriteFile(file_, line, static_cast<DWORD>(length), &written, nullptr);
}

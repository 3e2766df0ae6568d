// The log of a setup run, asked for with /v<path>: plain text appended to
// the file, one line per event, each beginning with the local date and time
// ("2026-12-12 21:50:01.123 "), CR LF, UTF-8. The bootstrap hands its own
// arguments on, so it and the setup program can share one log. A log that
// cannot be opened does not stop the run. Win32.
#ifndef SETUP_SETUP_LOG_H
#define SETUP_SETUP_LOG_H

#include <windows.h>

#include <string>

#include "setup_text.h"

class SetupLog {
public:
    SetupLog() = default;
    SetupLog(const SetupLog&) = delete;
    SetupLog& operator=(const SetupLog&) = delete;
    ~SetupLog();

    // Opens `path` for appending (created when missing); false when it
    // cannot be opened. An empty path keeps the log off.
    bool Open(const std::wstring& path);
    // One line; printf format, UTF-8 arguments.
    void Write(const char* format, ...);

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

#endif

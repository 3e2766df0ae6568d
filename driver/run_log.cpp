// The run's log over RunLogPlatform; no platform calls of its own.
#include "driver/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Set only by SetRunLogPlatform; logFile is non-null only between a successful OpenRunLog and
// CloseRunLog, which LogEvent checks before writing.
const RunLogPlatform* installedPlatform = nullptr;
void* logFile = nullptr;

const char kCutMark[] = "...";

}  // namespace

void SetRunLogPlatform(const RunLogPlatform* platform) { installedPlatform = platform; }

int OpenRunLog(const char* path, int argument, size_t offset, uint32_t* error) {
    // Reopening first closes any open log, so its handle is not left behind.
    CloseRunLog();
    *error = 0;
    if (installedPlatform == nullptr || path == nullptr) return 0;
    logFile = installedPlatform->open(path, argument, offset, error);
    return logFile != nullptr;
}

void CloseRunLog() {
    if (logFile != nullptr) installedPlatform->close(logFile);
    logFile = nullptr;
}

size_t FormatLogLine(char* line, size_t size, const LogTime& time, const char* text) {
    int n = snprintf(line, size, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", time.year % 10000, time.month % 100,
                     time.day % 100, time.hour % 100, time.minute % 100, time.second % 100,
                     time.milliseconds % 1000);
    size_t used = n > 0 ? static_cast<size_t>(n) : 0;
    // Room for the text: the line less CR LF and the zero byte.
    size_t end = size - 3;
    bool cut = false;
    for (const char* p = text; *p != '\0'; ++p) {
        char c = *p;
        // A run such as "\r\n\r\n" collapses to one blank.
        if (c == '\r' || c == '\n') {
            while (p[1] == '\r' || p[1] == '\n') ++p;
            c = ' ';
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            c = '?';
        }
        // Checked before storing, so the cut mark appears only when text remains.
        if (used == end) {
            cut = true;
            break;
        }
        line[used++] = c;
    }
    if (cut) {
        // The last three text bytes become "...", keeping the length at end.
        used = end - (sizeof kCutMark - 1);
        memcpy(line + used, kCutMark, sizeof kCutMark - 1);
        used = end;
    }
    memcpy(line + used, "\r\n", 3);
    return used + 2;
}

void LogEvent(const char* format, ...) {
    if (logFile == nullptr) return;
    char text[kLogLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Zeroed so that fields the platform leaves unset print as zero.
    LogTime time = {};
    installedPlatform->now(&time);
    char line[kLogLineSize];
    size_t length = FormatLogLine(line, sizeof line, time, text);
    installedPlatform->write(logFile, line, length);
}

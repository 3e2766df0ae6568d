// The log of a run (/v): plain text appended to a file the user names, one
// line per event, each with the local time, so that an unattended install
// can be diagnosed afterwards. Every line is written at once, so a run that
// is killed leaves its log up to that point. A log that cannot be opened
// stops nothing: the run goes on without one.
// Portable: the file and the clock are reached through RunLogPlatform, so
// the formatting and the cutting of lines are tested on Linux; the bootstrap
// installs the Win32 table (Win32RunLogPlatform).
#ifndef DRIVER_RUN_LOG_H
#define DRIVER_RUN_LOG_H

#include <cstddef>
#include <cstdint>

// A line of the log holds at most this many bytes, CR LF included.
constexpr size_t kLogLineSize = 1024;

struct LogTime {
    unsigned year, month, day, hour, minute, second, milliseconds;
};

struct RunLogPlatform {
    // Opens `path` for appending, creating it when missing and sharing it
    // for reading and writing; null on failure, with the platform's error
    // code in *error. The path was taken from the command line: it is entry
    // `argument` of argumentList from byte `offset` on (argument 0: not from
    // the command line), so that a platform whose command line holds more
    // than the ANSI text can open the file under its full name.
    void* (*open)(const char* path, int argument, size_t offset, uint32_t* error);
    // Appends `size` bytes; 1 when all were written.
    int (*write)(void* file, const char* bytes, size_t size);
    void (*close)(void* file);
    void (*now)(LogTime* time);
};

// Installs `platform` (not copied; must outlive its use); null installs
// none, and then no log is ever open.
void SetRunLogPlatform(const RunLogPlatform* platform);

// Opens the log (see RunLogPlatform::open for the arguments), closing one
// that is open. 1 when it is open; 0 with *error set (0 without a platform)
// when it cannot be, and LogEvent then writes nothing.
int OpenRunLog(const char* path, int argument, size_t offset, uint32_t* error);

// Closes the log; nothing when none is open.
void CloseRunLog();

// Appends one line: the time, a blank and the text of `format` (one of our
// own formats, never a text from outside) with its arguments, cut as
// FormatLogLine cuts. Nothing when no log is open; a failed write is
// ignored, the run goes on.
void LogEvent(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The line for `text` at `time` into `line` (`size` bytes, at least 32):
// "YYYY-MM-DD HH:MM:SS.mmm text" and CR LF, zero-ended. Line breaks in the
// text (a run of CR and LF) become one blank and other control characters
// a '?', so that every event stays one line; a text too long for the line
// is cut and ends in "...". Returns the length without the zero byte.
size_t FormatLogLine(char* line, size_t size, const LogTime& time, const char* text);

#endif

// The packaging tool's seam to the system: paths and text of the command
// line, input files and free space. (Code pages, upper case and the folder
// that extraction writes into belong to the extraction engine.) One implementation per platform
// (tool_platform_posix.cpp, tool_platform_win32.cpp); everything else in the
// tool is portable. This header must not include <windows.h>.
#ifndef TOOLS_TOOL_PLATFORM_H
#define TOOLS_TOOL_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// The text of the command line and of messages is UTF-8 on POSIX and the
// process's ANSI code page on Windows ("host text"), which the tool's
// manifest makes UTF-8 where the system honours it (Windows 10 1903 and
// later, Wine); older systems keep their own code page.

// Lets the terminal show host text as it is; call once, first thing in main.
void PrepareTerminal();

// A path from host text.
std::filesystem::path HostPath(const std::string& text);
// A path as host text, for messages (on Windows a character outside the ANSI
// code page shows as '?').
std::string PathText(const std::filesystem::path& path);
// Host text as Unicode; false when it is not valid host text.
bool HostTextToUnicode(const std::string& text, std::u32string* unicode);
// Unicode as host text; a character the host text cannot show becomes '?'.
std::string UnicodeToHostText(const std::u32string& text);

// Opens a file for reading ("rb"); nullptr with errno set.
FILE* OpenInputFile(const std::filesystem::path& path);
// A file's last-write time (seconds since 1970) and its Windows attribute
// bits read-only (0x01; on POSIX: not writable by its owner), hidden (0x02)
// and system (0x04). False with errno set when the file cannot be examined.
bool ReadFileFacts(const std::filesystem::path& path, int64_t* modifiedTime, uint32_t* attributes);

// Bytes free for this user on the disk that holds `folder`; UINT64_MAX when
// that cannot be told.
uint64_t FreeSpace(const std::filesystem::path& folder);


#endif

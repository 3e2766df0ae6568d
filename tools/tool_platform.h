// The packaging tool's seam to the system: paths and text of the command
// line, input files, the characters of a code page, upper case, and the
// folder that extraction writes into. One implementation per platform
// (tool_platform_posix.cpp, tool_platform_win32.cpp); everything else in the
// tool is portable. This header must not include <windows.h>.
#ifndef TOOLS_TOOL_PLATFORM_H
#define TOOLS_TOOL_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

// The characters of single-byte code page `number`: characters[b] is the
// Unicode character of byte b, or kNoCharacter for a byte the code page
// leaves undefined (the C1 control range counts as undefined everywhere).
// False when the system cannot convert that code page.
constexpr uint32_t kNoCharacter = 0xFFFFFFFFu;
bool LoadCodePageCharacters(unsigned number, uint32_t characters[256]);
// The upper-case form of a Unicode character (itself when it has none).
uint32_t UpperCase(uint32_t character);

// The folder extraction writes into. Below it, no link and no reparse point is
// ever followed: each folder is created or opened one step at a time and
// refused when it is a link; files are written under a temporary name and
// renamed into place, so a link at the file's own name is replaced, never
// written through. The folder itself may be a link: the user named it.
struct OutputFolder;
struct OutputFile;

// Opens `root`, creating it with its parents when missing. nullptr with `reason`.
OutputFolder* OpenOutputFolder(const std::filesystem::path& root, std::string* reason);
void CloseOutputFolder(OutputFolder* folder);

// Creates (or opens) `folders` one below the other under the root, and a new
// temporary file in the last one for the file `name`. nullptr with `reason`
// when a folder cannot be created or is a link, a reparse point or a file;
// with `exists` set (and `reason` empty) when something named `name` is there
// already and `replace` is false.
OutputFile* CreateOutputFile(OutputFolder* folder, const std::vector<std::filesystem::path>& folders,
                             const std::filesystem::path& name, bool replace, bool* exists, std::string* reason);

// The temporary file, open for writing and reading.
FILE* OutputStream(const OutputFile* file);

// Closes the file, applies the Windows attribute bits `attributes` (on POSIX
// read-only only), and renames it to its name, replacing what is there only
// when CreateOutputFile was told to (a folder is never replaced). True when the file is in
// place; false with `reason` otherwise, or with `exists` set when something
// took the name meanwhile; the temporary file is then removed. Releases `file`.
bool CommitOutputFile(OutputFile* file, uint32_t attributes, bool* exists, std::string* reason);
// Closes and removes the temporary file; releases `file`.
void AbandonOutputFile(OutputFile* file);

#endif

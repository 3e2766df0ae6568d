// What goes into a package: the files named on the command line, the entry
// name each one gets (in the chosen code page), and the time and attributes
// taken from the file.
#ifndef TOOLS_FILE_WALK_H
#define TOOLS_FILE_WALK_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "code_page.h"

struct PackItem {
    std::filesystem::path source;  // the file on this machine
    std::shared_ptr<const std::string> content;  // or the entry's bytes in memory
    std::string display;           // its path for messages
    std::string longName;          // entry name, in the code page: bare, or a backslash-separated Windows path
    std::string shortName;         // its 8.3 form, filled by AssignShortNames
    uint32_t modifiedTime = 0;
    uint32_t attributes = 0;
};

// One input: `source` a file or folder (host text). A bare input
// (windowsPath empty) adds the file under its file name, or every file below
// the folder under its file name alone. A tree input adds the file as
// `windowsPath`, or every file below the folder as `windowsPath`\relative\path.
// An input with `name` is a file stored under that bare name (host text)
// instead of its own; with `content` as well, those bytes in memory instead
// of a file (time: now, clamped; attributes 0x20).
struct PackInput {
    PackInput() = default;
    PackInput(std::string source, std::string windowsPath)
        : source(std::move(source)), windowsPath(std::move(windowsPath)) {}

    std::string source;
    std::string windowsPath;
    std::string name;
    std::shared_ptr<const std::string> content;
};

// Splits "SRC=WINPATH" of the --tree option. False with `reason` when there is
// no '=' or WINPATH is not a full Windows path (drive letter, colon, backslash).
bool ParseTreeInput(const std::string& text, PackInput* input, std::string* reason);

// How the inputs are collected.
struct WalkOptions {
    uint32_t clampTime = 0;              // SOURCE_DATE_EPOCH when set: no time later than this
    bool clamp = false;
    const CodePage* codePage = nullptr;  // names are stored in it
    std::string output;                  // the package being written (host text); none when empty
    bool installer = false;              // `output` is an installer: one file, named as given
};

// Collects the files of `inputs` in a fixed order: the bare entries first
// (sorted by name), then the tree entries sorted by name. Times are the
// files' last-write times (clamped when asked). Attributes: 0x20, plus
// read-only when the file cannot be written (and hidden and system on
// Windows). Folders are walked without their links to folders; the package
// being written, its further volumes and its temporary files are left out of
// a walk, and refused when named as inputs. Fails with `reason` (naming the
// file) when an input is missing, is not a regular file or folder (a FIFO, a
// device), or its name cannot be written in the code page; the names are
// then checked with CheckEntryNames.
bool CollectInputs(const std::vector<PackInput>& inputs, const WalkOptions& options, std::vector<PackItem>* items,
                   std::string* reason);

// Fills every item's shortName (MakeShortNames over all long names at once).
void AssignShortNames(std::vector<PackItem>* items);

#endif

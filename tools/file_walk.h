// What goes into a package: the files named on the command line, the entry
// name each one gets, and the time and attributes taken from the file.
#ifndef TOOLS_FILE_WALK_H
#define TOOLS_FILE_WALK_H

#include <cstdint>
#include <string>
#include <vector>

struct PackItem {
    std::string source;     // path of the file on this machine
    std::string longName;   // entry name: bare, or a backslash-separated Windows path
    std::string shortName;  // its 8.3 form, filled by AssignShortNames
    uint32_t modifiedTime = 0;
    uint32_t attributes = 0;
};

// One input: `source` a file or folder. A bare input (windowsPath empty) adds
// the file under its file name, or every file below the folder under its file
// name alone. A tree input adds the file as `windowsPath`, or every file below
// the folder as `windowsPath`\relative\path.
struct PackInput {
    std::string source;
    std::string windowsPath;
};

// Splits "SRC=WINPATH" of the --tree option. False with `reason` when there is
// no '=' or WINPATH is not a full Windows path (drive letter, colon, backslash).
bool ParseTreeInput(const std::string& text, PackInput* input, std::string* reason);

// Collects the files of `inputs` in a fixed order: the bare entries first
// (sorted by name), so lookups by a bare name find them before a product file
// of the same file name, then the tree entries sorted by name. Times are the
// files' last-write times, never later than `clampTime` when it is non-zero
// (SOURCE_DATE_EPOCH). Attributes: 0x20, plus read-only when the file cannot
// be written (and hidden and system on Windows). Fails with `reason` (naming
// the file) when an input is missing or unreadable, a name is longer than the
// format allows or holds a character Windows names cannot (<>:"|?* and
// control characters), or two entries get the same name (compared case-insensitively).
bool CollectInputs(const std::vector<PackInput>& inputs, uint32_t clampTime, std::vector<PackItem>* items,
                   std::string* reason);

// Fills every item's shortName (MakeShortNames over all long names at once).
void AssignShortNames(std::vector<PackItem>* items);

#endif

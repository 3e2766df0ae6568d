// The rules for entry names, one set for both directions: `create` packs
// nothing that `extract` would refuse. A relative path below the target
// folder is made from a stored name whatever that name holds, and the names
// of a whole package are checked together against clashes.
#ifndef TOOLS_ENTRY_PATH_H
#define TOOLS_ENTRY_PATH_H

#include <string>
#include <vector>

#include "code_page.h"

// Turns a stored entry name into a '/'-separated path relative to the target
// folder: its anchor (a leading drive, roots, UNC prefixes) dropped, the rest
// split and checked by the extraction engine's one table of name rules
// (extract::SplitRelativeName). False with `reason` for a name it refuses.
bool EntryRelativePath(const std::string& name, std::string* relative, std::string* reason);

// One entry's names, in package order, and how messages name it.
struct EntryNames {
    std::string longName;
    std::string shortName;
    std::string display;
};

// Checks a package's names together. Each long name must pass
// EntryRelativePath and hold at most 511 characters. No two entries may
// land on the same path when extracted, nor share a name (long or short),
// compared as Windows compares names. And a lookup by any entry's name must
// find that entry: the package library compares a name without a folder
// with the file name of every stored name, so a bare entry hides every
// entry of the same file name; such a pair is refused too. False with
// `reason` naming the entry and the rule.
bool CheckEntryNames(const std::vector<EntryNames>& names, const CodePage& codePage, std::string* reason);

#endif

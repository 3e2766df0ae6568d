// 8.3 short names for entry names. A package stores each entry under a long
// name and its short form; lookups match either, so the short forms must be
// unique among siblings, and one long folder always gets the same short form.
#ifndef TOOLS_SHORT_NAMES_H
#define TOOLS_SHORT_NAMES_H

#include <string>
#include <vector>

// True when `component` is already a valid 8.3 name (1 to 8 characters, at
// most one dot followed by 1 to 3 characters, only characters that short
// names allow). Case is not considered.
bool IsShortNameComponent(const std::string& component);

// Short forms for backslash-separated long names, in the same order. A drive
// ("C:") stays as it is; every other component becomes its upper-case form
// when that is valid 8.3 and free in its folder, else BASE~N.EXT (the first
// base characters, a number that makes it unique, the first three characters
// of the last extension). Names are compared case-insensitively; the caller
// has refused duplicates before.
std::vector<std::string> MakeShortNames(const std::vector<std::string>& longNames);

#endif

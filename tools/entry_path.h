// Where an extracted entry goes: a relative path below the target folder,
// made from the entry's stored name whatever that name holds.
#ifndef TOOLS_ENTRY_PATH_H
#define TOOLS_ENTRY_PATH_H

#include <string>

// Turns a stored entry name into a '/'-separated path relative to the target
// folder. Both slash kinds separate; a leading drive ("C:"), roots, UNC
// prefixes, empty and "." components are dropped. Refused (false, `reason`
// set) are: "..", a component that is only dots and blanks or ends in a dot
// or blank, one holding ':' or a control character, a device name of Windows
// (CON, NUL, COM1 ...), a name ending in a separator, and one with nothing left.
bool EntryRelativePath(const std::string& name, std::string* relative, std::string* reason);

#endif

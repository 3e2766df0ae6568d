// The setup program's reads of SETUP.LNG, from the file's bytes. The
// product name is kept as stored, in the package's code page, until it is
// decoded with that code page: the system's ANSI code page (what the
// platform's profile functions would use) may be another one. Portable.
#ifndef SETUP_LANGUAGE_FILE_H
#define SETUP_LANGUAGE_FILE_H

#include <map>
#include <string>

struct SetupLanguageFile {
    std::string productName;  // "ProductName" of [Setup], as stored
    unsigned codePage = 0;    // "CodePage" of [Setup]; 0 when missing or not a number
    std::map<std::string, std::string> setup;  // every key of [Setup] in lower case, its first value as stored
};

// Reads section "Setup" of the profile text `bytes` as the profile functions
// do: section and key names without regard to case, blanks around names and
// values dropped, the first occurrence of a key counts, lines end with LF or
// CR LF.
SetupLanguageFile ParseLanguageFile(const std::string& bytes);

#endif

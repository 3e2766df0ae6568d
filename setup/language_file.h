// The setup program's reads of SETUP.LNG, from the file's bytes: its
// [Setup] keys, and how many languages [Language] offers. The
// product name is kept as stored, in the package's code page, until it is
// decoded with that code page: the system's ANSI code page (what the
// platform's profile functions would use) may be another one. Portable.
#ifndef SETUP_LANGUAGE_FILE_H
#define SETUP_LANGUAGE_FILE_H

#include <cstddef>
#include <map>
#include <string>

struct SetupLanguageFile {
    std::string productName;  // "ProductName" of [Setup], as stored
    unsigned codePage = 0;    // "CodePage" of [Setup]; 0 when missing or not a number
    std::map<std::string, std::string> setup;  // every key of [Setup] in lower case, its first value as stored
    size_t languages = 0;     // the keys of [Language], each name counted once
};

// Reads section "Setup" of the profile text `bytes` as the profile functions
// do: section and key names without regard to case, blanks around names and
// values dropped, the first occurrence of a key counts, lines end with LF or
// CR LF.
SetupLanguageFile ParseLanguageFile(const std::string& bytes);

// Whether the bootstrap showed its language dialog in the wizard look
// before starting us, with its own welcome text: then the wizard's welcome
// page would greet a second time. The bootstrap shows it when [Language]
// offers two languages or more, unless the user fixed the language with /l
// or asked for a silent run (/s); its command line to us is its own tail,
// so both options reach us too. The wizard look is "Wizard97" of [Setup]
// non-zero, read as the profile functions read a number.
bool LanguageDialogShown(const SetupLanguageFile& file, bool languageGiven, bool silent);

#endif

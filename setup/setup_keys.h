// The product's settings from SETUP.LNG's [Setup] keys, as the reference
// setup program takes them: each value decoded with the package's code
// page, or as UTF-8 under TextEncoding=UTF-8, the shortcuts split at their
// last '=', the scope and the identity derived. Portable: the text conversions come from the caller (Win32 in
// the program, simple stand-ins in the tests and the fuzz target).
#ifndef SETUP_SETUP_KEYS_H
#define SETUP_SETUP_KEYS_H

#include <string>
#include <vector>

#include "install_folder.h"
#include "language_file.h"

struct ShortcutSetting {
    std::wstring target;  // relative to the install folder
    std::wstring name;    // the .lnk file's name, without extension
};

// A file type the install associates with a program of the product.
struct AssociationSetting {
    std::wstring extension;    // ".ext"
    std::wstring progId;       // the class's key below Software\\Classes
    std::wstring description;  // the class's name as shown
    std::wstring program;      // relative to the install folder
};

// A program the install runs before it writes the product's files (a
// runtime's installer): a file of the product, with its arguments.
struct PrerequisiteSetting {
    std::wstring file;       // relative to the install folder
    std::wstring arguments;  // its command line after the program's name; may be empty
};

// The [Setup] section of SETUP.LNG as the packaging tool writes it.
struct ProductSettings {
    std::wstring product;    // ProductNameUtf8 under TextEncoding=UTF-8, else ProductName
    std::wstring id;         // ProductId, else derived from the publisher and name (product_identity.h)
    std::wstring publisher;  // Publisher
    std::wstring version;    // ProductVersion
    InstallScope scope = InstallScope::Machine;  // Scope=machine|user
    std::vector<ShortcutSetting> shortcuts;      // Shortcut1, Shortcut2 ...: "bin\app.exe=Name"
    bool desktopShortcut = false;                // DesktopShortcut=1: the first shortcut on the desktop
    std::wstring license;                        // License: the bare entry holding the licence text
    std::wstring run;                            // Run: the program the finish page offers to start
    std::wstring url;                            // URLInfoAbout: the product's page, for its entry
    std::wstring helpUrl;                        // HelpLink: its help, for its entry
    std::vector<std::wstring> paths;             // Path1, Path2 ...: folders to add to PATH, relative
    std::vector<AssociationSetting> associations;  // Associate1 ...: ".ext=ProgID=Description=bin\app.exe"
    std::wstring arch;                           // Architecture: x64 or arm64 (product_arch.h); empty for x86
    std::wstring startMenuFolder;                  // StartMenuFolder: the shortcuts' folder in Programs
    std::vector<PrerequisiteSetting> prerequisites;  // Prerequisite1 ...: "bin\redist.exe|/quiet"
    std::vector<std::wstring> keep;              // Keep1, Keep2 ...: patterns of settings files (install_plan.h)
};

// The text conversions the reading needs.
struct SetupTextCodec {
    std::wstring (*decode)(const std::string& stored, unsigned codePage);  // a value as stored, to UTF-16
    std::string (*utf8)(const std::wstring& text);                         // UTF-16 to UTF-8
    std::wstring (*utf16)(const std::string& text);                        // UTF-8 to UTF-16
};

// The settings from `file`'s [Setup] keys, texts decoded with `codePage`
// through `codec`. TextEncoding=UTF-8 (case-blind; written by the tool
// since names beyond the code page are allowed): every value is UTF-8
// instead, and the product's name is ProductNameUtf8, ProductName (in the
// code page, for the bootstrap) only when that is missing or empty. A file
// without TextEncoding reads as installers made before it always read. A
// missing or empty key leaves its setting empty (the scope machine);
// ProductId missing: derived from Publisher and the product's name;
// shortcuts are read from Shortcut1 up to the first one that is missing or
// has no "target=name" with both parts non-empty; PATH folders from Path1
// up to the first missing or empty one (checked where they are used), as
// settings patterns from Keep1, file
// types from Associate1 up to the first missing or without four parts,
// prerequisites from Prerequisite1 up to the first missing, empty or
// without '|' between the file and its arguments.
ProductSettings ReadProductSettings(const SetupLanguageFile& file, unsigned codePage, const SetupTextCodec& codec);

#endif

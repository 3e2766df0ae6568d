// What the reference setup program does beyond copying files: the product's
// settings from SETUP.LNG, the system's folders for the scope, and, after a
// successful copy, the uninstaller with its install record, the Add/Remove
// Programs entry and the shortcuts. Win32.
#ifndef SETUP_PRODUCT_REGISTRATION_H
#define SETUP_PRODUCT_REGISTRATION_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install_folder.h"
#include "language_file.h"
#include "setup_keys.h"
#include "setup_log.h"

// The settings from SETUP.LNG's [Setup] keys (ReadProductSettings), texts
// decoded with `codePage` (the package's, as the product name). `product`
// is left to the caller.
ProductSettings ProductSettingsFrom(const SetupLanguageFile& file, UINT codePage);

// The program folder for 32-bit programs and the user's local application
// data, as this system names them.
SystemFolders QuerySystemFolders();

bool IsElevated();

// The uninstaller's and its record's names in the install folder.
extern const wchar_t kUninstallerName[];
extern const wchar_t kRecordName[];

struct InstalledProduct {
    std::wstring folder;                      // the install folder
    std::vector<std::string> files;           // the product's files, relative, UTF-8
    std::vector<std::string> createdFolders;  // folders the install made, relative ("" the folder itself)
    uint64_t bytes = 0;                       // their size together
};

// Writes the uninstaller (a copy of this program, asking for administrator
// rights in machine scope) and its record, then the shortcuts and the
// Add/Remove Programs entry, keyed by the product's identity. A part that fails is logged and left out; the
// record lists only what was made. False when the uninstaller or its record
// cannot be written (`reason` says why).
bool RegisterProduct(const ProductSettings& settings, const InstalledProduct& installed, SetupLog& log,
                     std::wstring* reason);

// UTF-8 to UTF-16.
std::wstring Utf16(const std::string& text);

// The whole of a file of at most 64 MiB.
bool ReadWholeFile(const std::wstring& path, std::string* bytes);

// The content hash of a file (install_record.h), never through a link;
// false when it cannot be read.
bool HashFileContent(const std::wstring& path, uint64_t* hash);

// A file or folder there, and no link or other reparse point.
bool IsPlainFile(const std::wstring& path);
bool IsPlainFolder(const std::wstring& path);

// Deletes a file the install made, read-only or not.
bool DeleteOurFile(const std::wstring& path);

#endif

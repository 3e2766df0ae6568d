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
#include "install_record.h"
#include "language_file.h"
#include "qstpkg.h"
#include "setup_keys.h"
#include "setup_log.h"
#include "windows_files.h"

// The settings from SETUP.LNG's [Setup] keys (ReadProductSettings), texts
// decoded with `codePage` (the package's, as the product name). `product`
// is left to the caller.
ProductSettings ProductSettingsFrom(const SetupLanguageFile& file, UINT codePage);

// The program folder for 32-bit programs (with `native`, the system's own
// program folder, that of its 64-bit programs, where the system has one)
// and the user's local application data, as this system names them.
SystemFolders QuerySystemFolders(bool native);

// The uninstaller's and its record's names in the install folder, and the
// uninstaller's texts: a copy of SETUPLNG.DLL, so that it speaks the
// language the install was made in (missing: its built-in English).
extern const wchar_t kUninstallerName[];
extern const wchar_t kRecordName[];
extern const wchar_t kUninstallerTextsName[];

struct InstalledProduct {
    std::wstring folder;                      // the install folder
    std::vector<std::string> files;           // the product's files, relative, UTF-8
    std::vector<std::string> createdFolders;  // folders the install made, relative ("" the folder itself)
    uint64_t bytes = 0;                       // their size together
    // With files: each one's package entry, and its content hash as this
    // run wrote it (QstProgressInfo.contentHash), `hashed` telling which
    // are known; the registration reads back only the others.
    std::vector<size_t> entries;
    std::vector<uint64_t> hashes;
    std::vector<bool> hashed;
    std::vector<RecordPrerequisite> prerequisites;  // run before the files were written, noted in the record
    // The installer's package, which may carry the uninstaller made (and
    // signed) when it was packed; nullptr: none.
    QstPackage* package = nullptr;
    std::vector<std::string> settings;  // the settings files among `files` (install_plan.h)
    // The install this one moves (in another folder of the scope): its
    // shortcuts that still point into `movedFrom` are replaced, not left.
    std::wstring movedFrom;
    std::vector<std::string> movedShortcuts;
};

// The bare entry that carries the uninstaller of a machine-wide install,
// made (and signed) when the installer was packed: the tool's
// kPackedUninstaller (tools/product_installer.h). A per-user install's
// uninstaller is this program unchanged.
extern const char kPackedUninstaller[];

// Writes the uninstaller (in machine scope the package's kPackedUninstaller
// copied byte for byte, so that a signature on it holds; else a copy of
// this program, asking for administrator rights in machine scope), its texts (when the install has a language
// library; a copy that fails is logged, the uninstaller then speaks
// English) and its record, then the shortcuts (in settings.startMenuFolder
// of the scope's Programs folder when it is given, made when missing) and the
// Add/Remove Programs entry, keyed by the product's identity. A part that fails is logged and left out; the
// record lists only what was made. False when the uninstaller or its record
// cannot be written (`reason` says why).
bool RegisterProduct(const ProductSettings& settings, const InstalledProduct& installed, SetupLog& log,
                     std::wstring* reason);

// The transaction journal's token (install_transaction.h) is kept in the
// product's own Add/Remove Programs entry, where only who may install the
// product writes: the value SetupJournalToken holds "<32 hex digits>
// <install folder>" (a tab between), written before the journal, removed
// when the install is complete or taken back.
extern const wchar_t kJournalTokenValue[];

// A new token from the system's random source; false when it gives none.
bool NewJournalToken(std::string* token);

// Stores `token` for `folder` in the entry `key` (UninstallKey) of the
// scope; creates the key when it is not there (`created` says so, and the
// caller removes it again if the install fails). False when it cannot be
// written.
bool StoreJournalToken(bool machine, const std::string& key, const std::wstring& folder, const std::string& token,
                       bool* created);

// The token the entry `key` holds for `folder`; "" when none or one for
// another folder.
std::string StoredJournalToken(bool machine, const std::string& key, const std::wstring& folder);

// Removes the token; with `removeKey`, the whole key (one this run created).
void ForgetJournalToken(bool machine, const std::string& key, bool removeKey);

#endif

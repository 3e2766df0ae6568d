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
#include "qstpkg.h"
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

// The scope's folders for shortcuts: the Start menu's Programs folder and
// the desktop folder, all users' (machine scope) or the user's; empty when
// the system names none.
void ShortcutFolders(bool machine, std::wstring* programs, std::wstring* desktop);

// The target of a shortcut (.lnk) as IShellLinkW reads it; empty when it
// cannot be read. COM is initialised for the call.
std::wstring ShortcutTarget(const std::wstring& link);

// A string value of a registry key below HKLM (machine) or HKCU; false when
// the key or value is not there or is no string.
bool ReadEntryString(bool machine, const std::string& key, const wchar_t* name, std::wstring* value);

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

// A folder held through the C interface's disk (qstpkg.h) for the life
// of this object: what is removed below it is reached without following a
// link and removed through the handle that was checked.
class HeldDisk {
public:
    explicit HeldDisk(const std::wstring& folder) { opened_ = QstDiskOpenW(folder.c_str(), &disk_); }
    ~HeldDisk() {
        if (disk_ != nullptr) QstDiskClose(disk_);
    }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;
    QstDisk* get() const { return disk_; }
    int opened() const { return opened_; }

private:
    QstDisk* disk_ = nullptr;
    int opened_;
};

// Removes the file `path` (relative, UTF-8) below `disk` when its content
// hash (install_record.h) is `*hash`, read through the very handle that
// then removes it; with a null `hash` whatever its content. A QstResult:
// QST_OK, QST_CANCELLED (changed), QST_NO_ENTRY, QST_LINK_IN_TARGET (a link
// at the path or on the way: nothing removed), or why it could not go
// (QST_INVALID_HANDLE for a disk that did not open).
int RemoveOurFile(QstDisk* disk, const std::string& path, const uint64_t* hash);

// Deletes a file the install made outside the install folder (a
// shortcut), read-only or not: its folder is held and the file removed by
// handle, never through a link.
bool DeleteOurFile(const std::wstring& path);

#endif

// The installation an install finds before it: the product of the same
// identity, registered in the scope's hive (HKLM for a machine-wide
// install, HKCU for the user's own; the other hive holds another install,
// with its own folder and uninstaller, which this one leaves alone). Win32.
#ifndef SETUP_PREVIOUS_INSTALL_H
#define SETUP_PREVIOUS_INSTALL_H

#include <string>
#include <vector>

#include "install_record.h"
#include "product_identity.h"
#include "product_registration.h"
#include "setup_log.h"

struct PreviousInstall {
    bool found = false;
    std::string key;       // its Add/Remove Programs key below the hive
    std::wstring folder;   // InstallLocation
    std::wstring version;  // DisplayVersion; empty when it had none
    InstallRecord record;  // its uninstall.dat
    // The registry view its entry is in (windows_files.h), and whether that
    // is the product's own: not when the product changed architecture (an
    // x86 build's install found by an x64 one, or the reverse).
    bool nativeView = false;
    bool sameView = true;
    // Another product's entry under this product's own key (one an earlier
    // build folded to it): never changed, so this product cannot be
    // registered. Empty when there is none.
    std::wstring otherProduct;  // its DisplayName
    std::wstring otherFolder;   // its InstallLocation
};

// The entry of `settings.id` (UninstallKey); failing that, one an earlier
// build made, keyed by the identity or the product's name with '\' folded
// to '_' (CandidateKeys). Found only with its folder and a readable record
// in it that names this entry, and only when the entry is this product's
// (EntryIsOurs): an entry whose folder is gone, a record of another entry,
// or another identity's entry is no previous install, and is left as it
// is. Each finding is logged. Looked for in the product's registry view,
// then in the other where the scope's hive has two (ViewsToSearch); another
// product's entry under this product's key counts only in its own view.
PreviousInstall FindPreviousInstall(const ProductSettings& settings, SetupLog& log);

// The product's install in the other scope (per-user when `settings` is
// machine-wide, and the reverse), found by the same rules and logged as
// such; its `found` false when there is none.
PreviousInstall FindOtherScopeInstall(const ProductSettings& settings, SetupLog& log);

// Whose install `folder` holds, from its uninstall.dat (InstallFolderOwner,
// with this product's key and the previous install's): Another, with that
// product's name in `otherProduct`, when it is another product's. A record
// that cannot be read is logged and counts as none.
FolderOwner OwnerOfFolder(const std::wstring& folder, const ProductSettings& settings,
                          const PreviousInstall& previous, SetupLog& log, std::wstring* otherProduct);

// True when two full folder paths name the same folder (case-blind, a
// trailing backslash ignored).
bool SameFolder(const std::wstring& a, const std::wstring& b);

// An upgrade's last step, once the install transaction has taken the
// earlier version's `files` away (relative UTF-8): each of `folders` (the
// earlier record's, relative) in `folder` that held one of them and is now
// empty is removed, deepest first. Never through a link; a folder that is
// not empty stays.
void RemoveEmptiedFolders(const std::wstring& folder, const std::vector<std::string>& files,
                          const std::vector<std::string>& folders, SetupLog& log);

// After the product is registered under `newKey`: the earlier entry, when
// it was keyed otherwise (by the product's name) or is in the other
// registry view (while it still names the earlier folder), is removed, so
// that one entry stays.
void RemoveEarlierEntry(const PreviousInstall& previous, const std::string& newKey, bool machine, SetupLog& log);

#endif

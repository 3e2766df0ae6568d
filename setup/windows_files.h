// The Windows file, folder and registry helpers of the setup program and
// its uninstaller, in one place: plain files and folders (no link on the
// way), a folder held through the C interface's disk, removal by content,
// the free space, the system's folders and rights, and the registry's
// strings. Win32.
#ifndef SETUP_WINDOWS_FILES_H
#define SETUP_WINDOWS_FILES_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "product_arch.h"
#include "qstpkg.h"

// A folder of the system by its CSIDL; "" when the system names none.
std::wstring SystemFolderPath(int id);

bool IsElevated();

// A folder is there (a link to one counts).
bool FolderExists(const std::wstring& path);

// The space free for this user on the drive that `folder` is or would be
// on; false when that cannot be told.
bool FreeSpace(const std::wstring& folder, uint64_t* bytes);

// Makes the install folder and the folders above it that are missing; the
// ones made, outermost first, in `made`. The deepest existing one is held
// and each missing one made in its held parent, never through a link.
// False with the system's last error (ERROR_ACCESS_DENIED for no rights).
bool MakeInstallFolder(const std::wstring& folder, std::vector<std::wstring>* made);

// A relative path (UTF-8) in `folder` that leads to a plain file through
// plain folders: never through a link, which would lead out of the install.
bool PlainAllTheWay(const std::wstring& folder, const std::string& path);

// True when `path` (UTF-8) below `folder` reaches that file itself: no link
// on the way leads elsewhere.
bool ReachedWithoutLinks(const std::wstring& folder, const std::string& path);

// The scope's folders for shortcuts: the Start menu's Programs folder and
// the desktop folder, all users' (machine scope) or the user's; empty when
// the system names none.
void ShortcutFolders(bool machine, std::wstring* programs, std::wstring* desktop);

// The target of a shortcut (.lnk) as IShellLinkW reads it; empty when it
// cannot be read. COM is initialised for the call.
std::wstring ShortcutTarget(const std::wstring& link);

// The registry view of every key of the product (its entry, PATH, file
// types): the system's native one (KEY_WOW64_64KEY) for a 64-bit product,
// which this 32-bit program would otherwise read and write below
// WOW6432Node; the default one for a 32-bit product. Set once, before any
// key of the product is touched: by the setup program from the product's
// architecture, by the uninstaller from its record. Every registry call of
// the product goes through the three functions below, which add it.
void SetProductRegistryView(bool native);
bool ProductRegistryViewIsNative();

// The product's view set to `native` for the life of this object, then
// back: an earlier install of the product made for the other architecture
// is looked for, and removed, in the view its keys are in.
class ProductRegistryViewScope {
public:
    explicit ProductRegistryViewScope(bool native) : saved_(ProductRegistryViewIsNative()) {
        SetProductRegistryView(native);
    }
    ~ProductRegistryViewScope() { SetProductRegistryView(saved_); }
    ProductRegistryViewScope(const ProductRegistryViewScope&) = delete;
    ProductRegistryViewScope& operator=(const ProductRegistryViewScope&) = delete;

private:
    bool saved_;
};

// The system's own program folder, that of its 64-bit programs, which a
// 32-bit program sees only by name: ProgramW6432Dir in the 64-bit view of
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, else the ProgramW6432
// environment variable; "" on a 32-bit system, which has none.
std::wstring NativeProgramFolder();

// The machine of this Windows (product_arch.h): IsWow64Process2 where the
// system has it (Windows 10 from 1511), else IsWow64Process and
// GetNativeSystemInfo.
Machine SystemMachine();

// RegOpenKeyExW, RegCreateKeyExW and RegDeleteKeyExW of `key` below HKLM
// (machine) or HKCU in the product's view; the system's result.
LONG OpenProductKey(bool machine, const std::wstring& key, REGSAM access, HKEY* handle);
LONG CreateProductKey(bool machine, const std::wstring& key, REGSAM access, HKEY* handle, DWORD* disposition);
LONG DeleteProductKey(bool machine, const std::wstring& key);

// A string value of a registry key below HKLM (machine) or HKCU; false when
// the key or value is not there or is no string.
bool ReadEntryString(bool machine, const std::string& key, const wchar_t* name, std::wstring* value);

// Adds `folder` (full) to the scope's PATH (HKLM's Session Manager
// Environment or HKCU\\Environment) as one more element, or with `add`
// false takes that element out (install_record.h: WithPathElement,
// WithoutPathElement); the value keeps its type (REG_EXPAND_SZ for a new
// one) and every other element. `*changed` tells whether the value was
// written. False when the value cannot be read or written, is no string,
// or holds text that would not come back the same (it is then left).
bool EditScopePath(bool machine, const std::wstring& folder, bool add, bool* changed);

// The default value of `key` below the scope's Software\\Classes (HKLM or
// HKCU); false when the key is not there or its default is no string.
bool ReadClassString(bool machine, const std::wstring& key, std::wstring* value);

// Creates `key` below the scope's Software\\Classes and sets its default.
bool WriteClassString(bool machine, const std::wstring& key, const std::wstring& value);

// Deletes `key`'s default value below the scope's Software\\Classes, then
// the key itself when nothing else is left in it.
bool DeleteClassDefault(bool machine, const std::wstring& key);

// Deletes `key` below the scope's Software\\Classes with all below it.
bool DeleteClassTree(bool machine, const std::wstring& key);

// Tells the running programs that the environment changed
// (WM_SETTINGCHANGE "Environment"), not waiting long on any.
void BroadcastEnvironmentChange();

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
// RemoveOurFile for `count` files at once (QstDiskRemoveFiles: the folders
// that files next to each other in the list share are opened once), each
// file's hash in hashes[i] and its result in results[i].
void RemoveOurFiles(QstDisk* disk, size_t count, const char* const* paths, const uint64_t* hashes, int* results);

// Deletes a file the install made outside the install folder (a
// shortcut), read-only or not: its folder is held and the file removed by
// handle, never through a link.
bool DeleteOurFile(const std::wstring& path);

#endif

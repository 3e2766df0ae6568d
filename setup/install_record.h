// The record an install leaves beside its uninstaller: exactly what the
// install made (the product's files with a hash of their content, the
// folders it created, its shortcuts and its registry key), so that removal
// takes that and nothing else. Plain UTF-8 text, one item a line, fields
// separated by tabs; paths of the product are relative to the install
// folder. Portable: no Windows API, so the Linux tests reach it.
#ifndef SETUP_INSTALL_RECORD_H
#define SETUP_INSTALL_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The content hash of installed files (64-bit FNV-1a): it tells a file the
// user changed from the one installed; it is no defence against an attacker.
class ContentHash {
public:
    void Add(const void* bytes, size_t length);
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 14695981039346656037ull;
};

struct RecordFile {
    std::string path;  // relative, backslashes ("bin\\app.exe")
    uint64_t hash = 0;
};

struct InstallRecord {
    std::string product;                 // the name shown to the user
    bool machine = true;                 // machine scope (HKLM, all users' shortcuts) or the user's
    std::string registryKey;             // below HKLM or HKCU; empty: none written
    std::vector<RecordFile> files;       // in the order written
    std::vector<std::string> folders;    // created by the install, relative; "" is the install folder
    std::vector<std::string> shortcuts;  // full paths of .lnk files
};

// The text of `record`: a first line naming the format, then one line per item.
std::string RecordText(const InstallRecord& record);

// Reads a record's text. False with `reason` when the text is not a record
// or holds an item that removal must never act on: a product path that is
// empty, absolute or leads out of the install folder ("..", a drive, a
// root), a shortcut that is no full path to a .lnk file, a registry key
// outside the Uninstall key of Windows.
bool ParseRecord(const std::string& text, InstallRecord* record, std::string* reason);

// True for a relative path below a folder: components separated by '\\'
// or '/', none empty, "." or "..", no drive or root, no ':'.
bool IsRelativeInside(const std::string& path);

// The tab-separated fields of one line of a record (or of any such text).
std::vector<std::string> TabFields(const std::string& line);

// True when `names` holds `name`, compared without regard to ASCII case, as
// Windows compares names.
bool ListsName(const std::vector<std::string>& names, const std::string& name);

// The folders in the order they can be removed: deepest first, the install
// folder ("") last.
std::vector<std::string> RemovalOrder(const std::vector<std::string>& folders);

// An install over an earlier one in the same folder (an update) takes on
// what the earlier record lists and this one does not make again: its
// folders, its files (with their hashes then, so that removal still keeps
// one the user changed) and its shortcuts. Paths compare without regard to
// ASCII case, as Windows names do.
void MergeEarlierInstall(InstallRecord* record, const InstallRecord& earlier);

// The registry key of a product's Add/Remove Programs entry, below HKLM or
// HKCU, from its identity (product_identity.h), one to one: '_' becomes
// "__" and '\\' (which would make a subkey) "_5C"; an identity without
// either is the key's name as it stands. Keys of earlier builds:
// EarlierUninstallKey (product_identity.h).
std::string UninstallKey(const std::string& id);

#endif

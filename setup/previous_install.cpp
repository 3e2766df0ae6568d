// Finding the previous installation through its registration, and the
// parts of an upgrade that tidy up after it.
#include "previous_install.h"

#include <cwctype>


namespace {

// Reads the value twice, first for its type and size, then into the buffer. It is empty when the
// value is missing, is not REG_SZ or REG_EXPAND_SZ, or is over 65536 bytes. REG_EXPAND_SZ is
// returned unexpanded.
std::wstring StringValue(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > 65536) {
        return std::wstring();
    }
    // One extra character holds a terminator the stored data may lack, and covers an odd byte
    // count.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &size) != ERROR_SUCCESS) {
        return std::wstring();
    }
    // Keeps only what the second read returned. "ab" stored with its NUL is 6 bytes, which gives
    // "ab\0"; the loop below strips the trailing NUL.
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

// exists is true once the key opens, even when all four values read as empty.
struct Entry {
    bool exists = false;
    std::wstring name, publisher, folder, version;
};

Entry ReadEntry(bool machine, const std::string& key) {
    Entry entry;
    HKEY handle = nullptr;
    if (OpenProductKey(machine, Utf16(key), KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return entry;
    entry.exists = true;
    entry.name = StringValue(handle, L"DisplayName");
    entry.publisher = StringValue(handle, L"Publisher");
    entry.folder = StringValue(handle, L"InstallLocation");
    entry.version = StringValue(handle, L"DisplayVersion");
    RegCloseKey(handle);
    return entry;
}

// Works on either separator. A top-level file "x.txt" gives "", which RemoveEmptiedFolders never
// removes.
std::string Parent(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    // Trailing separators are dropped only while more than 3 characters remain, so "C:\" keeps its
    // backslash. "C:\App\" and "c:\app" compare equal.
    auto trimmed = [](std::wstring path) {
        while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
        return path;
    };
    return lstrcmpiW(trimmed(a).c_str(), trimmed(b).c_str()) == 0;
}

namespace {

bool IsFullFolder(const std::wstring& folder) {
    // Accepts "X:\..." or a "\\" share. A relative or empty InstallLocation counts as no record
    // before any file is touched.
    return folder.size() >= 3 &&
           ((iswalpha(folder[0]) && folder.compare(1, 2, L":\\") == 0) || folder.compare(0, 2, L"\\\\") == 0);
}

// The record in `folder`: false when there is none as a plain file, or it
// cannot be read or parsed (`reason` then says which).
bool ReadFolderRecord(const std::wstring& folder, InstallRecord* record, std::string* reason) {
    std::string text;
    std::wstring recordPath = folder + L"\\" + kRecordName;
    if (!IsFullFolder(folder) || !IsPlainFolder(folder) || !IsPlainFile(recordPath) || !ReadWholeFile(recordPath, &text)) {
        *reason = "no record";
        return false;
    }
    if (!ParseRecord(text, record, reason)) return false;
    return true;
}

}  // namespace

namespace {

// The search of FindPreviousInstall in the product's view as it is set;
// `ownView` false for the other view, where another product's entry under
// this product's key is that view's business and blocks nothing.
bool FindInView(const ProductSettings& settings, bool ownView, SetupLog& log, PreviousInstall* previous) {
    bool machine = settings.scope == InstallScope::Machine;
    std::string id = Utf8(settings.id);
    std::string derived = DerivedProductId(Utf8(settings.publisher), Utf8(settings.product));
    std::vector<std::string> keys = CandidateKeys(id, Utf8(settings.product));
    // The suffix is for the log only, naming the view when it is not the product's own.
    const char* view = ownView ? "" : ProductRegistryViewIsNative() ? ", in the 64-bit registry view"
                                                                     : ", in the 32-bit registry view";
    for (const std::string& key : keys) {
        Entry entry = ReadEntry(machine, key);
        if (!entry.exists) continue;
        FoundEntry found;
        found.key = key;
        found.name = Utf8(entry.name);
        found.publisher = Utf8(entry.publisher);
        InstallRecord record;
        std::string reason;
        bool readable = ReadFolderRecord(entry.folder, &record, &reason);
        // Stays false when the record is unreadable, so EntryIsOurs judges such an entry without
        // it.
        found.recordNamesKey = readable && SameIdentity(record.registryKey, key);
        bool ours = EntryIsOurs(found, id, derived);
        // Under our own key, which the registration writes: an entry whose
        // record names another, or whose name and publisher give another
        // identity, is never taken over. One whose record is gone is an
        // orphan, and is.
        FoundEntry byName = found;
        // A copy that acts as if the record named the key, so the test below judges the identity
        // from name and publisher alone.
        byName.recordNamesKey = true;
        bool another = (readable && !found.recordNamesKey) || !EntryIsOurs(byName, id, derived);
        // Applies only to the first candidate key. Another product there is reported to the caller
        // only in the own view, and the later keys are still searched.
        if (key == keys.front() && another) {
            if (ownView) {
                previous->otherProduct = entry.name.empty() ? Utf16(key) : entry.name;
                previous->otherFolder = entry.folder;
            }
            log.Write("entry %s%s belongs to another product (%s in %s): left as it is", key.c_str(), view,
                      found.name.c_str(), Utf8(entry.folder).c_str());
            continue;
        }
        // An entry whose folder or record is gone is an orphan: skipped here, and not reported as
        // another product's.
        if (!readable) {
            log.Write("previous install of %s: entry %s%s, but %s in %s; taken as gone", id.c_str(), key.c_str(), view,
                      reason.c_str(), Utf8(entry.folder).c_str());
            continue;
        }
        if (!ours) {
            log.Write("previous install of %s: entry %s%s is another product's (%s in %s); left as it is", id.c_str(),
                      key.c_str(), view, found.recordNamesKey ? found.name.c_str() : "its record names another entry",
                      Utf8(entry.folder).c_str());
            continue;
        }
        // The first candidate key that passes every test wins.
        previous->found = true;
        previous->key = key;
        previous->folder = entry.folder;
        previous->version = entry.version;
        previous->record = record;
        // Records the view this search ran in, so RemoveEarlierEntry can return to it.
        previous->nativeView = ProductRegistryViewIsNative();
        previous->sameView = ownView;
        log.Write("previous install of %s: version %s in %s (%s%s)", id.c_str(),
                  entry.version.empty() ? "(none)" : Utf8(entry.version).c_str(), Utf8(entry.folder).c_str(),
                  key.c_str(), view);
        return true;
    }
    return false;
}

}  // namespace

PreviousInstall FindPreviousInstall(const ProductSettings& settings, SetupLog& log) {
    PreviousInstall previous;
    bool machine = settings.scope == InstallScope::Machine;
    std::vector<bool> views = ViewsToSearch(ProductRegistryViewIsNative(), machine, SystemMachine());
    // views[0] is the product's own view, and the loop passes that to FindInView as ownView.
    // views[i] selects the registry view for each search.
    for (size_t i = 0; i < views.size(); i++) {
        ProductRegistryViewScope view(views[i]);
        // previous is shared across views, so an otherProduct set in the own view stays set when
        // the other view finds the install.
        if (FindInView(settings, i == 0, log, &previous)) return previous;
    }
    log.Write("previous install of %s: none", Utf8(settings.id).c_str());
    return previous;
}

PreviousInstall FindOtherScopeInstall(const ProductSettings& settings, SetupLog& log) {
    ProductSettings other = settings;
    bool machine = settings.scope == InstallScope::Machine;
    // The same search with the hive flipped; the search logs in the usual way.
    other.scope = machine ? InstallScope::User : InstallScope::Machine;
    log.Write("looking in the other scope (%s)", machine ? "user" : "machine");
    PreviousInstall found = FindPreviousInstall(other, log);
    // Another product's entry there is that scope's business, not this install's.
    found.otherProduct.clear();
    found.otherFolder.clear();
    return found;
}

FolderOwner OwnerOfFolder(const std::wstring& folder, const ProductSettings& settings,
                          const PreviousInstall& previous, SetupLog& log, std::wstring* otherProduct) {
    InstallRecord record;
    std::string reason;
    bool there = ReadFolderRecord(folder, &record, &reason);
    // A missing record stays silent, and only a parse or read failure is logged.
    if (!there && reason != "no record") {
        log.Write("the record in %s cannot be read (%s); taken as none", Utf8(folder).c_str(), reason.c_str());
    }
    std::vector<std::string> ours;
    // The product's own key counts as ours only when no other product holds it. The earlier
    // install's key is added when one was found, so the list may be empty.
    if (previous.otherProduct.empty()) ours.push_back(UninstallKey(Utf8(settings.id)));
    if (previous.found) ours.push_back(previous.key);
    FolderOwner owner = InstallFolderOwner(there, record, ours, Utf8(settings.product),
                                           settings.scope == InstallScope::Machine);
    if (owner == FolderOwner::Another) {
        *otherProduct = Utf16(record.product.empty() ? record.registryKey : record.product);
        log.Write("%s holds another product's install: %s (%s, %s scope)", Utf8(folder).c_str(),
                  record.product.c_str(), record.registryKey.empty() ? "no entry" : record.registryKey.c_str(),
                  record.machine ? "machine" : "user");
    }
    return owner;
}

void RemoveEmptiedFolders(const std::wstring& folder, const std::vector<std::string>& files,
                          const std::vector<std::string>& folders, SetupLog& log) {
    std::vector<std::string> emptied;
    // Starts from the parents of the removed files. Each folder removed below adds its own parent,
    // so emptiness climbs upward.
    for (const std::string& file : files) emptied.push_back(Parent(file));
    // With files "a/b/x.txt" and folders "a" and "a/b", "a/b" goes first. Its parent "a" is then
    // added and goes too if empty.
    for (const std::string& sub : RemovalOrder(folders)) {
        bool heldOne = false;
        for (const std::string& parent : emptied) heldOne = heldOne || (!sub.empty() && SamePath(parent, sub));
        std::wstring path = folder + L"\\" + Utf16(sub);
        // A folder that held none of the removed files stays, as does one that is not a plain
        // folder.
        if (!heldOne || !IsPlainFolder(path)) continue;
        // RemoveDirectoryW fails on a folder that is not empty, so one holding other files stays.
        // The failure is not logged.
        if (RemoveDirectoryW(path.c_str())) {
            log.Write("folder removed, no longer part of the product: %s", sub.c_str());
            emptied.push_back(Parent(sub));
        }
    }
}

void RemoveEarlierEntry(const PreviousInstall& previous, const std::string& newKey, bool machine, SetupLog& log) {
    // Nothing to do when no earlier install was found, or when its entry is the new one, meaning
    // the same key in the same view.
    if (!previous.found || (previous.sameView && SamePath(previous.key, newKey))) return;
    // Without the new entry the earlier one is the only way to the uninstaller.
    if (!ReadEntry(machine, newKey).exists) return;
    // Reads and deletes in the view where the earlier entry was found.
    ProductRegistryViewScope view(previous.nativeView);
    if (!previous.sameView) {
        // In the other view: gone with the earlier copy's removal, or left
        // when it names a folder other than the one it was found with.
        Entry entry = ReadEntry(machine, previous.key);
        if (!entry.exists) return;
        if (!SameFolder(entry.folder, previous.folder)) {
            log.Write("earlier entry %s of the other registry view names %s now: left as it is", previous.key.c_str(),
                      Utf8(entry.folder).c_str());
            return;
        }
    }
    // The result is only logged; a key that cannot be removed does not stop the install.
    LONG result = DeleteProductKey(machine, Utf16(previous.key));
    log.Write("earlier entry %s%s: %s", previous.key.c_str(), previous.sameView ? "" : " of the other registry view",
              result == ERROR_SUCCESS ? "removed" : "cannot be removed");
}

// Finding the previous installation through its registration, and the
// parts of an upgrade that tidy up after it.
#include "previous_install.h"

#include <cwctype>

#include "product_identity.h"

namespace {

std::wstring StringValue(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > 65536) {
        return std::wstring();
    }
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &size) != ERROR_SUCCESS) {
        return std::wstring();
    }
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

struct Entry {
    bool exists = false;
    std::wstring name, publisher, folder, version;
};

Entry ReadEntry(HKEY root, const std::string& key) {
    Entry entry;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, Utf16(key).c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return entry;
    entry.exists = true;
    entry.name = StringValue(handle, L"DisplayName");
    entry.publisher = StringValue(handle, L"Publisher");
    entry.folder = StringValue(handle, L"InstallLocation");
    entry.version = StringValue(handle, L"DisplayVersion");
    RegCloseKey(handle);
    return entry;
}

std::string Parent(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    auto trimmed = [](std::wstring path) {
        while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
        return path;
    };
    return lstrcmpiW(trimmed(a).c_str(), trimmed(b).c_str()) == 0;
}

PreviousInstall FindPreviousInstall(const ProductSettings& settings, SetupLog& log) {
    PreviousInstall previous;
    HKEY root = settings.scope == InstallScope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    std::string id = Utf8(settings.id);
    std::string key = UninstallKey(id);
    Entry entry = ReadEntry(root, key);
    if (!entry.exists) {
        // An install made before products had an identity is keyed by its
        // name; it is this product when its name and publisher give ours.
        std::string byName = UninstallKey(Utf8(settings.product));
        Entry named = byName != key ? ReadEntry(root, byName) : Entry();
        if (named.exists && SamePath(DerivedProductId(Utf8(named.publisher), Utf8(named.name)), id)) {
            key = byName;
            entry = named;
        }
    }
    if (!entry.exists) {
        log.Write("previous install of %s: none", id.c_str());
        return previous;
    }
    std::string text, reason;
    InstallRecord record;
    std::wstring recordPath = entry.folder + L"\\" + kRecordName;
    bool full = entry.folder.size() >= 3 && ((iswalpha(entry.folder[0]) && entry.folder.compare(1, 2, L":\\") == 0) ||
                                             entry.folder.compare(0, 2, L"\\\\") == 0);
    if (!full || !IsPlainFile(recordPath) || !ReadWholeFile(recordPath, &text)) {
        log.Write("previous install of %s: entry %s, but no record in %s; taken as gone", id.c_str(), key.c_str(),
                  Utf8(entry.folder).c_str());
        return previous;
    }
    if (!ParseRecord(text, &record, &reason) || !SamePath(record.registryKey, key)) {
        log.Write("previous install of %s: the record in %s %s; taken as none", id.c_str(), Utf8(entry.folder).c_str(),
                  reason.empty() ? "belongs to another entry" : reason.c_str());
        return previous;
    }
    previous.found = true;
    previous.key = key;
    previous.folder = entry.folder;
    previous.version = entry.version;
    previous.record = record;
    log.Write("previous install of %s: version %s in %s (%s)", id.c_str(),
              entry.version.empty() ? "(none)" : Utf8(entry.version).c_str(), Utf8(entry.folder).c_str(), key.c_str());
    return previous;
}

void RemoveEmptiedFolders(const std::wstring& folder, const std::vector<std::string>& files,
                          const std::vector<std::string>& folders, SetupLog& log) {
    std::vector<std::string> emptied;
    for (const std::string& file : files) emptied.push_back(Parent(file));
    for (const std::string& sub : RemovalOrder(folders)) {
        bool heldOne = false;
        for (const std::string& parent : emptied) heldOne = heldOne || (!sub.empty() && SamePath(parent, sub));
        std::wstring path = folder + L"\\" + Utf16(sub);
        if (!heldOne || !IsPlainFolder(path)) continue;
        if (RemoveDirectoryW(path.c_str())) {
            log.Write("folder removed, no longer part of the product: %s", sub.c_str());
            emptied.push_back(Parent(sub));
        }
    }
}

void RemoveEarlierEntry(const PreviousInstall& previous, const std::string& newKey, bool machine, SetupLog& log) {
    HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (!previous.found || SamePath(previous.key, newKey)) return;
    // Without the new entry the earlier one is the only way to the uninstaller.
    if (!ReadEntry(root, newKey).exists) return;
    LONG result = RegDeleteKeyW(root, Utf16(previous.key).c_str());
    log.Write("earlier entry %s: %s", previous.key.c_str(), result == ERROR_SUCCESS ? "removed" : "cannot be removed");
}

// The product's registration after its files are in place: uninstaller,
// record, shortcuts (IShellLink), Add/Remove Programs entry.
#include "product_registration.h"

#include <objbase.h>
#include <ntsecapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <memory>

#include "install_record.h"
#include "product_identity.h"

const wchar_t kUninstallerName[] = L"uninstall.exe";
const wchar_t kRecordName[] = L"uninstall.dat";
const wchar_t kJournalTokenValue[] = L"SetupJournalToken";

namespace {

std::wstring FolderPath(int id) {
    wchar_t path[MAX_PATH] = L"";
    return SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

bool WriteWhole(const std::wstring& path, const void* bytes, DWORD size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
    return CloseHandle(file) && ok;
}

// This program's manifest asks for the rights of its user; the uninstaller
// of a machine-wide install must ask for an administrator's. The manifest
// leaves room for the longer level, so the change keeps every offset. The
// pattern is put together here, so that the program's own constants never
// hold it, and looked for from the end, where the resources are.
void AskForAdministrator(std::string* image) {
    const std::string invoker = std::string("level=\"as") + "Invoker\"" + std::string(12, ' ');
    const std::string administrator = std::string("level=\"require") + "Administrator\" ";
    size_t at = image->rfind(invoker);
    if (at != std::string::npos && invoker.size() == administrator.size()) image->replace(at, invoker.size(), administrator);
}

bool MakeShortcut(const std::wstring& link, const std::wstring& target, const std::wstring& description) {
    IShellLinkW* shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell)))) {
        return false;
    }
    shell->SetPath(target.c_str());
    shell->SetWorkingDirectory(target.substr(0, target.find_last_of(L'\\')).c_str());
    shell->SetDescription(description.c_str());
    IPersistFile* file = nullptr;
    bool ok = SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    if (ok) {
        ok = SUCCEEDED(file->Save(link.c_str(), TRUE));
        file->Release();
    }
    shell->Release();
    return ok;
}

bool SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

}  // namespace

void ShortcutFolders(bool machine, std::wstring* programs, std::wstring* desktop) {
    *programs = FolderPath(machine ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
    *desktop = FolderPath(machine ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY);
}

std::wstring ShortcutTarget(const std::wstring& link) {
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring target;
    IShellLinkW* shell = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = L"";
            // The raw path: no search for a moved target, which could answer
            // with another file than the one the link names.
            if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
                SUCCEEDED(shell->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) {
                target = path;
            }
            file->Release();
        }
        shell->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return target;
}

bool ReadEntryString(bool machine, const std::string& key, const wchar_t* name, std::wstring* value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, Utf16(key).c_str(), 0, KEY_QUERY_VALUE,
                      &handle) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t buffer[1024];
    DWORD type = 0, size = sizeof buffer - sizeof(wchar_t);
    bool ok = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    RegCloseKey(handle);
    if (ok) {
        buffer[size / sizeof(wchar_t)] = L'\0';
        *value = buffer;
    }
    return ok;
}

bool NewJournalToken(std::string* token) {
    unsigned char bytes[16];
    if (!RtlGenRandom(bytes, sizeof bytes)) return false;
    token->clear();
    for (unsigned char b : bytes) {
        static const char kHex[] = "0123456789abcdef";
        *token += kHex[b >> 4];
        *token += kHex[b & 15];
    }
    return true;
}

bool StoreJournalToken(bool machine, const std::string& key, const std::wstring& folder, const std::string& token,
                       bool* created) {
    HKEY entry = nullptr;
    DWORD disposition = 0;
    *created = false;
    if (RegCreateKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, Utf16(key).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &entry, &disposition) != ERROR_SUCCESS) {
        return false;
    }
    *created = disposition == REG_CREATED_NEW_KEY;
    bool ok = SetString(entry, kJournalTokenValue, Utf16(token) + L"\t" + folder);
    RegCloseKey(entry);
    return ok;
}

std::string StoredJournalToken(bool machine, const std::string& key, const std::wstring& folder) {
    std::wstring value;
    if (!ReadEntryString(machine, key, kJournalTokenValue, &value)) return std::string();
    size_t tab = value.find(L'\t');
    if (tab == std::wstring::npos || !SameFolderName(Utf8(value.substr(tab + 1)), Utf8(folder))) return std::string();
    return Utf8(value.substr(0, tab));
}

void ForgetJournalToken(bool machine, const std::string& key, bool removeKey) {
    HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (removeKey) {
        RegDeleteKeyW(root, Utf16(key).c_str());
        return;
    }
    HKEY entry = nullptr;
    if (RegOpenKeyExW(root, Utf16(key).c_str(), 0, KEY_SET_VALUE, &entry) != ERROR_SUCCESS) return;
    RegDeleteValueW(entry, kJournalTokenValue);
    RegCloseKey(entry);
}

std::wstring Utf16(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length);
    return result;
}

bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (64 << 20);
    DWORD got = 0;
    if (ok) {
        bytes->resize(static_cast<size_t>(size.QuadPart));
        ok = bytes->empty() || (ReadFile(file, &(*bytes)[0], static_cast<DWORD>(bytes->size()), &got, nullptr) &&
                                got == bytes->size());
    }
    CloseHandle(file);
    return ok;
}

bool HashFileContent(const std::wstring& path, uint64_t* hash) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ContentHash content;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    DWORD got = 0;
    bool ok;
    while ((ok = ReadFile(file, buffer.get(), 1 << 16, &got, nullptr) != 0) && got > 0) content.Add(buffer.get(), got);
    CloseHandle(file);
    *hash = content.Value();
    return ok;
}

namespace {

std::wstring DecodeStored(const std::string& bytes, unsigned codePage) {
    int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
    return text;
}

}  // namespace

ProductSettings ProductSettingsFrom(const SetupLanguageFile& file, UINT codePage) {
    return ReadProductSettings(file, codePage, SetupTextCodec{DecodeStored, Utf8, Utf16});
}

bool IsPlainFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool IsPlainFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

namespace {

struct HashCheck {
    ContentHash content;
    uint64_t expected;
};

int CheckHash(void* context, const void* bytes, size_t size) {
    HashCheck* check = static_cast<HashCheck*>(context);
    if (bytes != nullptr) {
        check->content.Add(bytes, size);
        return 1;
    }
    return check->content.Value() == check->expected;
}

}  // namespace

int RemoveOurFile(QstDisk* disk, const std::string& path, const uint64_t* hash) {
    if (disk == nullptr) return QST_INVALID_HANDLE;
    if (hash == nullptr) return QstDiskRemoveFile(disk, path.c_str(), nullptr, nullptr);
    HashCheck check{ContentHash(), *hash};
    return QstDiskRemoveFile(disk, path.c_str(), CheckHash, &check);
}

bool DeleteOurFile(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == path.size()) return false;
    // "C:\x.lnk" keeps the root's backslash.
    HeldDisk folder(path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash));
    return RemoveOurFile(folder.get(), Utf8(path.substr(slash + 1)), nullptr) == QST_OK;
}

SystemFolders QuerySystemFolders() {
    SystemFolders folders;
    // A 32-bit program's own folder; on a 32-bit system there is only one.
    folders.programFiles = FolderPath(CSIDL_PROGRAM_FILESX86);
    if (folders.programFiles.empty()) folders.programFiles = FolderPath(CSIDL_PROGRAM_FILES);
    folders.localAppData = FolderPath(CSIDL_LOCAL_APPDATA);
    return folders;
}

bool IsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

bool RegisterProduct(const ProductSettings& settings, const InstalledProduct& installed, SetupLog& log,
                     std::wstring* reason) {
    bool machine = settings.scope == InstallScope::Machine;
    const std::wstring& folder = installed.folder;
    std::wstring uninstaller = folder + L"\\" + kUninstallerName;
    InstallRecord record;
    record.product = Utf8(settings.product);
    record.id = Utf8(settings.id);
    record.machine = machine;
    record.folders = installed.createdFolders;
    // An earlier install into this folder: what it made stays ours.
    InstallRecord earlier;
    std::string earlierText, ignored;
    if (!ReadWholeFile(folder + L"\\" + kRecordName, &earlierText) || !ParseRecord(earlierText, &earlier, &ignored)) {
        earlier = InstallRecord();
    }
    for (const std::string& file : installed.files) {
        uint64_t hash = 0;
        if (!HashFileContent(folder + L"\\" + Utf16(file), &hash)) {
            *reason = L"cannot read " + Utf16(file);
            return false;
        }
        record.files.push_back(RecordFile{file, hash});
    }

    // The uninstaller first: without it, nothing else may be left behind.
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string image;
    if (length == 0 || length >= MAX_PATH || !ReadWholeFile(self, &image)) {
        *reason = L"cannot read the setup program";
        return false;
    }
    if (machine) AskForAdministrator(&image);
    if (!WriteWhole(uninstaller, image.data(), static_cast<DWORD>(image.size()))) {
        *reason = L"cannot write " + uninstaller;
        return false;
    }

    // Shortcuts: all users' Start menu and desktop in machine scope, the
    // user's otherwise. One of the same name is replaced only when an
    // earlier install into this folder made it.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring programs, desktop;
    ShortcutFolders(machine, &programs, &desktop);
    for (size_t i = 0; i < settings.shortcuts.size(); i++) {
        const ShortcutSetting& shortcut = settings.shortcuts[i];
        std::wstring target = folder + L"\\" + shortcut.target;
        std::vector<std::wstring> links;
        if (!programs.empty()) links.push_back(programs + L"\\" + shortcut.name + L".lnk");
        if (i == 0 && settings.desktopShortcut && !desktop.empty()) {
            links.push_back(desktop + L"\\" + shortcut.name + L".lnk");
        }
        for (const std::wstring& link : links) {
            // Replaced only when the earlier record lists it and it still
            // points into this folder: the record is no proof on its own.
            bool ours = ListsName(earlier.shortcuts, Utf8(link)) &&
                        IsInsideFolder(Utf8(ShortcutTarget(link)), Utf8(folder));
            if (!ours && GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
                log.Write("shortcut %s: one of that name is there already, left as it is", Utf8(link).c_str());
            } else if (MakeShortcut(link, target, settings.product)) {
                record.shortcuts.push_back(Utf8(link));
                log.Write("shortcut %s -> %s", Utf8(link).c_str(), Utf8(target).c_str());
            } else {
                log.Write("shortcut %s: cannot be created", Utf8(link).c_str());
            }
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    MergeEarlierInstall(&record, earlier);

    // The Add/Remove Programs entry.
    std::string key = UninstallKey(Utf8(settings.id));
    HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY entry = nullptr;
    if (RegCreateKeyExW(root, Utf16(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &entry, nullptr) ==
        ERROR_SUCCESS) {
        record.registryKey = key;
        std::wstring icon = settings.shortcuts.empty() ? uninstaller : folder + L"\\" + settings.shortcuts[0].target;
        uint64_t kilobytes = (installed.bytes + 1023) / 1024;
        bool ok = SetString(entry, L"DisplayName", settings.product) &&
                  SetString(entry, L"InstallLocation", folder) && SetString(entry, L"DisplayIcon", icon) &&
                  SetString(entry, L"UninstallString", L"\"" + uninstaller + L"\"") &&
                  SetString(entry, L"QuietUninstallString", L"\"" + uninstaller + L"\" /s") &&
                  SetNumber(entry, L"EstimatedSize", kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(kilobytes)) &&
                  SetNumber(entry, L"NoModify", 1) && SetNumber(entry, L"NoRepair", 1);
        if (ok && !settings.version.empty()) ok = SetString(entry, L"DisplayVersion", settings.version);
        if (ok && !settings.publisher.empty()) ok = SetString(entry, L"Publisher", settings.publisher);
        RegCloseKey(entry);
        log.Write("registered as %s\\%s%s", machine ? "HKLM" : "HKCU", key.c_str(), ok ? "" : " (some values failed)");
    } else {
        log.Write("the Add/Remove Programs entry cannot be written");
    }

    std::string text = RecordText(record);
    if (!WriteWhole(folder + L"\\" + kRecordName, text.data(), static_cast<DWORD>(text.size()))) {
        // Without its record nothing could be removed: take back what was made.
        for (const std::string& link : record.shortcuts) DeleteFileW(Utf16(link).c_str());
        if (!record.registryKey.empty()) RegDeleteKeyW(root, Utf16(key).c_str());
        DeleteFileW(uninstaller.c_str());
        *reason = L"cannot write the install record";
        return false;
    }
    return true;
}

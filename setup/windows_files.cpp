// The Windows file, folder and registry helpers (windows_files.h).
#include "windows_files.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

#include "install_record.h"
#include "install_transaction.h"
#include "nearest_folder.h"
#include "setup_text.h"

namespace {

// Context for one hash-checked removal: the content hash builds up chunk by chunk as the bytes are
// handed over, and `expected` is the hash the record holds for the file.
struct HashCheck {
    ContentHash content;
    uint64_t expected;
};

// Callback handed to QstDiskRemoveFile(s): each call with bytes adds them to the hash and returns
// 1, and the final call, with null bytes, returns 1 only when the whole content hashed to
// `expected`, else 0.
int CheckHash(void* context, const void* bytes, size_t size) {
    HashCheck* check = static_cast<HashCheck*>(context);
    if (bytes != nullptr) {
        check->content.Add(bytes, size);
        return 1;
    }
    return check->content.Value() == check->expected;
}

// The path the system reaches for `path`, every link followed; empty when
// it cannot be told (before Vista, which has no file links: `path` itself).
std::wstring FinalPath(const std::wstring& path) {
    typedef DWORD(WINAPI * FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);
    // Looked up once and kept in a static. Where kernel32 lacks the function, it stays null and
    // every call returns `path` as given.
    static const FinalPathFunction finalPath = reinterpret_cast<FinalPathFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    if (finalPath == nullptr) return path;
    // Access 0 with backup semantics lets a folder open as well as a file, and the wide sharing
    // avoids blocking other handles on it.
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    // 32768 characters, room for the longest extended-length path.
    std::wstring final(32768, L'\0');
    DWORD length = finalPath(handle, &final[0], static_cast<DWORD>(final.size()), 0);
    CloseHandle(handle);
    // The function returns the needed size when the buffer is too small, and 0 on failure. Both
    // cases give an empty result, which callers read as "cannot be told".
    final.resize(length < final.size() ? length : 0);
    return final;
}

}  // namespace

std::wstring SystemFolderPath(int id) {
    wchar_t path[MAX_PATH] = L"";
    // An empty string when the shell cannot give the folder.
    return SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

// `machine` picks the all-users Start menu and desktop; otherwise the current user's.
void ShortcutFolders(bool machine, std::wstring* programs, std::wstring* desktop) {
    *programs = SystemFolderPath(machine ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
    *desktop = SystemFolderPath(machine ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY);
}

std::wstring ShortcutTarget(const std::wstring& link) {
    // COM is set up per call. CoUninitialize runs only when this call's init succeeded (S_FALSE
    // included), so an apartment the caller already set up differently is left alone.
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
    // Empty when COM, the link object, loading `link` or reading its path fails.
    return target;
}

namespace {

// The registry view shared by OpenProductKey, CreateProductKey and DeleteProductKey: 0 is the
// process's own view, and KEY_WOW64_64KEY is the native one once SetProductRegistryView(true) has
// run.
REGSAM productView = 0;

HKEY ScopeRoot(bool machine) { return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

void SetProductRegistryView(bool native) { productView = native ? KEY_WOW64_64KEY : 0; }

bool ProductRegistryViewIsNative() { return productView != 0; }

// The native Program Files folder, read from the 64-bit view of the registry. Falls back to the
// ProgramW6432 environment variable, and is empty when neither gives it.
std::wstring NativeProgramFolder() {
    wchar_t buffer[MAX_PATH];
    // One character short of the buffer, so the terminator written below always fits, even for a
    // registry string stored without one.
    DWORD type = 0, size = sizeof buffer - sizeof(wchar_t);
    HKEY handle = nullptr;
    std::wstring folder;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &handle) == ERROR_SUCCESS) {
        if (RegQueryValueExW(handle, L"ProgramW6432Dir", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            buffer[size / sizeof(wchar_t)] = L'\0';
            folder = buffer;
        }
        RegCloseKey(handle);
    }
    if (folder.empty()) {
        DWORD length = GetEnvironmentVariableW(L"ProgramW6432", buffer, MAX_PATH);
        // A result of MAX_PATH or more is the size needed, not a copy, so it is skipped.
        if (length > 0 && length < MAX_PATH) folder = buffer;
    }
    return folder;
}

Machine SystemMachine() {
    typedef BOOL(WINAPI * Wow64Process2Function)(HANDLE, USHORT*, USHORT*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const Wow64Process2Function wow64Process2 = reinterpret_cast<Wow64Process2Function>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")));
    USHORT process = 0, native = 0;
    // IsWow64Process2 reports the native machine directly. A value not in this mapping gives
    // Unknown.
    if (wow64Process2 != nullptr && wow64Process2(GetCurrentProcess(), &process, &native)) {
        return native == 0x014C ? Machine::X86 : native == 0x8664 ? Machine::X64 : native == 0xAA64 ? Machine::Arm64
                                                                                                    : Machine::Unknown;
    }
    // Fallback where IsWow64Process2 is absent: WOW64 plus the native processor architecture tells
    // the machine.
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) return Machine::Unknown;
    if (!wow64) return Machine::X86;  // a 32-bit program not under WOW64: a 32-bit Windows
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return Machine::X64;
    case 12: return Machine::Arm64;  // PROCESSOR_ARCHITECTURE_ARM64, missing from older headers
    default: return Machine::Unknown;
    }
}

LONG OpenProductKey(bool machine, const std::wstring& key, REGSAM access, HKEY* handle) {
    // The product's view is ORed into every access, so all product keys are reached in one view.
    return RegOpenKeyExW(ScopeRoot(machine), key.c_str(), 0, access | productView, handle);
}

LONG CreateProductKey(bool machine, const std::wstring& key, REGSAM access, HKEY* handle, DWORD* disposition) {
    return RegCreateKeyExW(ScopeRoot(machine), key.c_str(), 0, nullptr, 0, access | productView, nullptr, handle,
                           disposition);
}

LONG DeleteProductKey(bool machine, const std::wstring& key) {
    // RegDeleteKeyExW takes the view as its access argument.
    return RegDeleteKeyExW(ScopeRoot(machine), key.c_str(), productView, 0);
}

// `key` comes as UTF-8. A value longer than the 1023-character buffer, or one that is not a
// string, gives false and leaves `value` untouched.
bool ReadEntryString(bool machine, const std::string& key, const wchar_t* name, std::wstring* value) {
    HKEY handle = nullptr;
    if (OpenProductKey(machine, Utf16(key), KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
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

bool EditScopePath(bool machine, const std::wstring& folder, bool add, bool* changed) {
    *changed = false;
    HKEY handle = nullptr;
    // The machine-wide PATH lives under the Session Manager environment, the user's under
    // HKCU\Environment. The key is made when missing.
    const wchar_t* key = machine ? L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment" : L"Environment";
    if (CreateProductKey(machine, key, KEY_QUERY_VALUE | KEY_SET_VALUE, &handle, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = REG_EXPAND_SZ, size = 0;
    // A first query with no buffer asks only for the type and size in bytes.
    LONG found = RegQueryValueExW(handle, L"Path", nullptr, &type, nullptr, &size);
    std::wstring value;
    // A missing Path counts as an empty value to edit. Any other failure, a non-string type or a
    // value of 1 MiB or more leaves `ok` false and nothing is written.
    bool ok = found == ERROR_FILE_NOT_FOUND;
    if (found == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size < (1u << 20)) {
        // Two spare characters beyond the reported size keep the buffer terminated. `got <= size`
        // rejects a value that grew between the two queries, and wcsnlen drops trailing nulls.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
        DWORD got = size;
        ok = RegQueryValueExW(handle, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got) ==
                 ERROR_SUCCESS && got <= size;
        if (ok) value.assign(buffer.data(), wcsnlen(buffer.data(), got / sizeof(wchar_t)));
    }
    // A new Path is written as REG_EXPAND_SZ so %variables% in it still expand.
    if (found == ERROR_FILE_NOT_FOUND) type = REG_EXPAND_SZ;
    // Edited as UTF-8: a value that does not come back the same (an
    // unpaired surrogate) is no one's to rewrite.
    ok = ok && Utf16(Utf8(value)) == value;
    if (ok) {
        bool removed = false;
        std::string edited = add ? WithPathElement(Utf8(value), Utf8(folder))
                                 : WithoutPathElement(Utf8(value), Utf8(folder), &removed);
        std::wstring wide = Utf16(edited);
        // Writes only when the edit changed something, so adding a folder already present, or
        // removing one that is absent, leaves the registry and `*changed` as they were.
        if (wide != value) {
            ok = RegSetValueExW(handle, L"Path", 0, type, reinterpret_cast<const BYTE*>(wide.c_str()),
                                static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
            *changed = ok;
        }
    }
    RegCloseKey(handle);
    return ok;
}

namespace {

// File-type keys sit under Software\Classes of the scope's root, in the product's view.
std::wstring ClassKey(const std::wstring& key) { return L"Software\\Classes\\" + key; }

}  // namespace

// Reads the key's default value. ReadEntryString takes UTF-8, hence the round trip through Utf8.
bool ReadClassString(bool machine, const std::wstring& key, std::wstring* value) {
    std::wstring text;
    if (!ReadEntryString(machine, Utf8(ClassKey(key)), nullptr, &text)) return false;
    *value = text;
    return true;
}

// Sets the default value as REG_SZ, making the key first when it is missing.
bool WriteClassString(bool machine, const std::wstring& key, const std::wstring& value) {
    HKEY handle = nullptr;
    if (CreateProductKey(machine, ClassKey(key), KEY_SET_VALUE, &handle, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    bool ok = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return ok;
}

bool DeleteClassDefault(bool machine, const std::wstring& key) {
    HKEY handle = nullptr;
    if (OpenProductKey(machine, ClassKey(key), KEY_SET_VALUE | KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
        return false;
    }
    bool ok = RegDeleteValueW(handle, nullptr) == ERROR_SUCCESS;
    // Both counts start at 1, so a failed query counts as not empty and the key stays.
    DWORD subkeys = 1, values = 1;
    bool empty = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                 subkeys == 0 && values == 0;
    RegCloseKey(handle);
    // The key itself goes only when the default was the last thing in it. The result reports the
    // value's removal, not the key's.
    if (ok && empty) DeleteProductKey(machine, ClassKey(key));
    return ok;
}

bool DeleteClassTree(bool machine, const std::wstring& key) {
    // RegDeleteTreeW takes no view: what is below the key goes through a
    // handle opened in the product's view, then the key itself.
    HKEY handle = nullptr;
    if (OpenProductKey(machine, ClassKey(key), DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE,
                       &handle) != ERROR_SUCCESS) {
        return false;
    }
    bool ok = RegDeleteTreeW(handle, nullptr) == ERROR_SUCCESS;
    RegCloseKey(handle);
    // True only when both the contents and the key itself went.
    return ok && DeleteProductKey(machine, ClassKey(key)) == ERROR_SUCCESS;
}

void BroadcastEnvironmentChange() {
    DWORD_PTR ignored = 0;
    // SMTO_ABORTIFHUNG and the 2-second timeout keep a hung window from stalling the broadcast.
    // The result is not used.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 2000, &ignored);
}

bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // Files of 64 MiB or more fail. An empty file succeeds with `bytes` emptied, without a read.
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
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so a link never
    // hashes as the file it points to.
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

bool IsPlainFile(const std::wstring& path) {
    // Neither a folder nor a reparse point such as a link or junction.
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool IsPlainFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder that is not a reparse point. FolderExists below accepts a linked folder too.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// A null disk fails with QST_INVALID_HANDLE. A null `hash` removes the file unchecked; otherwise
// CheckHash decides over its content.
int RemoveOurFile(QstDisk* disk, const std::string& path, const uint64_t* hash) {
    if (disk == nullptr) return QST_INVALID_HANDLE;
    if (hash == nullptr) return QstDiskRemoveFile(disk, path.c_str(), nullptr, nullptr);
    HashCheck check{ContentHash(), *hash};
    return QstDiskRemoveFile(disk, path.c_str(), CheckHash, &check);
}

void RemoveOurFiles(QstDisk* disk, size_t count, const char* const* paths, const uint64_t* hashes, int* results) {
    if (disk == nullptr) {
        std::fill(results, results + count, static_cast<int>(QST_INVALID_HANDLE));
        return;
    }
    // `checks` is sized once and never grows, so the pointers stored in `contexts` stay valid
    // through the call. `hashes`, `paths` and `results` each need `count` entries.
    std::vector<HashCheck> checks(count);
    std::vector<void*> contexts(count);
    for (size_t i = 0; i < count; i++) {
        checks[i] = HashCheck{ContentHash(), hashes[i]};
        contexts[i] = &checks[i];
    }
    QstDiskRemoveFiles(disk, count, paths, CheckHash, contexts.data(), results);
}

bool DeleteOurFile(const std::wstring& path) {
    // A path without a separator, or ending in one, names no file and gives false.
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == path.size()) return false;
    // "C:\x.lnk" keeps the root's backslash.
    HeldDisk folder(path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash));
    return RemoveOurFile(folder.get(), Utf8(path.substr(slash + 1)), nullptr) == QST_OK;
}

bool IsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    // False when the token cannot be opened or queried.
    return ok && elevation.TokenIsElevated != 0;
}

bool FolderExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The space free for this user on the drive that `folder` is or would be
// on; false when that cannot be told.
bool FreeSpace(const std::wstring& folder, uint64_t* bytes) {
    // The nearest existing folder as NearestExistingFolder finds it, tested with FolderExists, so
    // a folder not yet made reports its drive's space.
    std::wstring existing = NearestExistingFolder(folder, FolderExists);
    ULARGE_INTEGER available;
    if (existing.empty() || !GetDiskFreeSpaceExW(existing.c_str(), &available, nullptr, nullptr)) return false;
    *bytes = available.QuadPart;
    return true;
}

// Makes the install folder and the folders above it that are missing; the
// ones made, outermost first, in `made`. The deepest existing one is held
// and each missing one made in its held parent, never through a link.
bool MakeInstallFolder(const std::wstring& folder, std::vector<std::wstring>* made) {
    // Below the drive's root, or below \\server\share.
    size_t first = 3;
    // For "\\srv\share\App", `server` is 5 (the backslash after "srv"), the next backslash is 11,
    // and `first` becomes 12, so "App" is the first folder that may be made. A bare "\\srv\share"
    // can only be checked, not made.
    if (folder.compare(0, 2, L"\\\\") == 0) {
        size_t server = folder.find(L'\\', 2);
        first = server == std::wstring::npos ? server : folder.find(L'\\', server + 1);
        if (first == std::wstring::npos) return FolderExists(folder);
        first++;
    }
    std::vector<size_t> ends;  // where each folder's path ends
    // Each backslash from `first` on ends one folder, and the full length ends the last. "C:\A\B"
    // gives ends {4, 6}: "C:\A", then "C:\A\B".
    for (size_t slash = folder.find(L'\\', first);; slash = folder.find(L'\\', slash + 1)) {
        ends.push_back(slash == std::wstring::npos ? folder.size() : slash);
        if (slash == std::wstring::npos) break;
    }
    size_t missing = 0;
    while (missing < ends.size() && FolderExists(folder.substr(0, ends[missing]))) missing++;
    if (missing == ends.size()) return true;
    size_t from = missing == 0 ? first : ends[missing - 1] + 1;
    // The deepest existing folder (or the root) is held, and each missing folder is made by its
    // path relative to it, so all of them go through that one handle.
    HeldDisk base(folder.substr(0, missing == 0 ? first : ends[missing - 1]));
    // When the held folder could not be opened, its open result stands in for the first step's.
    int result = base.get() == nullptr ? base.opened() : QST_OK;
    for (size_t i = missing; result == QST_OK && i < ends.size(); i++) {
        result = QstDiskMakeFolder(base.get(), Utf8(folder.substr(from, ends[i] - from)).c_str());
        // Recorded outermost first. A failure stops the loop, and `made` keeps the folders already
        // made.
        if (result == QST_OK) made->push_back(folder.substr(0, ends[i]));
    }
    // Callers get a Win32 error: access denied, or ERROR_CANNOT_MAKE for any other failure.
    if (result != QST_OK) SetLastError(result == QST_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_CANNOT_MAKE);
    return result == QST_OK;
}

// A relative path in `folder` that leads to a plain file through plain
// folders: never through a link, which would lead out of the install.
bool PlainAllTheWay(const std::wstring& folder, const std::string& path) {
    // The install folder itself, each folder FoldersAbove yields for `path`, and the file must all
    // be free of reparse points.
    if (!IsPlainFolder(folder)) return false;
    for (const std::string& above : FoldersAbove(path)) {
        if (!IsPlainFolder(folder + L"\\" + Utf16(above))) return false;
    }
    return IsPlainFile(folder + L"\\" + Utf16(path));
}

// True when `path` below `folder` reaches that file itself: no link on the
// way leads elsewhere. The attributes tell a link on Windows; Wine shows a
// host link to a file as the file, and only the path reached tells it.
bool ReachedWithoutLinks(const std::wstring& folder, const std::string& path) {
    // Both final paths must be known, and the install folder's final path plus `path` must equal
    // the file's, compared case-insensitively. Where GetFinalPathNameByHandleW is absent,
    // FinalPath returns its input, so both sides are the given paths and the test passes.
    std::wstring base = FinalPath(folder), reached = FinalPath(folder + L"\\" + Utf16(path));
    return !base.empty() && !reached.empty() && lstrcmpiW((base + L"\\" + Utf16(path)).c_str(), reached.c_str()) == 0;
}

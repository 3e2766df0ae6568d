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
const wchar_t kUninstallerTextsName[] = L"uninstall.lng";
const wchar_t kJournalTokenValue[] = L"SetupJournalToken";
const char kPackedUninstaller[] = "UNINSTA.EXE";

namespace {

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

// Where the shortcuts go: the folder settings.startMenuFolder of the
// scope's Programs folder `programs`, made when missing (and then recorded:
// the uninstaller removes it once empty), or `programs` itself without one
// or when it cannot be used.
std::wstring StartMenuFolder(const ProductSettings& settings, const std::wstring& programs, SetupLog& log,
                             InstallRecord* record) {
    std::string name = Utf8(settings.startMenuFolder);
    if (name.empty() || programs.empty()) return programs;
    std::wstring folder = programs + L"\\" + settings.startMenuFolder;
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (!IsRelativeInside(name) || name.find_first_of("\\/") != std::string::npos) {
        log.Write("Start menu folder %s: not a folder name, the shortcuts go into Programs", name.c_str());
    } else if (attributes == INVALID_FILE_ATTRIBUTES && CreateDirectoryW(folder.c_str(), nullptr)) {
        record->startMenuFolders.push_back(Utf8(folder));
        log.Write("Start menu folder %s made", Utf8(folder).c_str());
        return folder;
    } else if (attributes == INVALID_FILE_ATTRIBUTES) {
        log.Write("Start menu folder %s: cannot be made, the shortcuts go into Programs", Utf8(folder).c_str());
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        log.Write("Start menu folder %s: something else is there, the shortcuts go into Programs",
                  Utf8(folder).c_str());
    } else {
        log.Write("Start menu folder %s is there already", Utf8(folder).c_str());
        return folder;
    }
    return programs;
}

// The shortcuts: all users' Start menu and desktop in machine scope, the
// user's otherwise. One of the same name is replaced only when an earlier
// install into this folder, or the install this one moves, made it. Those made go into `record`.
void MakeShortcuts(const ProductSettings& settings, const std::wstring& folder, const InstallRecord& earlier,
                   const InstalledProduct& installed, SetupLog& log, InstallRecord* record) {
    bool machine = settings.scope == InstallScope::Machine;
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring programs, desktop;
    ShortcutFolders(machine, &programs, &desktop);
    if (!settings.shortcuts.empty()) programs = StartMenuFolder(settings, programs, log, record);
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
            std::string pointsTo = Utf8(ShortcutTarget(link));
            bool ours = (ListsName(earlier.shortcuts, Utf8(link)) && IsInsideFolder(pointsTo, Utf8(folder))) ||
                        (ListsName(installed.movedShortcuts, Utf8(link)) &&
                         IsInsideFolder(pointsTo, Utf8(installed.movedFrom)));
            if (!ours && GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
                log.Write("shortcut %s: one of that name is there already, left as it is", Utf8(link).c_str());
            } else if (MakeShortcut(link, target, settings.product)) {
                record->shortcuts.push_back(Utf8(link));
                log.Write("shortcut %s -> %s", Utf8(link).c_str(), Utf8(target).c_str());
            } else {
                log.Write("shortcut %s: cannot be created", Utf8(link).c_str());
            }
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

// The product's folders on the scope's PATH. A folder already there stays
// as it was and is not recorded, unless an earlier install into this
// folder added it: removal takes out only what an install of it put in.
void AddToPath(const ProductSettings& settings, const std::wstring& folder, SetupLog& log, InstallRecord* record) {
    bool machine = settings.scope == InstallScope::Machine, any = false;
    for (const std::wstring& path : settings.paths) {
        std::string relative = Utf8(path);
        std::string full = Utf8(folder + L"\\" + path);
        bool changed = false;
        if (!IsRelativeInside(relative)) {
            log.Write("PATH: %s is not a folder below the install folder, left out", relative.c_str());
        } else if (!EditScopePath(machine, Utf16(full), true, &changed)) {
            log.Write("PATH: %s cannot be added", full.c_str());
        } else if (changed) {
            record->paths.push_back(relative);
            any = true;
            log.Write("PATH: added %s", full.c_str());
        } else {
            log.Write("PATH: %s is there already, left as it is", full.c_str());
        }
    }
    if (any) BroadcastEnvironmentChange();
}

// The file types: the class (ProgID: its name, icon and open command) and
// the extension naming it. An extension that names another class, or a
// class whose open command runs a program outside this install folder,
// belongs to another program: it is left as it is and logged, and nothing
// of it recorded, so that removal has no earlier value to bring back.
void AssociateTypes(const ProductSettings& settings, const std::wstring& folder, const InstalledProduct& installed,
                    SetupLog& log, InstallRecord* record) {
    bool machine = settings.scope == InstallScope::Machine, any = false;
    for (const AssociationSetting& type : settings.associations) {
        std::string extension = Utf8(type.extension), progId = Utf8(type.progId), program = Utf8(type.program);
        if (!IsExtensionName(extension) || !IsProgIdName(progId) || !IsRelativeInside(program)) {
            log.Write("file type %s=%s: not a type the install may register, left out", extension.c_str(),
                      progId.c_str());
            continue;
        }
        std::wstring full = folder + L"\\" + type.program, named, command;
        bool extensionTaken = ReadClassString(machine, type.extension, &named) && !named.empty() &&
                              !ListsName({progId}, Utf8(named));
        bool classThere = ReadClassString(machine, type.progId + L"\\shell\\open\\command", &command);
        std::string runs = classThere ? ProgramOfCommand(Utf8(command)) : std::string();
        // A class of the install this one moves is taken over with it.
        bool classTaken = classThere && !IsInsideFolder(runs, Utf8(folder)) &&
                          (installed.movedFrom.empty() || !IsInsideFolder(runs, Utf8(installed.movedFrom)));
        if (extensionTaken || classTaken) {
            log.Write("file type %s: %s belongs to another program, left as it is", extension.c_str(),
                      extensionTaken ? Utf8(named).c_str() : progId.c_str());
            continue;
        }
        // The class first: the extension names it only once it is whole.
        bool ok = WriteClassString(machine, type.progId, type.description) &&
                  WriteClassString(machine, type.progId + L"\\DefaultIcon", L"\"" + full + L"\",0") &&
                  WriteClassString(machine, type.progId + L"\\shell\\open\\command",
                                   L"\"" + full + L"\" \"%1\"") &&
                  WriteClassString(machine, type.extension, type.progId);
        // Recorded also when cut short: what was written is ours to remove.
        record->associations.push_back(RecordAssociation{extension, progId, program});
        any = true;
        log.Write("file type %s: %s -> %s%s", extension.c_str(), progId.c_str(), Utf8(full).c_str(),
                  ok ? "" : " (some values failed)");
    }
    if (any) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

// The Add/Remove Programs entry `key`: false when it cannot be written.
bool WriteEntry(const ProductSettings& settings, const InstalledProduct& installed, const std::string& key,
                SetupLog& log) {
    bool machine = settings.scope == InstallScope::Machine;
    const std::wstring& folder = installed.folder;
    std::wstring uninstaller = folder + L"\\" + kUninstallerName;
    HKEY entry = nullptr;
    if (CreateProductKey(machine, Utf16(key), KEY_SET_VALUE, &entry, nullptr) != ERROR_SUCCESS) {
        log.Write("the Add/Remove Programs entry cannot be written");
        return false;
    }
    std::wstring icon = settings.shortcuts.empty() ? uninstaller : folder + L"\\" + settings.shortcuts[0].target;
    uint64_t kilobytes = (installed.bytes + 1023) / 1024;
    bool ok = SetString(entry, L"DisplayName", settings.product) && SetString(entry, L"InstallLocation", folder) &&
              SetString(entry, L"DisplayIcon", icon) &&
              SetString(entry, L"UninstallString", L"\"" + uninstaller + L"\"") &&
              SetString(entry, L"QuietUninstallString", L"\"" + uninstaller + L"\" /s") &&
              SetNumber(entry, L"EstimatedSize", kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(kilobytes)) &&
              SetNumber(entry, L"NoModify", 1) && SetNumber(entry, L"NoRepair", 1);
    if (ok && !settings.version.empty()) ok = SetString(entry, L"DisplayVersion", settings.version);
    if (ok && !settings.publisher.empty()) ok = SetString(entry, L"Publisher", settings.publisher);
    if (ok && !settings.url.empty()) ok = SetString(entry, L"URLInfoAbout", settings.url);
    if (ok && !settings.helpUrl.empty()) ok = SetString(entry, L"HelpLink", settings.helpUrl);
    RegCloseKey(entry);
    log.Write("registered as %s\\%s%s", machine ? "HKLM" : "HKCU", key.c_str(), ok ? "" : " (some values failed)");
    return true;
}

}  // namespace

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
    if (CreateProductKey(machine, Utf16(key), KEY_SET_VALUE, &entry, &disposition) != ERROR_SUCCESS) {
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
    if (removeKey) {
        DeleteProductKey(machine, Utf16(key));
        return;
    }
    HKEY entry = nullptr;
    if (OpenProductKey(machine, Utf16(key), KEY_SET_VALUE, &entry) != ERROR_SUCCESS) return;
    RegDeleteValueW(entry, kJournalTokenValue);
    RegCloseKey(entry);
}

ProductSettings ProductSettingsFrom(const SetupLanguageFile& file, UINT codePage) {
    return ReadProductSettings(file, codePage, SetupTextCodec{DecodeStored, Utf8, Utf16});
}

SystemFolders QuerySystemFolders(bool native) {
    SystemFolders folders;
    // A 32-bit program's own folder; on a 32-bit system there is only one.
    // The native one (a 64-bit product's) is named to 32-bit programs only
    // by the environment and the registry: the known folder of 64-bit
    // programs is refused to them.
    if (native) folders.programFiles = NativeProgramFolder();
    if (folders.programFiles.empty()) folders.programFiles = SystemFolderPath(CSIDL_PROGRAM_FILESX86);
    if (folders.programFiles.empty()) folders.programFiles = SystemFolderPath(CSIDL_PROGRAM_FILES);
    folders.localAppData = SystemFolderPath(CSIDL_LOCAL_APPDATA);
    return folders;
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
    for (size_t i = 0; i < installed.files.size(); i++) {
        const std::string& file = installed.files[i];
        // As this run wrote it; read back only a file it did not write.
        uint64_t hash = 0;
        if (i < installed.hashed.size() && installed.hashed[i]) {
            hash = installed.hashes[i];
        } else if (!HashFileContent(folder + L"\\" + Utf16(file), &hash)) {
            *reason = L"cannot read " + Utf16(file);
            return false;
        }
        record.files.push_back(RecordFile{file, hash});
    }

    // The uninstaller first: without it, nothing else may be left behind.
    // A machine-wide one the installer carries was made and signed when it
    // was packed: copied as it is, never changed here.
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    size_t index = 0;
    if (machine && installed.package != nullptr && QstFindEntry(installed.package, kPackedUninstaller, &index) == QST_OK) {
        int copied = QstExtractEntryW(installed.package, index, uninstaller.c_str(), nullptr, nullptr);
        if (copied != QST_OK) {
            *reason = L"cannot write " + uninstaller + L": " + Utf16(QstErrorText(copied));
            return false;
        }
        log.Write("the uninstaller: %s of the installer", kPackedUninstaller);
    } else {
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
    }

    // Its texts: the language library the bootstrap put beside us.
    std::string texts;
    std::wstring textsCopy = folder + L"\\" + kUninstallerTextsName;
    if (ReadWholeFile(FolderOf(self) + L"\\SETUPLNG.DLL", &texts)) {
        bool copied = WriteWhole(textsCopy, texts.data(), static_cast<DWORD>(texts.size()));
        if (!copied) DeleteFileW(textsCopy.c_str());
        log.Write("the uninstaller's texts: %s", copied ? "copied" : "cannot be written");
    }

    MakeShortcuts(settings, folder, earlier, installed, log, &record);
    record.settings = installed.settings;
    AddToPath(settings, folder, log, &record);
    AssociateTypes(settings, folder, installed, log, &record);
    std::vector<std::string> madeMenuFolders = record.startMenuFolders;
    record.prerequisites = installed.prerequisites;
    std::vector<std::string> addedPaths = record.paths;
    std::vector<RecordAssociation> addedTypes = record.associations;
    MergeEarlierInstall(&record, earlier);

    // The Add/Remove Programs entry.
    std::string key = UninstallKey(Utf8(settings.id));
    record.nativeView = ProductRegistryViewIsNative();
    if (WriteEntry(settings, installed, key, log)) record.registryKey = key;

    std::string text = RecordText(record);
    if (!WriteWhole(folder + L"\\" + kRecordName, text.data(), static_cast<DWORD>(text.size()))) {
        // Without its record nothing could be removed: take back what was made.
        for (const std::string& link : record.shortcuts) DeleteFileW(Utf16(link).c_str());
        for (const std::string& made : madeMenuFolders) RemoveDirectoryW(Utf16(made).c_str());
        bool changed = false;
        for (const std::string& path : addedPaths) EditScopePath(machine, folder + L"\\" + Utf16(path), false, &changed);
        if (!addedPaths.empty()) BroadcastEnvironmentChange();
        for (const RecordAssociation& type : addedTypes) {
            DeleteClassTree(machine, Utf16(type.progId));
            DeleteClassDefault(machine, Utf16(type.extension));
        }
        if (!addedTypes.empty()) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        if (!record.registryKey.empty()) DeleteProductKey(machine, Utf16(key));
        DeleteFileW(uninstaller.c_str());
        DeleteFileW(textsCopy.c_str());
        *reason = L"cannot write the install record";
        return false;
    }
    return true;
}

// The uninstaller's two runs: the copy to TEMP and the hand-over, then the
// removal of what the install record lists.
#include "uninstaller.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <thread>

#include "install_plan.h"
#include "install_record.h"
#include "install_transaction.h"
#include "install_transaction_win32.h"
#include "product_identity.h"
#include "product_registration.h"
#include "qstpkg.h"
#include "setup_log.h"
#include "setup_text.h"
#include "setup_texts.h"
#include "windows_files.h"

namespace {

enum UninstallExit : int {
    UNINSTALL_DONE = 0,
    UNINSTALL_CANCELLED = 1,
    UNINSTALL_NO_RECORD = 2,
    UNINSTALL_INCOMPLETE = 3,
    UNINSTALL_NEEDS_ADMIN = 6,
};

// ---------------------------------------------------------------- first run

int HandOver(const SetupOptions& options, const std::wstring& program) {
    SetupLog log;
    log.Open(options.logPath);
    wchar_t temp[MAX_PATH], copy[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH || GetTempFileNameW(temp, L"qun", 0, copy) == 0 ||
        !CopyFileW(program.c_str(), copy, FALSE)) {
        log.Write("uninstall: cannot copy the uninstaller to TEMP (error %lu)", GetLastError());
        return UNINSTALL_INCOMPLETE;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    // The copy goes when its last handle closes: the one the second run
    // inherits, at its end. Where the system keeps the file of a program
    // that has just ended, the next restart removes it.
    HANDLE doomed = CreateFileW(copy, DELETE | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited,
                                OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    MoveFileExW(copy, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    HANDLE reader = nullptr, writer = nullptr, self = nullptr;
    if (!CreatePipe(&reader, &writer, &inherited, 0) || !SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0) ||
        !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0)) {
        log.Write("uninstall: cannot prepare the hand-over (error %lu)", GetLastError());
        if (doomed != INVALID_HANDLE_VALUE) CloseHandle(doomed);
        DeleteFileW(copy);
        return UNINSTALL_INCOMPLETE;
    }
    wchar_t handles[64];
    swprintf(handles, 64, L"%lu,%lu", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(writer)),
             static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(self)));
    std::wstring line = L"\"" + std::wstring(copy) + L"\" \"/u" + FolderOf(program) + L"\" /h" + handles;
    if (options.silent) line += L" /s";
    if (!options.logPath.empty()) {
        // The copy runs in TEMP: a log named relative to here must stay here.
        wchar_t full[MAX_PATH];
        DWORD size = GetFullPathNameW(options.logPath.c_str(), MAX_PATH, full, nullptr);
        line += L" \"/v" + (size > 0 && size < MAX_PATH ? std::wstring(full) : options.logPath) + L"\"";
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring mutableLine = line;
    BOOL started = CreateProcessW(copy, &mutableLine[0], nullptr, nullptr, TRUE, 0, nullptr, temp, &startup, &process);
    DWORD error = GetLastError();
    if (!started && doomed != INVALID_HANDLE_VALUE && CloseHandle(doomed) && CopyFileW(program.c_str(), copy, FALSE)) {
        // A system that will not start a program whose file is marked for
        // deletion: a plain copy, which the restart removes.
        doomed = INVALID_HANDLE_VALUE;
        MoveFileExW(copy, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        mutableLine = line;
        started = CreateProcessW(copy, &mutableLine[0], nullptr, nullptr, TRUE, 0, nullptr, temp, &startup, &process);
        error = GetLastError();
    }
    CloseHandle(writer);
    CloseHandle(self);
    if (doomed != INVALID_HANDLE_VALUE) CloseHandle(doomed);
    if (!started) {
        CloseHandle(reader);
        DeleteFileW(copy);
        log.Write("uninstall: cannot start the copy in TEMP (error %lu)", error);
        return UNINSTALL_INCOMPLETE;
    }
    CloseHandle(process.hThread);
    unsigned char code = 0;
    DWORD got = 0;
    DWORD exitCode = UNINSTALL_INCOMPLETE;
    if (ReadFile(reader, &code, 1, &got, nullptr) && got == 1) {
        exitCode = code;
    } else {
        // The copy ended without a word: its exit code says why.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &exitCode);
    }
    CloseHandle(reader);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}

// ---------------------------------------------------------------- second run

struct Removal {
    SetupTexts texts;  // the install's language (kUninstallerTextsName), else KVSETUP.EXE's own
    const SetupOptions& options;
    std::wstring folder;
    InstallRecord record;
    SetupLog& log;
    std::vector<std::wstring> kept;    // changed by the user
    std::vector<std::wstring> failed;  // could not be removed
    bool acted = false;                // RemoveProduct ran: the uninstaller and its folders may go
};

void Message(Removal& removal, const std::wstring& text, UINT icon) {
    removal.log.Write("message: %s", Utf8(text).c_str());
    if (!removal.options.silent) {
        MessageBoxW(nullptr, text.c_str(), Format(removal.texts, TEXT_UNINSTALL_CAPTION, Utf16(removal.record.product)).c_str(),
                    MB_OK | icon);
    }
}

// The record's files in the order of their folders, so that the files of
// one folder come together and a folder's subfolders follow it: each folder
// is then reached once (QstDiskRemoveFiles). Compared component by
// component, a separator below every other character.
std::vector<size_t> FolderOrder(const std::vector<RecordFile>& files) {
    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (const RecordFile& file : files) {
        size_t slash = file.path.rfind('\\');
        std::string key = slash == std::string::npos ? std::string() : file.path.substr(0, slash);
        for (char& c : key) {
            if (c == '\\') c = '\x01';
        }
        keys.push_back(key);
    }
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    return order;
}

void RemoveFolders(Removal& removal, bool top);

// One batch of the record's files for RemoveOurFiles.
struct RemovalBatch {
    size_t start = 0;
    std::vector<const char*> paths;
    std::vector<uint64_t> hashes;
    std::vector<int> results;
};

void PrepareBatch(const std::vector<RecordFile>& files, const std::vector<size_t>& order, size_t start, size_t count,
                  RemovalBatch* batch) {
    batch->start = start;
    batch->paths.resize(count);
    batch->hashes.resize(count);
    batch->results.assign(count, QST_OK);
    for (size_t i = 0; i < count; i++) {
        batch->paths[i] = files[order[start + i]].path.c_str();
        batch->hashes[i] = files[order[start + i]].hash;
    }
}

void LogBatch(Removal& removal, const std::vector<size_t>& order, const RemovalBatch& batch) {
    const std::vector<RecordFile>& files = removal.record.files;
    for (size_t i = 0; i < batch.paths.size(); i++) {
        const RecordFile& file = files[order[batch.start + i]];
        int result = batch.results[i];
        RemovalOutcome outcome = OutcomeOfRemoval(result);
        if (outcome == RemovalOutcome::NotThere) {
            removal.log.Write("not there: %s", file.path.c_str());
        } else if (outcome == RemovalOutcome::KeptChanged) {
            bool setting = ListsName(removal.record.settings, file.path);
            removal.log.Write(setting ? "kept, a settings file the user changed: %s"
                                      : "kept, changed since the install: %s",
                              file.path.c_str());
            removal.kept.push_back(Utf16(file.path));
        } else if (outcome == RemovalOutcome::Removed) {
            removal.log.Write("removed %s", file.path.c_str());
        } else {
            removal.log.Write("cannot remove %s: %s", file.path.c_str(), QstErrorText(result));
            removal.failed.push_back(removal.folder + L"\\" + Utf16(file.path));
        }
    }
}

void RemoveProduct(Removal& removal) {
    // The install folder held; each file reached without a link, its content
    // hashed and the file removed through one handle. Some hundred files at
    // a time, logged after each pair of batches, so that a log shows how far
    // a removal that was stopped got. Two batches side by side, each on a
    // hold of its own (a disk serves one thread at a time): each file costs
    // its hash and a few round trips to the system, which two threads
    // overlap. Neighbouring batches share few folders, and a folder held by
    // one thread keeps no other from removing files in it.
    HeldDisk disk(removal.folder);
    HeldDisk second(removal.folder);
    const std::vector<RecordFile>& files = removal.record.files;
    std::vector<size_t> order = FolderOrder(files);
    constexpr size_t kBatch = 256;
    RemovalBatch first, next;
    for (size_t start = 0; start < order.size(); start += 2 * kBatch) {
        size_t count = std::min(kBatch, order.size() - start);
        size_t more = std::min(kBatch, order.size() - start - count);
        PrepareBatch(files, order, start, count, &first);
        PrepareBatch(files, order, start + count, more, &next);
        std::thread helper;
        if (more > 0 && second.get() != nullptr) {
            try {
                helper = std::thread([&] {
                    RemoveOurFiles(second.get(), more, next.paths.data(), next.hashes.data(), next.results.data());
                });
            } catch (const std::exception&) {
                // No thread: this one takes both batches.
            }
        }
        RemoveOurFiles(disk.get(), count, first.paths.data(), first.hashes.data(), first.results.data());
        if (helper.joinable()) {
            helper.join();
        } else if (more > 0) {
            RemoveOurFiles(disk.get(), more, next.paths.data(), next.hashes.data(), next.results.data());
        }
        LogBatch(removal, order, first);
        LogBatch(removal, order, next);
    }
    // A shortcut or registry key is removed only where this install put
    // it and while it still leads here (install_record.h): the record could
    // have been edited by anyone who can write the install folder.
    std::wstring programs, desktop;
    ShortcutFolders(removal.record.machine, &programs, &desktop);
    std::string folder = Utf8(removal.folder);
    for (const std::string& link : removal.record.shortcuts) {
        std::wstring path = Utf16(link);
        if (!IsPlainFile(path)) {
            removal.log.Write("shortcut not there: %s", link.c_str());
            continue;
        }
        const char* why = WhyShortcutStays(link, Utf8(ShortcutTarget(path)), Utf8(programs), Utf8(desktop), folder);
        if (why != nullptr) {
            removal.log.Write("shortcut left (%s): %s", why, link.c_str());
        } else if (DeleteOurFile(path)) {
            removal.log.Write("shortcut removed: %s", link.c_str());
        } else {
            removal.log.Write("cannot remove the shortcut %s (error %lu)", link.c_str(), GetLastError());
            removal.failed.push_back(path);
        }
    }
    // A Start-menu folder the install made goes once our shortcuts have
    // left it empty; what someone else put there keeps it.
    for (const std::string& made : removal.record.startMenuFolders) {
        std::wstring path = Utf16(made);
        DWORD attributes = GetFileAttributesW(path.c_str());
        const char* why = WhyStartMenuFolderStays(made, removal.record.shortcuts, Utf8(programs));
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            removal.log.Write("Start menu folder not there: %s", made.c_str());
        } else if (why == nullptr && ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
            removal.log.Write("Start menu folder left (not a folder of its own): %s", made.c_str());
        } else if (why != nullptr) {
            removal.log.Write("Start menu folder left (%s): %s", why, made.c_str());
        } else if (RemoveDirectoryW(path.c_str())) {
            removal.log.Write("Start menu folder removed: %s", made.c_str());
        } else {
            removal.log.Write("Start menu folder left (not empty, error %lu): %s", GetLastError(), made.c_str());
        }
    }
    // What a prerequisite installed may serve other programs too.
    for (const RecordPrerequisite& ran : removal.record.prerequisites) {
        removal.log.Write("prerequisite left installed (ran with exit code %lu): %s",
                          static_cast<unsigned long>(ran.code), ran.file.c_str());
    }
    const std::string& key = removal.record.registryKey;
    if (!key.empty()) {
        std::wstring location;
        bool there = ReadEntryString(removal.record.machine, key, L"InstallLocation", &location);
        const char* why = WhyEntryStays(removal.record, Utf8(location), folder);
        LONG result = ERROR_SUCCESS;
        if (!there && ReadEntryString(removal.record.machine, key, kJournalTokenValue, &location)) {
            removal.log.Write("registry entry left (it holds no install location): %s", key.c_str());
        } else if (!there) {
            removal.log.Write("registry entry not there: %s", key.c_str());
        } else if (why != nullptr) {
            removal.log.Write("registry entry left (%s): %s", why, key.c_str());
        } else if ((result = DeleteProductKey(removal.record.machine, Utf16(key))) == ERROR_SUCCESS) {
            removal.log.Write("registry entry removed: %s", key.c_str());
        } else {
            removal.log.Write("cannot remove the registry entry %s (error %ld)", key.c_str(), result);
            removal.failed.push_back(Utf16(key));
        }
    }
    // PATH: the element of each recorded folder (below the install folder,
    // by the record's checks), compared whole; the rest of the value stays.
    bool pathChanged = false;
    for (const std::string& path : removal.record.paths) {
        std::wstring full = removal.folder + L"\\" + Utf16(path);
        bool changed = false;
        if (!EditScopePath(removal.record.machine, full, false, &changed)) {
            removal.log.Write("cannot take %s out of PATH", Utf8(full).c_str());
        } else {
            removal.log.Write(changed ? "taken out of PATH: %s" : "not in PATH: %s", Utf8(full).c_str());
        }
        pathChanged = pathChanged || changed;
    }
    if (pathChanged) BroadcastEnvironmentChange();
    // File types: the class only while its open command runs a program of
    // this folder, the extension's default only while it names that class.
    bool machine = removal.record.machine;
    for (const RecordAssociation& type : removal.record.associations) {
        std::wstring progId = Utf16(type.progId), extension = Utf16(type.extension), command, named;
        bool classLeft = false;
        if (!ReadClassString(machine, progId + L"\\shell\\open\\command", &command)) {
            removal.log.Write("file type class not there: %s", type.progId.c_str());
        } else if (!IsInsideFolder(ProgramOfCommand(Utf8(command)), folder)) {
            // Another install's now (one that moved this product): its extension with it.
            classLeft = true;
            removal.log.Write("file type class left (it opens with a program outside the install folder): %s",
                              type.progId.c_str());
        } else if (DeleteClassTree(machine, progId)) {
            removal.log.Write("file type class removed: %s", type.progId.c_str());
        } else {
            removal.log.Write("cannot remove the file type class %s", type.progId.c_str());
            removal.failed.push_back(progId);
        }
        if (classLeft) {
            removal.log.Write("file type left (its class opens with a program outside the install folder): %s",
                              type.extension.c_str());
        } else if (!ReadClassString(machine, extension, &named) || named.empty()) {
            removal.log.Write("file type not there: %s", type.extension.c_str());
        } else if (ListsName({type.progId}, Utf8(named))) {
            bool removed = DeleteClassDefault(machine, extension);
            removal.log.Write(removed ? "file type removed: %s" : "cannot remove the file type %s", type.extension.c_str());
        } else {
            removal.log.Write("file type left (it names another class): %s", type.extension.c_str());
        }
    }
    if (!removal.record.associations.empty()) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    // The emptied folders now, while the first run still waits: only the
    // install folder itself holds the uninstaller, and its search for what
    // the user left (Report) then walks what stays, not hundreds of empty
    // folders.
    RemoveFolders(removal, false);
}

// The folders the install made, deepest first, each only when empty: the
// install folder itself when `top` (once the uninstaller is gone), else
// every other.
void RemoveFolders(Removal& removal, bool top) {
    std::vector<std::string> order = RemovalOrder(removal.record.folders);
    order.erase(std::remove_if(order.begin(), order.end(), [top](const std::string& folder) { return folder.empty() != top; }),
                order.end());
    if (order.empty()) return;
    HeldDisk disk(removal.folder);
    std::vector<const char*> paths;
    for (const std::string& folder : order) paths.push_back(folder.c_str());
    std::vector<int> results(order.size(), QST_NO_ENTRY);
    if (disk.get() != nullptr) QstDiskRemoveFolders(disk.get(), paths.size(), paths.data(), results.data());
    for (size_t i = 0; i < order.size(); i++) {
        const std::string& folder = order[i];
        std::wstring path = folder.empty() ? removal.folder : removal.folder + L"\\" + Utf16(folder);
        int result = results[i];
        if (result == QST_OK) {
            removal.log.Write("folder removed: %s", Utf8(path).c_str());
        } else if (result == QST_WRITE_FAILED) {
            removal.log.Write("folder kept (not empty): %s", Utf8(path).c_str());
        } else if (result != QST_NO_ENTRY) {
            removal.log.Write("folder kept: %s: %s", Utf8(path).c_str(), QstErrorText(result));
        }
    }
}

// True when `folder` holds a file, in it or below it, other than the
// uninstaller, its texts and its record at the top: a file the user added or changed,
// which keeps the folder.
bool HoldsOtherFiles(const std::wstring& folder, bool top) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool other = false;
    do {
        const wchar_t* name = found.cFileName;
        if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            other = HoldsOtherFiles(folder + L"\\" + name, false);
        } else {
            other = !top || (lstrcmpiW(name, kUninstallerName) != 0 && lstrcmpiW(name, kRecordName) != 0 &&
                             lstrcmpiW(name, kUninstallerTextsName) != 0);
        }
    } while (!other && FindNextFileW(search, &found));
    FindClose(search);
    return other;
}

// Last: the uninstaller, its record and texts, then the install folder
// when it is left empty.
void RemoveUninstallerAndFolders(Removal& removal) {
    {
        // Let go of before RemoveFolders, which may remove the folder itself.
        HeldDisk disk(removal.folder);
        for (const wchar_t* name : {kUninstallerName, kRecordName, kUninstallerTextsName}) {
            int result = RemoveOurFile(disk.get(), Utf8(name), nullptr);
            if (result != QST_OK && result != QST_NO_ENTRY) {
                removal.log.Write("cannot remove %s: %s", Utf8(name).c_str(), QstErrorText(result));
                removal.failed.push_back(removal.folder + L"\\" + name);
            }
        }
    }
    RemoveFolders(removal, true);
}

void Report(Removal& removal) {
    std::wstring product = Utf16(removal.record.product);
    std::wstring text = Format(removal.texts, TEXT_UNINSTALLED, product);
    if (!removal.kept.empty()) {
        std::wstring list;
        for (size_t i = 0; i < removal.kept.size() && i < 10; i++) list += L"\n" + removal.kept[i];
        if (removal.kept.size() > 10) list += L"\n...";
        text += L"\n\n" + Format(removal.texts, TEXT_KEPT_FILES, list);
    }
    if (HoldsOtherFiles(removal.folder, true)) text += L"\n\n" + Format(removal.texts, TEXT_KEPT_FOLDER, removal.folder);
    if (!removal.failed.empty()) {
        std::wstring list;
        for (size_t i = 0; i < removal.failed.size() && i < 10; i++) list += L"\n" + removal.failed[i];
        text += L"\n\n" + Format(removal.texts, TEXT_NOT_REMOVED, list);
    }
    Message(removal, text, removal.failed.empty() ? MB_ICONINFORMATION : MB_ICONWARNING);
}

bool ReadRecord(Removal& removal) {
    std::string text, reason;
    if (!ReadWholeFile(removal.folder + L"\\" + kRecordName, &text) || !ParseRecord(text, &removal.record, &reason)) {
        removal.log.Write("install record: %s", reason.empty() ? "cannot be read" : reason.c_str());
        Message(removal, Format(removal.texts, TEXT_NO_RECORD, removal.folder), MB_ICONERROR);
        return false;
    }
    // A 64-bit product's keys are in the system's 64-bit view, which this
    // 32-bit program reaches only by asking for it.
    SetProductRegistryView(removal.record.nativeView);
    return true;
}

void LogLine(void* context, const std::string& text) { static_cast<Removal*>(context)->log.Write("%s", text.c_str()); }

// A killed install or upgrade's journal is completed or rolled back first,
// as the next install would (the same Recover, the same proof of
// ownership), and the record read again: removal never acts on a
// half-done upgrade. UNINSTALL_DONE to go on.
int RecoverJournal(Removal& removal) {
    Win32TransactionFiles disk(removal.folder);
    std::string ignored;
    if (!disk.ReadJournal(&ignored)) return UNINSTALL_DONE;
    const InstallRecord& record = removal.record;
    std::string token = StoredJournalToken(record.machine, UninstallKey(record.id.empty() ? record.product : record.id),
                                           removal.folder);
    InstallTransaction transaction(disk, TransactionLog{LogLine, &removal});
    int result = transaction.Recover(TransactionProgress(), token);
    if (result == TRANSACTION_FOREIGN_JOURNAL) {
        Message(removal, Format(removal.texts, TEXT_FOREIGN_JOURNAL, disk.Full(kJournalName)), MB_ICONERROR);
        return UNINSTALL_NO_RECORD;
    }
    if (result != QST_OK) {
        removal.log.Write("the unfinished install cannot be put back: nothing removed");
        Message(removal, Format(removal.texts, TEXT_NOT_REMOVED, L"\n" + removal.folder), MB_ICONWARNING);
        return UNINSTALL_INCOMPLETE;
    }
    return ReadRecord(removal) ? UNINSTALL_DONE : UNINSTALL_NO_RECORD;
}

int RemoveInstall(Removal& removal) {
    if (!ReadRecord(removal)) return UNINSTALL_NO_RECORD;
    removal.log.Write("uninstalling %s from %s (%zu files)", removal.record.product.c_str(),
                      Utf8(removal.folder).c_str(), removal.record.files.size());
    if (removal.record.machine && !IsElevated() && removal.options.silent) {
        removal.log.Write("a machine-wide install: removing it needs administrator rights");
        return UNINSTALL_NEEDS_ADMIN;
    }
    if (!removal.options.silent) {
        std::wstring product = Utf16(removal.record.product);
        if (MessageBoxW(nullptr, Format(removal.texts, TEXT_UNINSTALL_QUESTION, product).c_str(),
                        Format(removal.texts, TEXT_UNINSTALL_CAPTION, product).c_str(),
                        MB_YESNO | MB_ICONQUESTION) != IDYES) {
            removal.log.Write("cancelled by the user");
            return UNINSTALL_CANCELLED;
        }
    }
    int recovered = RecoverJournal(removal);
    if (recovered != UNINSTALL_DONE) return recovered;
    RemoveProduct(removal);
    removal.acted = true;
    Report(removal);
    return removal.failed.empty() ? UNINSTALL_DONE : UNINSTALL_INCOMPLETE;
}

bool ReadHandles(const std::wstring& text, HANDLE* pipe, HANDLE* first) {
    // Two numbers as the first run wrote them; wcstoul rather than a scanf,
    // whose machinery would cost the program 14 KB for this one line.
    wchar_t* end = nullptr;
    unsigned long a = wcstoul(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != L',') return false;
    const wchar_t* second = end + 1;
    unsigned long b = wcstoul(second, &end, 10);
    if (end == second || *end != L'\0') return false;
    *pipe = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(a));
    *first = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(b));
    return true;
}

int SecondRun(HINSTANCE instance, const SetupOptions& options) {
    SetupLog log;
    log.Open(options.logPath);
    Removal removal{SetupTexts{instance, nullptr}, options, options.uninstallFolder, InstallRecord(), log, {}, {}, false};
    HANDLE pipe = nullptr, first = nullptr;
    if (!ReadHandles(options.handles, &pipe, &first)) return UNINSTALL_NO_RECORD;
    // The texts of the install's language, read as data only; a link
    // planted in their place is not followed.
    std::wstring textsPath = removal.folder + L"\\" + kUninstallerTextsName;
    if (IsPlainFile(textsPath)) {
        removal.texts.library =
            LoadLibraryExW(textsPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    removal.log.Write("uninstall texts: %s", removal.texts.library ? "the install's language" : "built in");
    int exitCode = RemoveInstall(removal);
    unsigned char code = static_cast<unsigned char>(exitCode);
    DWORD written = 0;
    WriteFile(pipe, &code, 1, &written, nullptr);
    CloseHandle(pipe);
    // Every message is out: the texts' file is let go of, to be removed.
    if (removal.texts.library != nullptr) FreeLibrary(removal.texts.library);
    removal.texts.library = nullptr;
    if (removal.acted) {
        // The first run's file can go once it has ended.
        DWORD waited = WaitForSingleObject(first, 30000);
        removal.log.Write(waited == WAIT_OBJECT_0 ? "the first run has ended" : "the first run has not ended (%lu)",
                          static_cast<unsigned long>(waited));
        RemoveUninstallerAndFolders(removal);
    }
    CloseHandle(first);
    removal.log.Write("uninstall exit code %d", exitCode);
    return exitCode;
}

}  // namespace

bool RemoveReplacedInstall(const std::wstring& folder, const std::string& key, bool machine, SetupLog& log,
                           std::vector<std::wstring>* kept, std::vector<std::wstring>* failed) {
    SetupOptions quiet;
    quiet.silent = true;
    Removal removal{SetupTexts{nullptr, nullptr}, quiet, folder, InstallRecord(), log, {}, {}, false};
    std::string text, reason, journal;
    if (!ReadWholeFile(folder + L"\\" + kRecordName, &text) || !ParseRecord(text, &removal.record, &reason)) {
        log.Write("the earlier install in %s: its record %s; left as it is", Utf8(folder).c_str(),
                  reason.empty() ? "cannot be read" : reason.c_str());
        return false;
    }
    const InstallRecord& record = removal.record;
    if (!SameIdentity(record.registryKey, key) || record.machine != machine) {
        log.Write("the earlier install in %s: its record is another install's; left as it is", Utf8(folder).c_str());
        return false;
    }
    // An unfinished run's journal: the next run of that install's own
    // setup or uninstaller finishes it first; removal never acts beside it.
    if (Win32TransactionFiles(folder).ReadJournal(&journal)) {
        log.Write("the earlier install in %s: an unfinished install's journal waits there; left as it is",
                  Utf8(folder).c_str());
        return false;
    }
    log.Write("removing the earlier install of %s from %s (%zu files)", record.product.c_str(), Utf8(folder).c_str(),
              record.files.size());
    // Its keys where its own uninstaller would look: the view of its
    // record, which a product that changed architecture no longer shares.
    ProductRegistryViewScope view(record.nativeView);
    RemoveProduct(removal);
    RemoveUninstallerAndFolders(removal);
    for (const std::wstring& file : removal.kept) kept->push_back(folder + L"\\" + file);
    failed->insert(failed->end(), removal.failed.begin(), removal.failed.end());
    return removal.failed.empty();
}

bool IsUninstaller(const std::wstring& program) {
    return IsPlainFile(FolderOf(program) + L"\\" + kRecordName);
}

int RunUninstaller(HINSTANCE instance, const SetupOptions& options, const std::wstring& program) {
    return options.uninstallFolder.empty() ? HandOver(options, program) : SecondRun(instance, options);
}

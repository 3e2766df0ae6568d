// The install run (install_run.h): the survey of what the install makes,
// the space it needs, the transaction around the extraction, and the
// progress it reports.
#include "install_run.h"

#include <commctrl.h>

#include <algorithm>
#include <set>

#include "byte_size.h"
#include "exit_codes.h"
#include "install_plan.h"
#include "install_transaction.h"
#include "install_transaction_win32.h"
#include "prerequisite_run.h"
#include "product_identity.h"
#include "setup_start.h"
#include "setup_texts.h"
#include "uninstaller.h"
#include "windows_files.h"

namespace {

// The wizard's page and its gauge, as the install run reaches them.
struct InstallRun {
    InstallState& state;
    ProgressView& view;
    // The product being written, whose files' content hashes the
    // extraction's reports fill in; fileOf[entry] is the entry's place
    // among its files (SIZE_MAX for none).
    InstalledProduct* product = nullptr;
    std::vector<size_t> fileOf;
};

}  // namespace

bool TargetPath(const InstallState& state, const std::string& root, const char* name, std::string* path) {
    // A name's components are at most 255 characters, 4 bytes each in UTF-8.
    std::string buffer(32768, '\0');
    if (QstGetTargetPath(state.package, root.c_str(), name, &buffer[0], buffer.size()) != QST_OK) return false;
    *path = buffer.c_str();
    return true;
}

std::wstring TargetName(const InstallState& state, const std::string& root, const char* name) {
    std::string path;
    return TargetPath(state, root, name, &path) ? Utf16(path) : std::wstring();
}

// Why the package library failed, in the user's language; the log keeps
// the library's own words (QstErrorText).
std::wstring Reason(const SetupTexts& texts, int result) {
    static const struct {
        int result;
        UINT text;
    } kReasons[] = {
        {QST_NO_MEMORY, TEXT_REASON_NO_MEMORY},         {QST_DAMAGED_DATA, TEXT_REASON_DAMAGED_DATA},
        {QST_BAD_METHOD, TEXT_REASON_BAD_METHOD},       {QST_CONTENT_CRC, TEXT_REASON_CONTENT_CRC},
        {QST_RECORD_CRC, TEXT_REASON_RECORD_CRC},       {QST_RECORD_CUT, TEXT_REASON_RECORD_CUT},
        {QST_WRITE_FAILED, TEXT_REASON_WRITE_FAILED},   {QST_NO_PACKAGE, TEXT_REASON_NO_PACKAGE},
        {QST_CANNOT_OPEN, TEXT_REASON_CANNOT_OPEN},     {QST_NO_ENTRY, TEXT_REASON_NO_ENTRY},
        {QST_UNSAFE_NAME, TEXT_REASON_UNSAFE_NAME},     {QST_LINK_IN_TARGET, TEXT_REASON_LINK_IN_TARGET},
        {QST_BAD_PATH, TEXT_REASON_BAD_PATH},           {QST_ACCESS_DENIED, TEXT_REASON_ACCESS_DENIED},
        {QST_DISK_FULL, TEXT_REASON_DISK_FULL},         {QST_NAME_CLASH, TEXT_REASON_NAME_CLASH},
    };
    for (const auto& reason : kReasons) {
        if (reason.result == result) return Text(texts, reason.text);
    }
    return Format(texts, TEXT_REASON_OTHER, std::to_wstring(result));
}

// A size with the language's decimal sign and unit ("1,50 MB").
std::wstring SizeText(const SetupTexts& texts, uint64_t bytes) {
    static const UINT kUnits[] = {TEXT_BYTES, TEXT_KB, TEXT_MB, TEXT_GB, TEXT_TB};
    ByteSize size = MeasureByteSize(bytes);
    std::wstring decimal = Text(texts, TEXT_DECIMAL), number;
    for (char c : size.number) number += c == '.' ? decimal : std::wstring(1, static_cast<wchar_t>(c));
    return Format(texts, kUnits[static_cast<int>(size.unit)], number);
}

void ShowMessage(InstallState& state, HWND owner, const std::wstring& text, UINT icon) {
    // As the bootstrap writes it, so that one log reads alike throughout.
    state.log.Write(state.options.silent ? "message (silent, not shown): %s" : "message: %s", Utf8(text).c_str());
    if (!state.options.silent) {
        MessageBoxW(owner, text.c_str(), Format(state.texts, TEXT_CAPTION, state.product).c_str(), MB_OK | icon);
    }
}

namespace {

void PumpMessages(const ProgressView& view) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(view.dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

int ReportProgress(void* context, const QstProgressInfo* info) {
    InstallState& state = static_cast<InstallRun*>(context)->state;
    ProgressView& view = static_cast<InstallRun*>(context)->view;
    if (info->removing != 0) {
        // What the library wrote goes again after a cancel or failure: said
        // as when moves are taken back, the gauge running back to 0.
        bool first = !view.removing;
        view.removing = true;
        if (first) state.log.Write("removing what was written");
        if (view.dialog == nullptr) return 0;
        DWORD now = GetTickCount();
        bool last = info->done == 0 && info->entriesDone == 0;
        if (!first && !last && now - view.lastPump < 30) return 0;
        view.lastPump = now;
        if (first) SetDlgItemTextW(view.dialog, ID_BODY, Text(state.texts, TEXT_PUTTING_BACK).c_str());
        int position = info->total != 0 ? static_cast<int>(info->done * kGaugeRange / info->total) : 0;
        SendDlgItemMessageW(view.dialog, ID_PROGRESS, PBM_SETPOS, position, 0);
        SetDlgItemTextW(view.dialog, ID_CURRENT_FILE, TargetName(state, state.root, info->name).c_str());
        PumpMessages(view);
        return 0;
    }
    InstallRun& run = *static_cast<InstallRun*>(context);
    if (info->complete != 0 && run.product != nullptr && info->entry < run.fileOf.size() &&
        run.fileOf[info->entry] != SIZE_MAX) {
        run.product->hashes[run.fileOf[info->entry]] = info->contentHash;
        run.product->hashed[run.fileOf[info->entry]] = true;
    }
    bool starts = info->entryDone == 0;
    if (starts) {
        // The file as it lands: below the install folder, in the log's UTF-8.
        std::string relative;
        std::wstring target = TargetPath(state, state.root, info->name, &relative)
                                  ? state.folder + L"\\" + Utf16(relative)
                                  : TargetName(state, "", info->name);
        state.log.Write("writing %s (%llu bytes)", Utf8(target).c_str(), static_cast<unsigned long long>(info->entrySize));
        state.writing = target;
    }
    if (view.dialog != nullptr) {
        DWORD now = GetTickCount();
        if (starts || now - view.lastPump >= 30) {
            view.lastPump = now;
            int position = info->total != 0 ? static_cast<int>(info->done * kGaugeRange / info->total) : kGaugeRange;
            SendDlgItemMessageW(view.dialog, ID_PROGRESS, PBM_SETPOS, position, 0);
            if (starts) {
                std::wstring relative = TargetName(state, state.root, info->name);
                if (relative.empty()) relative = TargetName(state, "", info->name);
                SetDlgItemTextW(view.dialog, ID_CURRENT_FILE, relative.c_str());
            }
            PumpMessages(view);
        }
    }
    return view.cancelRequested ? 1 : 0;
}

}  // namespace

// What the install writes: the product's files below the stored folder,
// and the uninstaller (a copy of this program). Files being replaced free
// nothing before the end (an earlier version is kept until the new one is
// complete), so they are not counted as space.
uint64_t NeededSpace(const InstallState& state) {
    uint64_t bytes = 0;
    std::string prefix = state.root + "\\";
    for (size_t i = 0; i < QstEntryCount(state.package); i++) {
        QstEntryInfo info;
        if (QstGetEntry(state.package, i, &info) == QST_OK && _strnicmp(info.name, prefix.c_str(), prefix.size()) == 0) {
            bytes += info.size;
        }
    }
    WIN32_FILE_ATTRIBUTE_DATA self;
    if (GetFileAttributesExW(ModulePath(nullptr).c_str(), GetFileExInfoStandard, &self)) {
        bytes += (static_cast<uint64_t>(self.nFileSizeHigh) << 32) | self.nFileSizeLow;
    }
    return bytes;
}

// Whether the install fits on the drive of state.folder; says why not when
// it does not. Space that cannot be told passes: the writing itself then
// meets a full disk, and says so.
bool EnoughSpace(InstallState& state, HWND owner) {
    uint64_t free = 0;
    if (!FreeSpace(state.folder, &free) || free >= state.needed) return true;
    state.log.Write("not enough space in %s: %llu bytes needed, %llu free", Utf8(state.folder).c_str(),
                    static_cast<unsigned long long>(state.needed), static_cast<unsigned long long>(free));
    ShowMessage(state, owner,
                Format(state.texts, TEXT_NO_SPACE, state.product, state.folder, SizeText(state.texts, state.needed),
                       SizeText(state.texts, free)),
                MB_ICONWARNING);
    return false;
}

namespace {

// What the install will make: the product's files relative to the folder,
// and the folders that are not there yet. Each folder is looked at once:
// a product has thousands of files in a few hundred folders.
InstalledProduct Survey(const InstallState& state) {
    InstalledProduct product;
    product.folder = state.folder;
    for (size_t i = 0; i < QstEntryCount(state.package); i++) {
        QstEntryInfo info;
        std::string file;
        if (QstGetEntry(state.package, i, &info) != QST_OK || !TargetPath(state, state.root, info.name, &file)) {
            continue;
        }
        product.files.push_back(file);
        product.entries.push_back(i);
        product.bytes += info.size;
    }
    product.createdFolders = FoldersToCreate(
        product.files, FolderExists(state.folder),
        [&](const std::string& folder) { return FolderExists(state.folder + L"\\" + Utf16(folder)); },
        [](const std::string& folder) {
            std::wstring key = Utf16(folder);  // upper case, as the system compares names
            CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
            return Utf8(key);
        });
    return product;
}

void LogLine(void* context, const std::string& text) {
    static_cast<InstallState*>(context)->log.Write("%s", text.c_str());
}

// The gauge follows the moves, backwards while they are taken back, with
// the file's name; Cancel is heard between two moves.
bool ReportMove(void* context, const std::string& path, size_t done, size_t total) {
    ProgressView& view = static_cast<InstallRun*>(context)->view;
    if (view.dialog != nullptr) {
        DWORD now = GetTickCount();
        if (now - view.lastPump >= 30 || done == 0) {
            view.lastPump = now;
            int position = total != 0 ? static_cast<int>(static_cast<uint64_t>(done) * kGaugeRange / total) : 0;
            SendDlgItemMessageW(view.dialog, ID_PROGRESS, PBM_SETPOS, position, 0);
            SetDlgItemTextW(view.dialog, ID_CURRENT_FILE, Utf16(path).c_str());
            PumpMessages(view);
        }
    }
    return !view.cancelRequested;
}

// Taking back what was written: said on the progress page when it begins.
struct PutBack {
    InstallRun* run;
    bool said;
};

bool ReportPutBack(void* context, const std::string& path, size_t done, size_t total) {
    PutBack& putBack = *static_cast<PutBack*>(context);
    if (!putBack.said && putBack.run->view.dialog != nullptr) {
        SetDlgItemTextW(putBack.run->view.dialog, ID_BODY, Text(putBack.run->state.texts, TEXT_PUTTING_BACK).c_str());
        putBack.run->view.lastPump = GetTickCount() - 1000;  // shown at once
    }
    putBack.said = true;
    ReportMove(putBack.run, path, done, total);
    return true;
}

// Before anything is written: a file to be replaced or removed that another
// program holds. The wizard names it (and the program, where the system can
// tell) and asks to Retry or Cancel; a silent run stops. EXIT_INSTALLED to
// go on.
int CheckHeldFiles(InstallState& state, const ProgressView& view, const std::vector<std::string>& files) {
    HeldFile held;
    while (FindHeldFile(state.folder, files, &held)) {
        std::wstring path = state.folder + L"\\" + Utf16(held.path);
        state.log.Write("file in use: %s, held by %s", Utf8(path).c_str(),
                        held.holder.empty() ? "(the system does not say)" : Utf8(held.holder).c_str());
        std::wstring text = held.holder.empty() ? Format(state.texts, TEXT_FILE_IN_USE_UNKNOWN, path)
                                                : Format(state.texts, TEXT_FILE_IN_USE, path, held.holder);
        if (state.options.silent) {
            ShowMessage(state, view.dialog, text, MB_ICONERROR);
            return EXIT_IN_USE;
        }
        state.log.Write("message: %s", Utf8(text).c_str());
        int answer = MessageBoxW(view.dialog, text.c_str(), Format(state.texts, TEXT_CAPTION, state.product).c_str(),
                                 MB_RETRYCANCEL | MB_ICONWARNING);
        state.log.Write("answer: %s", answer == IDRETRY ? "retry" : "cancel");
        if (answer != IDRETRY) return EXIT_CANCELLED;
    }
    return EXIT_INSTALLED;
}

// Of the earlier version's files this one drops, those still as installed:
// the ones the transaction removes. Read once no program holds them.
void SortDroppedFiles(InstallState& state) {
    state.obsolete = UnchangedFiles(state.dropped, [&](const std::string& file, uint64_t* hash) {
        std::wstring path = state.previous.folder + L"\\" + Utf16(file);
        return PlainAllTheWay(state.previous.folder, file) && ReachedWithoutLinks(state.previous.folder, file) &&
               HashFileContent(path, hash);
    });
    for (const RecordFile& file : state.dropped) {
        bool goes = std::find(state.obsolete.begin(), state.obsolete.end(), file.path) != state.obsolete.end();
        state.log.Write("%s: %s",
                        goes ? "to be removed, no longer part of the product"
                             : "kept, changed since its install or reached through a link",
                        file.path.c_str());
    }
}

// What stands where a file or folder of the product must go: a folder in
// a file's place, a file in a folder's, a link in either (which the
// install never follows). False when nothing does; else the full path in
// `path` and the reason's text in `why`.
bool FindInTheWay(const InstallState& state, const InstalledProduct& product, std::wstring* path, UINT* why) {
    std::set<std::string> seen;
    auto blocked = [&](const std::string& relative, bool folder) {
        std::wstring full = state.folder + L"\\" + Utf16(relative);
        DWORD attributes = GetFileAttributesW(full.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        *why = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? TEXT_REASON_LINK_IN_TARGET
               : folder                                    ? TEXT_REASON_FILE_IN_WAY
                                                           : TEXT_REASON_FOLDER_IN_WAY;
        *path = full;
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || isFolder != folder;
    };
    for (const std::string& file : product.files) {
        for (const std::string& folder : FoldersAbove(file)) {
            if (seen.insert(folder).second && blocked(folder, true)) return true;
        }
        if (blocked(file, false)) return true;
    }
    return false;
}

// Before anything is written: no file the install replaces or removes is
// held by another program, the earlier version's dropped files are sorted
// (SortDroppedFiles), and nothing stands in the way. EXIT_INSTALLED to go on.
int CheckBeforeWriting(InstallState& state, const ProgressView& view, const InstalledProduct& product, bool over,
                       const std::vector<std::string>& kept) {
    // Every file the upgrade would remove counts, changed or not: a held one
    // cannot even be read to tell.
    int held = CheckHeldFiles(state, view, FilesToCheck(product.files, state.dropped, over, kept));
    if (held != EXIT_INSTALLED) return held;
    if (over) SortDroppedFiles(state);
    std::wstring blocked;
    UINT why = 0;
    if (FindInTheWay(state, product, &blocked, &why)) {
        state.log.Write("in the way: %s", Utf8(blocked).c_str());
        ShowMessage(state, view.dialog, Format(state.texts, TEXT_CANNOT_WRITE, blocked, Text(state.texts, why)),
                    MB_ICONERROR);
        return EXIT_TARGET;
    }
    return EXIT_INSTALLED;
}

// The settings files among the product's (InstalledProduct.settings); in
// an upgrade, those the user changed stay as they are (state.keptSettings).
// Read once no program holds them.
void SortSettingsFiles(InstallState& state, InstalledProduct& product, bool over) {
    std::vector<std::string> patterns;
    for (const std::wstring& pattern : state.settings.keep) patterns.push_back(Utf8(pattern));
    const InstallRecord none;
    const InstallRecord& earlier = over ? state.previous.record : none;
    product.settings = SettingsFiles(product.files, patterns, earlier);
    state.keptSettings = ChangedSettings(product.settings, earlier, [&](const std::string& file, uint64_t* hash) {
        return PlainAllTheWay(state.folder, file) && ReachedWithoutLinks(state.folder, file) &&
               HashFileContent(state.folder + L"\\" + Utf16(file), hash);
    });
    for (const RecordFile& file : state.keptSettings) {
        state.log.Write("kept, a settings file the user changed: %s", file.path.c_str());
    }
}

// The product's files the commit moves into place: all but the kept settings.
std::vector<std::string> FilesToPlace(const InstallState& state, const std::vector<std::string>& files) {
    std::vector<std::string> placed;
    for (const std::string& file : files) {
        bool kept = std::any_of(state.keptSettings.begin(), state.keptSettings.end(),
                                [&](const RecordFile& setting) { return ListsName({setting.path}, file); });
        if (!kept) placed.push_back(file);
    }
    return placed;
}

// The install's exit code for `result`, a failure said in the user's words.
int ReportResult(InstallState& state, const ProgressView& view, int result, const std::wstring& journal) {
    int exitCode = ExitCodeOf(result);
    std::wstring reason = Reason(state.texts, result);
    if (result == QST_ACCESS_DENIED && !IsElevated()) {
        ShowMessage(state, view.dialog, Format(state.texts, TEXT_NEEDS_ADMIN, state.folder), MB_ICONWARNING);
    } else if (exitCode == EXIT_TARGET) {
        // The file it failed at, where the extraction tells.
        std::wstring where = state.writing.empty() ? state.folder : state.writing;
        ShowMessage(state, view.dialog, Format(state.texts, TEXT_CANNOT_WRITE, where, reason), MB_ICONERROR);
    } else if (exitCode == EXIT_DAMAGED || exitCode == EXIT_MEMORY) {
        ShowMessage(state, view.dialog, Format(state.texts, TEXT_DAMAGED, reason), MB_ICONERROR);
    } else if (exitCode == EXIT_FOREIGN_JOURNAL) {
        ShowMessage(state, view.dialog, Format(state.texts, TEXT_FOREIGN_JOURNAL, journal), MB_ICONERROR);
    }
    return exitCode;
}

// Installs the product into state.folder as one transaction
// (install_transaction.h): what a killed run left there is put back first;
// the new files are written into a staging folder and moved into place
// only when all are complete, the earlier ones set aside until the
// registration is done. The exit code; a failure has been reported
// (message box or log) and left the earlier install as it was.
int Install(InstallState& state, ProgressView& view) {
    InstallRun run{state, view, nullptr, {}};
    state.log.Write("installing into %s", Utf8(state.folder).c_str());
    view.cancelRequested = false;
    view.removing = false;
    state.writing.clear();
    // Before anything is written there, the leftovers of a killed run
    // included: another product's install is never changed.
    std::wstring other;
    if (OwnerOfFolder(state.folder, state.settings, state.previous, state.log, &other) == FolderOwner::Another) {
        ShowMessage(state, view.dialog, Format(state.texts, TEXT_OTHER_PRODUCT, state.folder, other), MB_ICONERROR);
        return EXIT_OTHER_PRODUCT;
    }
    Win32TransactionFiles disk(state.folder);
    InstallTransaction transaction(disk, TransactionLog{LogLine, &state});
    PutBack putBack = {&run, false};
    TransactionProgress puttingBack = {ReportPutBack, &putBack};
    // The journal's token lives in the product's own entry (product_registration.h).
    bool machine = state.settings.scope == InstallScope::Machine;
    std::string entry = UninstallKey(Utf8(state.settings.id)), token;
    bool entryCreated = false;
    int result = FolderExists(state.folder)
                     ? transaction.Recover(puttingBack, StoredJournalToken(machine, entry, state.folder))
                     : QST_OK;
    InstalledProduct product = Survey(state);
    product.package = state.package;
    bool over = state.previous.found && SameFolder(state.folder, state.previous.folder);
    if (state.previous.found && !over) {
        product.movedFrom = state.previous.folder;
        product.movedShortcuts = state.previous.record.shortcuts;
    }
    state.keptSettings.clear();
    // The registration rewrites these: kept aside with the product's files.
    std::vector<std::string> kept = {Utf8(kUninstallerName), Utf8(kRecordName), Utf8(kUninstallerTextsName)};
    state.obsolete.clear();
    if (result == QST_OK) {
        int checked = CheckBeforeWriting(state, view, product, over, kept);
        if (checked != EXIT_INSTALLED) return checked;
        SortSettingsFiles(state, product, over);
    }
    // The runtimes the product needs, before anything of it is written.
    if (result == QST_OK) {
        int ran = RunPrerequisites(state, view);
        if (ran != EXIT_INSTALLED) return ran;
        product.prerequisites = state.prerequisitesRun;
    }
    const std::vector<std::string>& obsolete = state.obsolete;
    if (putBack.said && view.dialog != nullptr) {
        SetDlgItemTextW(view.dialog, ID_BODY, Format(state.texts, TEXT_PROGRESS, state.product).c_str());
        putBack.said = false;
    }
    std::vector<std::wstring> made;
    bool created = !FolderExists(state.folder);
    if (result == QST_OK && created && !MakeInstallFolder(state.folder, &made)) {
        result = GetLastError() == ERROR_ACCESS_DENIED ? QST_ACCESS_DENIED : QST_WRITE_FAILED;
    }
    if (result == QST_OK &&
        !(NewJournalToken(&token) && StoreJournalToken(machine, entry, state.folder, token, &entryCreated))) {
        state.log.Write("cannot store the journal's token in %s", entry.c_str());
        result = IsElevated() || !machine ? QST_WRITE_FAILED : QST_ACCESS_DENIED;
    }
    std::string staging;
    if (result == QST_OK) result = transaction.Begin(created, token, &staging);
    if (result == QST_OK) {
        std::wstring stagingFolder = state.folder + L"\\" + Utf16(staging);
        // Each file's content hash as it is written: the registration need
        // not read the product back.
        product.hashes.assign(product.files.size(), 0);
        product.hashed.assign(product.files.size(), false);
        run.fileOf.assign(QstEntryCount(state.package), SIZE_MAX);
        for (size_t i = 0; i < product.entries.size(); i++) run.fileOf[product.entries[i]] = i;
        run.product = &product;
        result = QstExtractTreeW(state.package, state.root.c_str(), stagingFolder.c_str(), ReportProgress, &run);
        run.product = nullptr;
        if (result != QST_OK) transaction.RollBack(puttingBack);
        // Where the install's time goes shows in the log's times (bench/install_phases.sh).
        if (result == QST_OK) state.log.Write("written: %u files", static_cast<unsigned>(product.files.size()));
        if (result == QST_OK) state.writing.clear();
    }
    if (result == QST_OK) {
        // A settings file the user changed stays: its new copy is left in
        // the staging folder, and the record keeps the install's hash.
        for (const RecordFile& setting : state.keptSettings) {
            for (size_t i = 0; i < product.files.size(); i++) {
                if (!ListsName({setting.path}, product.files[i])) continue;
                product.hashes[i] = setting.hash;
                product.hashed[i] = true;
            }
        }
        result = transaction.Commit(FilesToPlace(state, product.files), obsolete, kept,
                                    TransactionProgress{ReportMove, &run});
    }
    state.log.Write("result %d: %s", result, QstErrorText(result));
    std::wstring failure;
    if (result == QST_OK && !RegisterProduct(state.settings, product, state.log, &failure)) {
        state.log.Write("registration failed: %s", Utf8(failure).c_str());
        transaction.RollBack(puttingBack);
        result = QST_WRITE_FAILED;
    }
    if (result == QST_OK) {
        transaction.Complete();
        state.log.Write("installed");
    }
    std::string journal;
    // Kept while a journal waits for the next run; a key made for it alone goes.
    if (!token.empty() && !disk.ReadJournal(&journal)) ForgetJournalToken(machine, entry, entryCreated && result != QST_OK);
    for (size_t i = made.size(); result != QST_OK && i-- > 0;) RemoveDirectoryW(made[i].c_str());
    return ReportResult(state, view, result, disk.Full(kJournalName));
}

}  // namespace

namespace {

// Removes an install this one replaced (`earlier`, of scope `machine`) as
// its uninstaller would, and says what of it stays.
void RemoveReplaced(InstallState& state, const ProgressView& view, const PreviousInstall& earlier, bool machine) {
    std::vector<std::wstring> kept, failed;
    std::string from = Utf8(earlier.folder), to = Utf8(state.folder);
    if (IsInsideFolder(to, from) || IsInsideFolder(from, to)) {
        // Its record's paths could name this install's files.
        state.log.Write("the earlier install in %s stays: one install folder lies inside the other", from.c_str());
        failed.push_back(earlier.folder);
    } else if (!MayRemoveOtherScope(machine, IsElevated())) {
        state.log.Write("the machine-wide install in %s stays: removing it needs administrator rights",
                        Utf8(earlier.folder).c_str());
        failed.push_back(earlier.folder);
    } else if (!RemoveReplacedInstall(earlier.folder, earlier.key, machine, state.log, &kept, &failed) &&
               failed.empty()) {
        failed.push_back(earlier.folder);
    }
    if (kept.empty() && failed.empty()) return;
    std::wstring text = Format(state.texts, TEXT_EARLIER_LEFT, earlier.folder);
    auto listed = [](const std::vector<std::wstring>& items) {
        std::wstring list;
        for (size_t i = 0; i < items.size() && i < 10; i++) list += L"\n" + items[i];
        if (items.size() > 10) list += L"\n...";
        return list;
    };
    if (!kept.empty()) text += L"\n\n" + Format(state.texts, TEXT_KEPT_FILES, listed(kept));
    if (!failed.empty()) text += L"\n\n" + Format(state.texts, TEXT_NOT_REMOVED, listed(failed));
    ShowMessage(state, view.dialog, text, failed.empty() ? MB_ICONINFORMATION : MB_ICONWARNING);
}

}  // namespace

// Once the new version is in place and registered (the transaction has
// taken away the earlier files it no longer has), the earlier version's
// folders this emptied go, and so does its entry when it had another key;
// a moved copy and the other scope's replaced install are removed.
int InstallOverPrevious(InstallState& state, ProgressView& view) {
    bool machine = state.settings.scope == InstallScope::Machine;
    const PreviousInstall& previous = state.previous;
    bool sameFolder = previous.found && SameFolder(state.folder, previous.folder);
    EarlierCopy earlier = WhatBecomesOfEarlier(previous.found, sameFolder);
    int exitCode = Install(state, view);
    if (exitCode != EXIT_INSTALLED) return exitCode;
    std::string key = UninstallKey(Utf8(state.settings.id));
    if (earlier == EarlierCopy::Upgrade) {
        RemoveEmptiedFolders(state.folder, state.obsolete, previous.record.folders, state.log);
        RemoveEarlierEntry(previous, key, machine, state.log);
    } else if (earlier == EarlierCopy::Move) {
        state.log.Write("moved from %s to %s: removing the earlier copy%s", Utf8(previous.folder).c_str(),
                        Utf8(state.folder).c_str(),
                        previous.sameView ? "" : " (another architecture's, in the other registry view)");
        RemoveReplaced(state, view, previous, machine);
        RemoveEarlierEntry(previous, key, machine, state.log);
    }
    if (state.otherScope.found) {
        state.log.Write("the %s install in %s is replaced: removing it", machine ? "per-user" : "machine-wide",
                        Utf8(state.otherScope.folder).c_str());
        RemoveReplaced(state, view, state.otherScope, !machine);
    }
    return exitCode;
}

int AcceptOtherScope(InstallState& state) {
    state.otherScope = FindOtherScopeInstall(state.settings, state.log);
    const PreviousInstall& other = state.otherScope;
    bool otherMachine = state.settings.scope != InstallScope::Machine;
    const char* scope = otherMachine ? "machine-wide" : "per-user";
    switch (DecideOtherScope(other.found, state.options.silent, state.options.replaceOtherScope)) {
    case OtherScope::None:
        return EXIT_INSTALLED;
    case OtherScope::Replace:
        state.log.Write("/replaceotherscope: the %s install in %s is replaced", scope, Utf8(other.folder).c_str());
        return EXIT_INSTALLED;
    case OtherScope::Refuse:
        state.log.Write("the product is installed %s in %s (%s): nothing installed without /replaceotherscope", scope,
                        Utf8(other.folder).c_str(), other.key.c_str());
        ShowMessage(state, nullptr, Format(state.texts, TEXT_OTHER_SCOPE_INSTALLED, state.product, other.folder),
                    MB_ICONERROR);
        return EXIT_OTHER_SCOPE;
    case OtherScope::Ask:
        break;
    }
    HideBootstrapWindow(state.log);
    std::wstring question = Format(state.texts, otherMachine ? TEXT_OTHER_SCOPE_MACHINE : TEXT_OTHER_SCOPE_USER,
                                   state.product, other.folder);
    state.log.Write("question: %s", Utf8(question).c_str());
    int answer = MessageBoxW(nullptr, question.c_str(), Format(state.texts, TEXT_CAPTION, state.product).c_str(),
                             MB_YESNO | MB_ICONQUESTION);
    state.log.Write("answer: %s", answer == IDYES ? "yes, replace it" : "no");
    return answer == IDYES ? EXIT_INSTALLED : EXIT_CANCELLED;
}

bool ConfirmMove(InstallState& state, HWND owner) {
    const PreviousInstall& previous = state.previous;
    bool same = previous.found && SameFolder(state.folder, previous.folder);
    if (WhatBecomesOfEarlier(previous.found, same) != EarlierCopy::Move || state.options.silent) return true;
    std::wstring question = Format(state.texts, TEXT_MOVE_QUESTION, state.product, previous.folder, state.folder);
    state.log.Write("question: %s", Utf8(question).c_str());
    int answer = MessageBoxW(owner, question.c_str(), Format(state.texts, TEXT_CAPTION, state.product).c_str(),
                             MB_YESNO | MB_ICONQUESTION);
    state.log.Write("answer: %s", answer == IDYES ? "yes, move it" : "no");
    return answer == IDYES;
}

// The first product file whose name (a part of it) is a device's, which
// no file can have: such a package is damaged. Empty when there is none.
std::wstring DeviceNamedEntry(const InstallState& state) {
    for (size_t i = 0; i < QstEntryCount(state.package); i++) {
        QstEntryInfo info;
        std::string relative;
        if (QstGetEntry(state.package, i, &info) != QST_OK || !TargetPath(state, state.root, info.name, &relative)) {
            continue;
        }
        if (NamesDevice(relative)) return Utf16(relative);
    }
    return std::wstring();
}

// The previous install of this product: its files this version drops, and
// whether this version may replace it. False when it must not: a newer
// version is installed, and the run is silent without /allowdowngrade or
// the user said No.
bool AcceptPreviousInstall(InstallState& state) {
    const PreviousInstall& previous = state.previous;
    if (!previous.found) return true;
    std::wstring version = state.settings.version;
    VersionOrder order = CompareVersions(Utf8(version), Utf8(previous.version));
    static const char* const kOrders[] = {"older than", "the same as", "newer than", "not comparable with"};
    state.log.Write("version %s is %s the installed %s", version.empty() ? "(none)" : Utf8(version).c_str(),
                    kOrders[static_cast<int>(order)], previous.version.empty() ? "(none)" : Utf8(previous.version).c_str());
    if (order == VersionOrder::Older && state.options.silent && state.options.allowDowngrade) {
        state.log.Write("/allowdowngrade: the newer version is replaced");
    } else if (order == VersionOrder::Older) {
        if (state.options.silent) {
            ShowMessage(state, nullptr, Format(state.texts, TEXT_NEWER_INSTALLED, previous.version, version),
                        MB_ICONERROR);
            return false;
        }
        HideBootstrapWindow(state.log);
        std::wstring question = Format(state.texts, TEXT_NEWER_QUESTION, previous.version, version);
        state.log.Write("question: %s", Utf8(question).c_str());
        int answer = MessageBoxW(nullptr, question.c_str(), Format(state.texts, TEXT_CAPTION, state.product).c_str(),
                                 MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        state.log.Write("answer: %s", answer == IDYES ? "yes, replace the newer version" : "no");
        if (answer != IDYES) return false;
    }
    // Which of them are unchanged is read once no program holds them
    // (SortDroppedFiles, in Install).
    state.dropped.clear();
    for (const RecordFile& file : DroppedFiles(previous.record, Survey(state).files)) {
        if (PlainAllTheWay(previous.folder, file.path)) {
            state.dropped.push_back(file);
        } else {
            state.log.Write("kept, gone or not a plain file of the install: %s", file.path.c_str());
        }
    }
    return true;
}


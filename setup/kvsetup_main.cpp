// KVSETUP.EXE, the reference setup program: installs the product's files
// from the installer that started it, written only against the public C
// interface qstpkg.h.
//
// The bootstrap starts it in its work folder beside SETUP.LNG (the product
// name), SETUPLNG.DLL (these texts in the chosen language) and SETUPNTR.DLL
// (the wizard's picture), as
//   KVSETUP.EXE "/b<installer>" [/s] [/v<log>] [/D=<folder>]
// The product's files are the package's entries below one stored folder
// ("C:\Program Files\Example"); that folder is the default install folder.
//
// Exit codes (also in the README):
//   0  installed
//   1  cancelled by the user; nothing of this run is left behind, an earlier
//      install is as it was
//   2  started without an installer (/b), or /D= without a full path
//      ('/' or '\\' between its parts, "." and ".." resolved first)
//   3  the install folder cannot be written (no rights, disk full, a link
//      inside it, a file or folder in the way; the message names it)
//   4  the installer cannot be read or is damaged (also: a product file
//      named after a device, as CON or COM1.log)
//   5  out of memory
//   6  a silent machine-wide install started without administrator rights
//   7  a silent install found a file it replaces, or one of the earlier
//      version it removes, in use by another program; nothing was written
//      (the log names the file and, where the system can tell, the program)
// An install over an earlier one is one transaction (install_transaction.h):
// whatever fails, is cancelled or killed, the earlier version stays as it
// was, and a killed run's leftovers are put back by the next run.
//   8  a newer version of the product is installed: refused in a silent
//      run, or the user said No to replacing it with this older one
//   9  the install folder holds another product's install (its
//      uninstall.dat names another identity), or another product's entry
//      stands under this product's key; nothing written, the log names it
//      (the wizard names the product and goes back to the folder page)
//  10  the install folder holds an unfinished install's journal that Setup
//      cannot prove its own (its token is not the one the product's entry
//      holds for this folder, or it is damaged); nothing written; the log
//      names it
// Started as uninstall.exe beside its install record, it is the
// uninstaller (uninstaller.h).
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <set>
#include <string>

#include "byte_size.h"
#include "install_record.h"
#include "install_transaction.h"
#include "install_transaction_win32.h"
#include "language_file.h"
#include "nearest_folder.h"
#include "previous_install.h"
#include "product_identity.h"
#include "product_registration.h"
#include "qstpkg.h"
#include "setup_log.h"
#include "setup_options.h"
#include "setup_texts.h"
#include "uninstaller.h"

namespace {

enum ExitCode : int {
    EXIT_INSTALLED = 0,
    EXIT_CANCELLED = 1,
    EXIT_USAGE = 2,
    EXIT_TARGET = 3,
    EXIT_DAMAGED = 4,
    EXIT_MEMORY = 5,
    EXIT_NEEDS_ADMIN = 6,
    EXIT_IN_USE = 7,
    EXIT_NEWER_INSTALLED = 8,
    EXIT_OTHER_PRODUCT = 9,
    EXIT_FOREIGN_JOURNAL = 10,
};

// The licence page comes second when there is one; its number comes last
// so that the others keep theirs in the log.
enum Page { PAGE_WELCOME, PAGE_FOLDER, PAGE_PROGRESS, PAGE_FINISH, PAGE_LICENSE };

constexpr int kWizardDialog = 100;
constexpr int kPictureBitmap = 200;
constexpr int kGaugeRange = 1000;

struct Setup {
    HINSTANCE instance = nullptr;
    HMODULE texts = nullptr;     // SETUPLNG.DLL, or null: our own texts
    HMODULE pictures = nullptr;  // SETUPNTR.DLL, or null: no picture
    SetupOptions options;
    std::wstring directory;      // our own folder, the bootstrap's work folder
    std::wstring product;
    UINT codePage = CP_ACP;  // of the names in the package
    ProductSettings settings;    // from SETUP.LNG
    std::wstring license;        // the licence text; empty: no licence page
    std::string root;            // the stored folder of the product's files
    std::wstring folder;         // where they go
    uint64_t needed = 0;         // bytes the install writes: the product and the uninstaller
    QstPackage* package = nullptr;
    SetupLog log;
    PreviousInstall previous;            // the install of this product found at start
    // Its files that this version does not have, there as plain files
    // (relative, UTF-8): checked for a program holding them; of these the
    // unchanged ones (`obsolete`) are removed by the install transaction
    // when it goes into the same folder, put back if it fails.
    std::vector<RecordFile> dropped;
    std::vector<std::string> obsolete;
    std::wstring writing;  // the product file being written, for a failure's message

    HWND dialog = nullptr;
    Page page = PAGE_WELCOME;
    HBITMAP picture = nullptr;
    HFONT titleFont = nullptr;
    HBRUSH white = nullptr;
    bool installing = false;
    bool cancelRequested = false;
    DWORD lastPump = 0;
    bool removing = false;  // the library removes what it wrote: said once
};

// ---------------------------------------------------------------- texts

std::wstring Text(const Setup& setup, UINT id) {
    const wchar_t* text = nullptr;
    int length = setup.texts != nullptr ? LoadStringW(setup.texts, id, reinterpret_cast<LPWSTR>(&text), 0) : 0;
    if (length <= 0) length = LoadStringW(setup.instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// The text `id` with each "%s" replaced by the next of the values.
std::wstring Format(const Setup& setup, UINT id, const std::wstring& first, const std::wstring& second = L"",
                    const std::wstring& third = L"", const std::wstring& fourth = L"") {
    std::wstring pattern = Text(setup, id), result;
    const std::wstring* values[4] = {&first, &second, &third, &fourth};
    size_t used = 0;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] == L'%' && i + 1 < pattern.size() && pattern[i + 1] == L's' && used < 4) {
            result += *values[used++];
            i++;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

std::wstring Widen(const char* text, UINT codePage) {
    int length = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &result[0], length);
    result.resize(static_cast<size_t>(length) - 1);
    return result;
}

// Why the package library failed, in the user's language; the log keeps
// the library's own words (QstErrorText).
std::wstring Reason(const Setup& setup, int result) {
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
        if (reason.result == result) return Text(setup, reason.text);
    }
    return Format(setup, TEXT_REASON_OTHER, std::to_wstring(result));
}

// A size with the language's decimal sign and unit ("1,50 MB").
std::wstring SizeText(const Setup& setup, uint64_t bytes) {
    static const UINT kUnits[] = {TEXT_BYTES, TEXT_KB, TEXT_MB, TEXT_GB, TEXT_TB};
    ByteSize size = MeasureByteSize(bytes);
    std::wstring decimal = Text(setup, TEXT_DECIMAL), number;
    for (char c : size.number) number += c == '.' ? decimal : std::wstring(1, static_cast<wchar_t>(c));
    return Format(setup, kUnits[static_cast<int>(size.unit)], number);
}

void ShowMessage(Setup& setup, const std::wstring& text, UINT icon) {
    // As the bootstrap writes it, so that one log reads alike throughout.
    setup.log.Write(setup.options.silent ? "message (silent, not shown): %s" : "message: %s", Utf8(text).c_str());
    if (!setup.options.silent) {
        MessageBoxW(setup.dialog, text.c_str(), Format(setup, TEXT_CAPTION, setup.product).c_str(), MB_OK | icon);
    }
}

// ---------------------------------------------------------------- start

std::wstring ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The language file is read as bytes: the product name is decoded with the
// package's code page, which the profile functions would replace with the
// system's.
void ReadProductName(Setup& setup) {
    std::wstring languageFile = setup.directory + L"\\SETUP.LNG";
    std::string bytes;
    HANDLE file = CreateFileW(languageFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD got = 0;
        // A language file is a few hundred bytes; 64 KiB is more than any.
        while (bytes.size() < 65536 && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            bytes.append(buffer, got);
        }
        CloseHandle(file);
    }
    SetupLanguageFile values = ParseLanguageFile(bytes);
    if (values.codePage != 0 && IsValidCodePage(values.codePage)) setup.codePage = values.codePage;
    setup.settings = ProductSettingsFrom(values, setup.codePage);
    setup.product = Widen(values.productName.c_str(), setup.codePage);
    setup.settings.product = setup.product;
}

// The licence text, from its entry in the installer: UTF-8 when it reads
// as such, the ANSI code page otherwise; line ends as the edit box wants them.
void ReadLicense(Setup& setup) {
    if (setup.settings.license.empty()) return;
    std::string name = Utf8(setup.settings.license);
    size_t index = 0;
    std::wstring path = setup.directory + L"\\" + setup.settings.license;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (QstFindEntry(setup.package, name.c_str(), &index) == QST_OK &&
        QstExtractEntryW(setup.package, index, path.c_str(), nullptr, nullptr) == QST_OK) {
        file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0 &&
           bytes.size() < (1u << 20)) {
        bytes.append(buffer, got);
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    bool utf8 = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0) > 0;
    std::wstring text = utf8 ? Utf16(bytes) : Widen(bytes.c_str(), CP_ACP);
    for (size_t at = 0; (at = text.find(L'\n', at)) != std::wstring::npos; at += 2) {
        if (at == 0 || text[at - 1] != L'\r') text.insert(at++, 1, L'\r');
        else at--;
    }
    setup.license = text;
    setup.log.Write("licence %s: %zu characters", name.c_str(), text.size());
}

void LoadLibraries(Setup& setup) {
    DWORD flags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
    setup.texts = LoadLibraryExW((setup.directory + L"\\SETUPLNG.DLL").c_str(), nullptr, flags);
    setup.pictures = LoadLibraryExW((setup.directory + L"\\SETUPNTR.DLL").c_str(), nullptr, flags);
    setup.log.Write("texts: %s, picture library: %s", setup.texts ? "SETUPLNG.DLL" : "built in",
                    setup.pictures ? "SETUPNTR.DLL" : "none");
}

DWORD ParentProcessId() {
    DWORD self = GetCurrentProcessId(), parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && parent == 0; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
    return parent;
}

struct Hider {
    DWORD process;
    UINT message;
    int hidden;
};

BOOL CALLBACK HideIfBootstrap(HWND window, LPARAM data) {
    Hider* hider = reinterpret_cast<Hider*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == hider->process && IsWindowVisible(window)) {
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(window, hider->message, 1, 0, SMTO_ABORTIFHUNG, 2000, &answer)) hider->hidden++;
    }
    return TRUE;
}

// Asks the bootstrap, our parent, to hide its progress window: ours takes
// its place.
void HideBootstrapWindow(Setup& setup) {
    Hider hider = {ParentProcessId(), RegisterWindowMessageW(L"QuillstoneBootstrap"), 0};
    if (hider.process != 0 && hider.message != 0) EnumWindows(HideIfBootstrap, reinterpret_cast<LPARAM>(&hider));
    setup.log.Write("bootstrap window: %s", hider.hidden ? "hidden" : "none found");
}

// ---------------------------------------------------------------- install

int ExitCodeOf(int result) {
    switch (result) {
    case QST_OK: return EXIT_INSTALLED;
    case QST_CANCELLED: return EXIT_CANCELLED;
    case QST_WRITE_FAILED:
    case QST_ACCESS_DENIED:
    case QST_DISK_FULL:
    case QST_LINK_IN_TARGET:
    case QST_BAD_PATH: return EXIT_TARGET;
    case QST_NO_MEMORY: return EXIT_MEMORY;
    case TRANSACTION_FOREIGN_JOURNAL: return EXIT_FOREIGN_JOURNAL;
    default: return EXIT_DAMAGED;
    }
}

void PumpMessages(Setup& setup) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(setup.dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

int ReportProgress(void* context, const QstProgressInfo* info) {
    Setup& setup = *static_cast<Setup*>(context);
    if (info->removing != 0) {
        // What the library wrote goes again after a cancel or failure: said
        // as when moves are taken back, the gauge running back to 0.
        bool first = !setup.removing;
        setup.removing = true;
        if (first) setup.log.Write("removing what was written");
        if (setup.dialog == nullptr) return 0;
        DWORD now = GetTickCount();
        bool last = info->done == 0 && info->entriesDone == 0;
        if (!first && !last && now - setup.lastPump < 30) return 0;
        setup.lastPump = now;
        if (first) SetDlgItemTextW(setup.dialog, ID_BODY, Text(setup, TEXT_PUTTING_BACK).c_str());
        int position = info->total != 0 ? static_cast<int>(info->done * kGaugeRange / info->total) : 0;
        SendDlgItemMessageW(setup.dialog, ID_PROGRESS, PBM_SETPOS, position, 0);
        std::string name = info->name;
        bool below = name.size() > setup.root.size() + 1;
        SetDlgItemTextW(setup.dialog, ID_CURRENT_FILE,
                        below ? Widen(name.c_str() + setup.root.size() + 1, setup.codePage).c_str() : L"");
        PumpMessages(setup);
        return 0;
    }
    bool starts = info->entryDone == 0;
    if (starts) {
        // The file as it lands: below the install folder, in the log's UTF-8.
        std::string name = info->name;
        bool below = name.size() > setup.root.size() + 1 &&
                     _strnicmp(name.c_str(), setup.root.c_str(), setup.root.size()) == 0;
        std::wstring target = below ? setup.folder + L"\\" + Widen(name.c_str() + setup.root.size() + 1, setup.codePage)
                                    : Widen(name.c_str(), setup.codePage);
        setup.log.Write("writing %s (%llu bytes)", Utf8(target).c_str(), static_cast<unsigned long long>(info->entrySize));
        setup.writing = target;
    }
    if (setup.dialog != nullptr) {
        DWORD now = GetTickCount();
        if (starts || now - setup.lastPump >= 30) {
            setup.lastPump = now;
            int position = info->total != 0 ? static_cast<int>(info->done * kGaugeRange / info->total) : kGaugeRange;
            SendDlgItemMessageW(setup.dialog, ID_PROGRESS, PBM_SETPOS, position, 0);
            if (starts) {
                std::string name = info->name;
                std::string relative = name.size() > setup.root.size() + 1 ? name.substr(setup.root.size() + 1) : name;
                SetDlgItemTextW(setup.dialog, ID_CURRENT_FILE, Widen(relative.c_str(), setup.codePage).c_str());
            }
            PumpMessages(setup);
        }
    }
    return setup.cancelRequested ? 1 : 0;
}

bool FolderExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The space free for this user on the drive that `folder` is or would be
// on; false when that cannot be told.
bool FreeSpace(const std::wstring& folder, uint64_t* bytes) {
    std::wstring existing = NearestExistingFolder(folder, FolderExists);
    ULARGE_INTEGER available;
    if (existing.empty() || !GetDiskFreeSpaceExW(existing.c_str(), &available, nullptr, nullptr)) return false;
    *bytes = available.QuadPart;
    return true;
}

// What the install writes: the product's files below the stored folder,
// and the uninstaller (a copy of this program). Files being replaced free
// nothing before the end (an earlier version is kept until the new one is
// complete), so they are not counted as space.
uint64_t NeededSpace(const Setup& setup) {
    uint64_t bytes = 0;
    std::string prefix = setup.root + "\\";
    for (size_t i = 0; i < QstEntryCount(setup.package); i++) {
        QstEntryInfo info;
        if (QstGetEntry(setup.package, i, &info) == QST_OK && _strnicmp(info.name, prefix.c_str(), prefix.size()) == 0) {
            bytes += info.size;
        }
    }
    WIN32_FILE_ATTRIBUTE_DATA self;
    if (GetFileAttributesExW(ModulePath(nullptr).c_str(), GetFileExInfoStandard, &self)) {
        bytes += (static_cast<uint64_t>(self.nFileSizeHigh) << 32) | self.nFileSizeLow;
    }
    return bytes;
}

// Whether the install fits on the drive of setup.folder; says why not when
// it does not. Space that cannot be told passes: the writing itself then
// meets a full disk, and says so.
bool EnoughSpace(Setup& setup) {
    uint64_t free = 0;
    if (!FreeSpace(setup.folder, &free) || free >= setup.needed) return true;
    setup.log.Write("not enough space in %s: %llu bytes needed, %llu free", Utf8(setup.folder).c_str(),
                    static_cast<unsigned long long>(setup.needed), static_cast<unsigned long long>(free));
    ShowMessage(setup,
                Format(setup, TEXT_NO_SPACE, setup.product, setup.folder, SizeText(setup, setup.needed),
                       SizeText(setup, free)),
                MB_ICONWARNING);
    return false;
}

// What the install will make: the product's files relative to the folder,
// and the folders that are not there yet. Each folder is looked at once:
// a product has thousands of files in a few hundred folders.
InstalledProduct Survey(const Setup& setup) {
    InstalledProduct product;
    product.folder = setup.folder;
    std::string prefix = setup.root + "\\";
    std::set<std::wstring> seen;  // upper case, as the system compares names
    if (!FolderExists(setup.folder)) product.createdFolders.push_back("");
    for (size_t i = 0; i < QstEntryCount(setup.package); i++) {
        QstEntryInfo info;
        if (QstGetEntry(setup.package, i, &info) != QST_OK) continue;
        std::string name = info.name;
        if (name.size() <= prefix.size() || _strnicmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
        std::wstring wide = Widen(name.c_str() + prefix.size(), setup.codePage);
        product.files.push_back(Utf8(wide));
        product.bytes += info.size;
        for (size_t slash = wide.find(L'\\'); slash != std::wstring::npos; slash = wide.find(L'\\', slash + 1)) {
            std::wstring folder = wide.substr(0, slash), key = folder;
            CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
            if (!seen.insert(key).second) continue;
            if (!FolderExists(setup.folder + L"\\" + folder)) product.createdFolders.push_back(Utf8(folder));
        }
    }
    return product;
}

void LogLine(void* context, const std::string& text) {
    static_cast<Setup*>(context)->log.Write("%s", text.c_str());
}

// The gauge follows the moves, backwards while they are taken back, with
// the file's name; Cancel is heard between two moves.
bool ReportMove(void* context, const std::string& path, size_t done, size_t total) {
    Setup& setup = *static_cast<Setup*>(context);
    if (setup.dialog != nullptr) {
        DWORD now = GetTickCount();
        if (now - setup.lastPump >= 30 || done == 0) {
            setup.lastPump = now;
            int position = total != 0 ? static_cast<int>(static_cast<uint64_t>(done) * kGaugeRange / total) : 0;
            SendDlgItemMessageW(setup.dialog, ID_PROGRESS, PBM_SETPOS, position, 0);
            SetDlgItemTextW(setup.dialog, ID_CURRENT_FILE, Utf16(path).c_str());
            PumpMessages(setup);
        }
    }
    return !setup.cancelRequested;
}

// Taking back what was written: said on the progress page when it begins.
struct PutBack {
    Setup* setup;
    bool said;
};

bool ReportPutBack(void* context, const std::string& path, size_t done, size_t total) {
    PutBack& putBack = *static_cast<PutBack*>(context);
    if (!putBack.said && putBack.setup->dialog != nullptr) {
        SetDlgItemTextW(putBack.setup->dialog, ID_BODY, Text(*putBack.setup, TEXT_PUTTING_BACK).c_str());
        putBack.setup->lastPump = GetTickCount() - 1000;  // shown at once
    }
    putBack.said = true;
    ReportMove(putBack.setup, path, done, total);
    return true;
}

// Makes the install folder and the folders above it that are missing; the
// ones made, outermost first, in `made`. The deepest existing one is held
// and each missing one made in its held parent, never through a link.
bool MakeInstallFolder(const std::wstring& folder, std::vector<std::wstring>* made) {
    // Below the drive's root, or below \\server\share.
    size_t first = 3;
    if (folder.compare(0, 2, L"\\\\") == 0) {
        size_t server = folder.find(L'\\', 2);
        first = server == std::wstring::npos ? server : folder.find(L'\\', server + 1);
        if (first == std::wstring::npos) return FolderExists(folder);
        first++;
    }
    std::vector<size_t> ends;  // where each folder's path ends
    for (size_t slash = folder.find(L'\\', first);; slash = folder.find(L'\\', slash + 1)) {
        ends.push_back(slash == std::wstring::npos ? folder.size() : slash);
        if (slash == std::wstring::npos) break;
    }
    size_t missing = 0;
    while (missing < ends.size() && FolderExists(folder.substr(0, ends[missing]))) missing++;
    if (missing == ends.size()) return true;
    size_t from = missing == 0 ? first : ends[missing - 1] + 1;
    HeldDisk base(folder.substr(0, missing == 0 ? first : ends[missing - 1]));
    int result = base.get() == nullptr ? base.opened() : QST_OK;
    for (size_t i = missing; result == QST_OK && i < ends.size(); i++) {
        result = QstDiskMakeFolder(base.get(), Utf8(folder.substr(from, ends[i] - from)).c_str());
        if (result == QST_OK) made->push_back(folder.substr(0, ends[i]));
    }
    if (result != QST_OK) SetLastError(result == QST_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_CANNOT_MAKE);
    return result == QST_OK;
}

// Before anything is written: a file to be replaced or removed that another
// program holds. The wizard names it (and the program, where the system can
// tell) and asks to Retry or Cancel; a silent run stops. EXIT_INSTALLED to
// go on.
int CheckHeldFiles(Setup& setup, const std::vector<std::string>& files) {
    HeldFile held;
    while (FindHeldFile(setup.folder, files, &held)) {
        std::wstring path = setup.folder + L"\\" + Utf16(held.path);
        setup.log.Write("file in use: %s, held by %s", Utf8(path).c_str(),
                        held.holder.empty() ? "(the system does not say)" : Utf8(held.holder).c_str());
        std::wstring text = held.holder.empty() ? Format(setup, TEXT_FILE_IN_USE_UNKNOWN, path)
                                                : Format(setup, TEXT_FILE_IN_USE, path, held.holder);
        if (setup.options.silent) {
            ShowMessage(setup, text, MB_ICONERROR);
            return EXIT_IN_USE;
        }
        setup.log.Write("message: %s", Utf8(text).c_str());
        int answer = MessageBoxW(setup.dialog, text.c_str(), Format(setup, TEXT_CAPTION, setup.product).c_str(),
                                 MB_RETRYCANCEL | MB_ICONWARNING);
        setup.log.Write("answer: %s", answer == IDRETRY ? "retry" : "cancel");
        if (answer != IDRETRY) return EXIT_CANCELLED;
    }
    return EXIT_INSTALLED;
}

// A relative path in `folder` that leads to a plain file through plain
// folders: never through a link, which would lead out of the install.
bool PlainAllTheWay(const std::wstring& folder, const std::string& path) {
    if (!IsPlainFolder(folder)) return false;
    for (const std::string& above : FoldersAbove(path)) {
        if (!IsPlainFolder(folder + L"\\" + Utf16(above))) return false;
    }
    return IsPlainFile(folder + L"\\" + Utf16(path));
}

// The path the system reaches for `path`, every link followed; empty when
// it cannot be told (before Vista, which has no file links: `path` itself).
std::wstring FinalPath(const std::wstring& path) {
    typedef DWORD(WINAPI * FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);
    static const FinalPathFunction finalPath = reinterpret_cast<FinalPathFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    if (finalPath == nullptr) return path;
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring final(32768, L'\0');
    DWORD length = finalPath(handle, &final[0], static_cast<DWORD>(final.size()), 0);
    CloseHandle(handle);
    final.resize(length < final.size() ? length : 0);
    return final;
}

// True when `path` below `folder` reaches that file itself: no link on the
// way leads elsewhere. The attributes tell a link on Windows; Wine shows a
// host link to a file as the file, and only the path reached tells it.
bool ReachedWithoutLinks(const std::wstring& folder, const std::string& path) {
    std::wstring base = FinalPath(folder), reached = FinalPath(folder + L"\\" + Utf16(path));
    return !base.empty() && !reached.empty() && lstrcmpiW((base + L"\\" + Utf16(path)).c_str(), reached.c_str()) == 0;
}

// Of the earlier version's files this one drops, those still as installed:
// the ones the transaction removes. Read once no program holds them.
void SortDroppedFiles(Setup& setup) {
    setup.obsolete = UnchangedFiles(setup.dropped, [&](const std::string& file, uint64_t* hash) {
        std::wstring path = setup.previous.folder + L"\\" + Utf16(file);
        return PlainAllTheWay(setup.previous.folder, file) && ReachedWithoutLinks(setup.previous.folder, file) &&
               HashFileContent(path, hash);
    });
    for (const RecordFile& file : setup.dropped) {
        bool goes = std::find(setup.obsolete.begin(), setup.obsolete.end(), file.path) != setup.obsolete.end();
        setup.log.Write("%s: %s",
                        goes ? "to be removed, no longer part of the product"
                             : "kept, changed since its install or reached through a link",
                        file.path.c_str());
    }
}

// What stands where a file or folder of the product must go: a folder in
// a file's place, a file in a folder's, a link in either (which the
// install never follows). False when nothing does; else the full path in
// `path` and the reason's text in `why`.
bool FindInTheWay(const Setup& setup, const InstalledProduct& product, std::wstring* path, UINT* why) {
    std::set<std::string> seen;
    auto blocked = [&](const std::string& relative, bool folder) {
        std::wstring full = setup.folder + L"\\" + Utf16(relative);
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

// Installs the product into setup.folder as one transaction
// (install_transaction.h): what a killed run left there is put back first;
// the new files are written into a staging folder and moved into place
// only when all are complete, the earlier ones set aside until the
// registration is done. The exit code; a failure has been reported
// (message box or log) and left the earlier install as it was.
int Install(Setup& setup) {
    setup.log.Write("installing into %s", Utf8(setup.folder).c_str());
    setup.cancelRequested = false;
    setup.removing = false;
    setup.writing.clear();
    // Before anything is written there, the leftovers of a killed run
    // included: another product's install is never changed.
    std::wstring other;
    if (OwnerOfFolder(setup.folder, setup.settings, setup.previous, setup.log, &other) == FolderOwner::Another) {
        ShowMessage(setup, Format(setup, TEXT_OTHER_PRODUCT, setup.folder, other), MB_ICONERROR);
        return EXIT_OTHER_PRODUCT;
    }
    Win32TransactionFiles disk(setup.folder);
    InstallTransaction transaction(disk, TransactionLog{LogLine, &setup});
    PutBack putBack = {&setup, false};
    TransactionProgress puttingBack = {ReportPutBack, &putBack};
    // The journal's token lives in the product's own entry (product_registration.h).
    bool machine = setup.settings.scope == InstallScope::Machine;
    std::string entry = UninstallKey(Utf8(setup.settings.id)), token;
    bool entryCreated = false;
    int result = FolderExists(setup.folder)
                     ? transaction.Recover(puttingBack, StoredJournalToken(machine, entry, setup.folder))
                     : QST_OK;
    InstalledProduct product = Survey(setup);
    bool over = setup.previous.found && SameFolder(setup.folder, setup.previous.folder);
    // The registration rewrites these: kept aside with the product's files.
    std::vector<std::string> kept = {Utf8(kUninstallerName), Utf8(kRecordName)};
    setup.obsolete.clear();
    if (result == QST_OK) {
        // Every file the upgrade would remove counts, changed or not: a
        // held one cannot even be read to tell.
        std::vector<std::string> touched = product.files;
        for (const RecordFile& file : over ? setup.dropped : std::vector<RecordFile>()) touched.push_back(file.path);
        touched.insert(touched.end(), kept.begin(), kept.end());
        int held = CheckHeldFiles(setup, touched);
        if (held != EXIT_INSTALLED) return held;
        if (over) SortDroppedFiles(setup);
        std::wstring blocked;
        UINT why = 0;
        if (FindInTheWay(setup, product, &blocked, &why)) {
            setup.log.Write("in the way: %s", Utf8(blocked).c_str());
            ShowMessage(setup, Format(setup, TEXT_CANNOT_WRITE, blocked, Text(setup, why)), MB_ICONERROR);
            return EXIT_TARGET;
        }
    }
    const std::vector<std::string>& obsolete = setup.obsolete;
    if (putBack.said && setup.dialog != nullptr) {
        SetDlgItemTextW(setup.dialog, ID_BODY, Format(setup, TEXT_PROGRESS, setup.product).c_str());
        putBack.said = false;
    }
    std::vector<std::wstring> made;
    bool created = !FolderExists(setup.folder);
    if (result == QST_OK && created && !MakeInstallFolder(setup.folder, &made)) {
        result = GetLastError() == ERROR_ACCESS_DENIED ? QST_ACCESS_DENIED : QST_WRITE_FAILED;
    }
    if (result == QST_OK &&
        !(NewJournalToken(&token) && StoreJournalToken(machine, entry, setup.folder, token, &entryCreated))) {
        setup.log.Write("cannot store the journal's token in %s", entry.c_str());
        result = IsElevated() || !machine ? QST_WRITE_FAILED : QST_ACCESS_DENIED;
    }
    std::string staging;
    if (result == QST_OK) result = transaction.Begin(created, token, &staging);
    if (result == QST_OK) {
        std::wstring stagingFolder = setup.folder + L"\\" + Utf16(staging);
        result = QstExtractTreeW(setup.package, setup.root.c_str(), stagingFolder.c_str(), ReportProgress, &setup);
        if (result != QST_OK) transaction.RollBack(puttingBack);
        if (result == QST_OK) setup.writing.clear();
    }
    if (result == QST_OK) {
        result = transaction.Commit(product.files, obsolete, kept, TransactionProgress{ReportMove, &setup});
    }
    setup.log.Write("result %d: %s", result, QstErrorText(result));
    std::wstring failure;
    if (result == QST_OK && !RegisterProduct(setup.settings, product, setup.log, &failure)) {
        setup.log.Write("registration failed: %s", Utf8(failure).c_str());
        transaction.RollBack(puttingBack);
        result = QST_WRITE_FAILED;
    }
    if (result == QST_OK) transaction.Complete();
    std::string journal;
    // Kept while a journal waits for the next run; a key made for it alone goes.
    if (!token.empty() && !disk.ReadJournal(&journal)) ForgetJournalToken(machine, entry, entryCreated && result != QST_OK);
    for (size_t i = made.size(); result != QST_OK && i-- > 0;) RemoveDirectoryW(made[i].c_str());
    int exitCode = ExitCodeOf(result);
    std::wstring reason = Reason(setup, result);
    if (result == QST_ACCESS_DENIED && !IsElevated()) {
        ShowMessage(setup, Format(setup, TEXT_NEEDS_ADMIN, setup.folder), MB_ICONWARNING);
    } else if (exitCode == EXIT_TARGET) {
        // The file it failed at, where the extraction tells.
        ShowMessage(setup, Format(setup, TEXT_CANNOT_WRITE, setup.writing.empty() ? setup.folder : setup.writing, reason),
                    MB_ICONERROR);
    } else if (exitCode == EXIT_DAMAGED || exitCode == EXIT_MEMORY) {
        ShowMessage(setup, Format(setup, TEXT_DAMAGED, reason), MB_ICONERROR);
    } else if (exitCode == EXIT_FOREIGN_JOURNAL) {
        ShowMessage(setup, Format(setup, TEXT_FOREIGN_JOURNAL, disk.Full(kJournalName)), MB_ICONERROR);
    }
    return exitCode;
}

// Once the new version is in place and registered (the transaction has
// taken away the earlier files it no longer has), the earlier version's
// folders this emptied go, and so does its entry when it had another key.
int InstallOverPrevious(Setup& setup) {
    int exitCode = Install(setup);
    if (exitCode == EXIT_INSTALLED && setup.previous.found && SameFolder(setup.folder, setup.previous.folder)) {
        RemoveEmptiedFolders(setup.folder, setup.obsolete, setup.previous.record.folders, setup.log);
        RemoveEarlierEntry(setup.previous, UninstallKey(Utf8(setup.settings.id)),
                           setup.settings.scope == InstallScope::Machine, setup.log);
    }
    return exitCode;
}

// ---------------------------------------------------------------- wizard

std::wstring DialogText(HWND dialog, int id) {
    int length = GetWindowTextLengthW(GetDlgItem(dialog, id));
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetDlgItemTextW(dialog, id, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The folder page's figures, for the folder as typed so far.
void ShowSpace(Setup& setup) {
    uint64_t free = 0;
    std::wstring text = Format(setup, TEXT_SPACE_NEEDED, SizeText(setup, setup.needed)) + L"\n";
    text += FreeSpace(DialogText(setup.dialog, ID_FOLDER), &free) ? Format(setup, TEXT_SPACE_FREE, SizeText(setup, free))
                                                                  : Text(setup, TEXT_SPACE_UNKNOWN);
    SetDlgItemTextW(setup.dialog, ID_SPACE, text.c_str());
}

void ShowControl(HWND dialog, int id, bool shown) { ShowWindow(GetDlgItem(dialog, id), shown ? SW_SHOW : SW_HIDE); }

void ShowPage(Setup& setup, Page page) {
    HWND dialog = setup.dialog;
    setup.page = page;
    static const UINT kTitles[] = {TEXT_WELCOME_TITLE, TEXT_FOLDER_TITLE, TEXT_PROGRESS_TITLE, TEXT_FINISH_TITLE,
                                   TEXT_LICENSE_TITLE};
    static const UINT kBodies[] = {TEXT_WELCOME, TEXT_FOLDER, TEXT_PROGRESS, TEXT_FINISH, TEXT_LICENSE};
    SetDlgItemTextW(dialog, ID_TITLE, Text(setup, kTitles[page]).c_str());
    SetDlgItemTextW(dialog, ID_BODY, Format(setup, kBodies[page], setup.product, setup.folder).c_str());
    ShowControl(dialog, ID_BODY, page != PAGE_LICENSE);
    ShowControl(dialog, ID_LICENSE, page == PAGE_LICENSE);
    ShowControl(dialog, ID_ACCEPT, page == PAGE_LICENSE);
    ShowControl(dialog, ID_RUN, page == PAGE_FINISH && !setup.settings.run.empty());
    ShowControl(dialog, ID_FOLDER, page == PAGE_FOLDER);
    ShowControl(dialog, ID_BROWSE, page == PAGE_FOLDER);
    ShowControl(dialog, ID_SPACE, page == PAGE_FOLDER);
    ShowControl(dialog, ID_PROGRESS, page == PAGE_PROGRESS);
    ShowControl(dialog, ID_CURRENT_FILE, page == PAGE_PROGRESS);
    ShowControl(dialog, ID_BACK, page == PAGE_FOLDER || page == PAGE_LICENSE);
    UINT next = page == PAGE_FOLDER ? TEXT_INSTALL_BUTTON : page == PAGE_FINISH ? TEXT_FINISH_BUTTON : TEXT_NEXT;
    SetDlgItemTextW(dialog, IDOK, Text(setup, next).c_str());
    bool refused = page == PAGE_LICENSE && IsDlgButtonChecked(dialog, ID_ACCEPT) != BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, IDOK), page != PAGE_PROGRESS && !refused);
    EnableWindow(GetDlgItem(dialog, IDCANCEL), page != PAGE_FINISH);
    if (page == PAGE_FOLDER) {
        SetDlgItemTextW(dialog, ID_FOLDER, setup.folder.c_str());
        ShowSpace(setup);
        SetFocus(GetDlgItem(dialog, ID_FOLDER));
    }
    if (page == PAGE_PROGRESS) {
        SendDlgItemMessageW(dialog, ID_PROGRESS, PBM_SETRANGE32, 0, kGaugeRange);
        SendDlgItemMessageW(dialog, ID_PROGRESS, PBM_SETPOS, 0, 0);
        SetDlgItemTextW(dialog, ID_CURRENT_FILE, L"");
    }
    setup.log.Write("page %d", static_cast<int>(page));
    InvalidateRect(dialog, nullptr, TRUE);
}

int CALLBACK BrowseStart(HWND window, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}

void Browse(Setup& setup) {
    std::wstring title = Text(setup, TEXT_BROWSE_TITLE);
    // The browser opens at the folder typed so far, or at the nearest one
    // above it that exists: the product's own is not there before the install.
    std::wstring start = NearestExistingFolder(DialogText(setup.dialog, ID_FOLDER), FolderExists);
    BROWSEINFOW browse = {};
    browse.hwndOwner = setup.dialog;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    if (!start.empty()) {
        browse.lpfn = BrowseStart;
        browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
    }
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (chosen == nullptr) return;
    wchar_t path[MAX_PATH];
    if (SHGetPathFromIDListW(chosen, path)) {
        // As other installers do: the product's own folder below the one
        // chosen, unless it was chosen itself.
        std::wstring folder = path;
        std::wstring own = Widen(setup.root.substr(setup.root.find_last_of('\\') + 1).c_str(), setup.codePage);
        size_t slash = folder.find_last_of(L'\\');
        std::wstring last = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
        if (lstrcmpiW(last.c_str(), own.c_str()) != 0) {
            folder += folder.empty() || folder.back() == L'\\' ? own : L"\\" + own;
        }
        SetDlgItemTextW(setup.dialog, ID_FOLDER, folder.c_str());
    }
    CoTaskMemFree(chosen);
}

void Next(Setup& setup) {
    HWND dialog = setup.dialog;
    switch (setup.page) {
    case PAGE_WELCOME:
        ShowPage(setup, setup.license.empty() ? PAGE_FOLDER : PAGE_LICENSE);
        return;
    case PAGE_LICENSE:
        if (IsDlgButtonChecked(dialog, ID_ACCEPT) == BST_CHECKED) {
            setup.log.Write("licence accepted");
            ShowPage(setup, PAGE_FOLDER);
        }
        return;
    case PAGE_FOLDER: {
        std::wstring folder = DialogText(dialog, ID_FOLDER);
        while (!folder.empty() && folder.back() == L' ') folder.pop_back();
        folder = NormalisedFolder(folder);
        if (folder.empty()) {
            ShowMessage(setup, Text(setup, TEXT_NO_FOLDER), MB_ICONWARNING);
            return;
        }
        setup.folder = folder;
        if (!EnoughSpace(setup)) return;
        ShowPage(setup, PAGE_PROGRESS);
        setup.installing = true;
        int exitCode = InstallOverPrevious(setup);
        setup.installing = false;
        if (exitCode == EXIT_INSTALLED) {
            ShowPage(setup, PAGE_FINISH);
        } else if (exitCode == EXIT_TARGET || exitCode == EXIT_OTHER_PRODUCT) {
            ShowPage(setup, PAGE_FOLDER);  // the user may choose another folder
        } else {
            EndDialog(dialog, exitCode);
        }
        return;
    }
    case PAGE_FINISH:
        if (!setup.settings.run.empty() && IsDlgButtonChecked(dialog, ID_RUN) == BST_CHECKED) {
            std::wstring program = setup.folder + L"\\" + setup.settings.run;
            HINSTANCE started = ShellExecuteW(dialog, nullptr, program.c_str(), nullptr, setup.folder.c_str(), SW_SHOWNORMAL);
            setup.log.Write("started %s: %s", Utf8(program).c_str(),
                            reinterpret_cast<INT_PTR>(started) > 32 ? "yes" : "failed");
        }
        EndDialog(dialog, EXIT_INSTALLED);
        return;
    case PAGE_PROGRESS:
        return;
    }
}

void Cancel(Setup& setup) {
    if (setup.page == PAGE_FINISH) {
        EndDialog(setup.dialog, EXIT_INSTALLED);
    } else if (setup.installing) {
        std::wstring question = Text(setup, TEXT_CANCEL_QUESTION);
        std::wstring caption = Format(setup, TEXT_CAPTION, setup.product);
        // Asked from inside the progress report: the package library holds
        // its writing threads while the question is open.
        if (MessageBoxW(setup.dialog, question.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
            setup.log.Write("cancel requested");
            setup.cancelRequested = true;
        } else {
            setup.log.Write("cancel declined: going on");
        }
    } else {
        setup.log.Write("cancelled on page %d", static_cast<int>(setup.page));
        EndDialog(setup.dialog, EXIT_CANCELLED);
    }
}

RECT ControlRect(HWND dialog, int id) {
    RECT rect;
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The classic look has no picture: the texts and fields begin at the left
// margin instead of beside the picture's place.
void UseWholeWidth(HWND dialog) {
    RECT margin = {7, 0, 0, 0};
    MapDialogRect(dialog, &margin);
    for (int id : {ID_TITLE, ID_BODY, ID_FOLDER, ID_SPACE, ID_CURRENT_FILE, ID_PROGRESS, ID_LICENSE, ID_ACCEPT, ID_RUN}) {
        RECT rect = ControlRect(dialog, id);
        MoveWindow(GetDlgItem(dialog, id), margin.left, rect.top, rect.right - margin.left, rect.bottom - rect.top,
                   FALSE);
    }
}

void InitializeWizard(Setup& setup, HWND dialog) {
    setup.dialog = dialog;
    SetWindowTextW(dialog, Format(setup, TEXT_CAPTION, setup.product).c_str());
    SetDlgItemTextW(dialog, ID_BACK, Text(setup, TEXT_BACK).c_str());
    SetDlgItemTextW(dialog, IDCANCEL, Text(setup, TEXT_CANCEL).c_str());
    SetDlgItemTextW(dialog, ID_BROWSE, Text(setup, TEXT_BROWSE).c_str());
    SetDlgItemTextW(dialog, ID_ACCEPT, Text(setup, TEXT_ACCEPT).c_str());
    SetDlgItemTextW(dialog, ID_LICENSE, setup.license.c_str());
    SetDlgItemTextW(dialog, ID_RUN, Format(setup, TEXT_RUN, setup.product).c_str());
    CheckDlgButton(dialog, ID_RUN, BST_CHECKED);
    SendDlgItemMessageW(dialog, ID_FOLDER, EM_LIMITTEXT, 1024, 0);
    HICON icon = LoadIconW(setup.instance, MAKEINTRESOURCEW(1));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

    LOGFONTW font = {};
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    GetObjectW(dialogFont, sizeof font, &font);
    font.lfWeight = FW_BOLD;
    font.lfHeight = font.lfHeight * 3 / 2;
    setup.titleFont = CreateFontIndirectW(&font);
    SendDlgItemMessageW(dialog, ID_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(setup.titleFont), FALSE);
    setup.white = CreateSolidBrush(RGB(255, 255, 255));
    if (setup.pictures != nullptr) {
        setup.picture = static_cast<HBITMAP>(
            LoadImageW(setup.pictures, MAKEINTRESOURCEW(kPictureBitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    }
    if (setup.picture == nullptr) UseWholeWidth(dialog);
    ShowPage(setup, PAGE_WELCOME);
}

// White above the separator, the button face below it, the picture at the
// left: the bootstrap's wizard look.
void PaintBackground(Setup& setup, HDC dc) {
    RECT client;
    GetClientRect(setup.dialog, &client);
    RECT separator = ControlRect(setup.dialog, ID_SEPARATOR);
    RECT top = client, bottom = client;
    top.bottom = separator.top;
    bottom.top = separator.top;
    FillRect(dc, &top, setup.white);
    FillRect(dc, &bottom, GetSysColorBrush(COLOR_BTNFACE));
    if (setup.picture == nullptr) return;
    RECT area = ControlRect(setup.dialog, ID_PICTURE_AREA);
    BITMAP bitmap;
    GetObjectW(setup.picture, sizeof bitmap, &bitmap);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, setup.picture);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory, 0, 0, bitmap.bmWidth,
               bitmap.bmHeight, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

INT_PTR CALLBACK WizardProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Setup* setup = reinterpret_cast<Setup*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        InitializeWizard(*reinterpret_cast<Setup*>(lParam), dialog);
        return TRUE;
    case WM_SHOWWINDOW:
        if (wParam && setup != nullptr) HideBootstrapWindow(*setup);
        return FALSE;
    case WM_ERASEBKGND:
        if (setup == nullptr) return FALSE;
        PaintBackground(*setup, reinterpret_cast<HDC>(wParam));
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        if (setup == nullptr || reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, ID_FOLDER) ||
            reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, ID_LICENSE)) {
            return FALSE;
        }
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(setup->white);
    }
    case WM_COMMAND:
        if (setup != nullptr && LOWORD(wParam) == ID_FOLDER && HIWORD(wParam) == EN_CHANGE) {
            ShowSpace(*setup);
            return TRUE;
        }
        if (setup == nullptr || HIWORD(wParam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK: Next(*setup); return TRUE;
        case IDCANCEL: Cancel(*setup); return TRUE;
        case ID_BACK:
            ShowPage(*setup, setup->page == PAGE_FOLDER && !setup->license.empty() ? PAGE_LICENSE : PAGE_WELCOME);
            return TRUE;
        case ID_ACCEPT:
            EnableWindow(GetDlgItem(dialog, IDOK), IsDlgButtonChecked(dialog, ID_ACCEPT) == BST_CHECKED);
            return TRUE;
        case ID_BROWSE: Browse(*setup); return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        if (setup != nullptr) Cancel(*setup);
        return TRUE;
    case WM_DESTROY:
        if (setup != nullptr) {
            if (setup->picture) DeleteObject(setup->picture);
            if (setup->titleFont) DeleteObject(setup->titleFont);
            if (setup->white) DeleteObject(setup->white);
            setup->dialog = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}

// ---------------------------------------------------------------- run

// The first product file whose name (a part of it) is a device's, which
// no file can have: such a package is damaged. Empty when there is none.
std::wstring DeviceNamedEntry(const Setup& setup) {
    std::string prefix = setup.root + "\\";
    for (size_t i = 0; i < QstEntryCount(setup.package); i++) {
        QstEntryInfo info;
        if (QstGetEntry(setup.package, i, &info) != QST_OK) continue;
        std::string name = info.name;
        if (name.size() <= prefix.size() || _strnicmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
        std::wstring relative = Widen(name.c_str() + prefix.size(), setup.codePage);
        if (NamesDevice(Utf8(relative))) return relative;
    }
    return std::wstring();
}

// The previous install of this product: its files this version drops, and
// whether this version may replace it. False when it must not: a newer
// version is installed, and the run is silent or the user said No.
bool AcceptPreviousInstall(Setup& setup) {
    const PreviousInstall& previous = setup.previous;
    if (!previous.found) return true;
    std::wstring version = setup.settings.version;
    VersionOrder order = CompareVersions(Utf8(version), Utf8(previous.version));
    static const char* const kOrders[] = {"older than", "the same as", "newer than", "not comparable with"};
    setup.log.Write("version %s is %s the installed %s", version.empty() ? "(none)" : Utf8(version).c_str(),
                    kOrders[static_cast<int>(order)], previous.version.empty() ? "(none)" : Utf8(previous.version).c_str());
    if (order == VersionOrder::Older) {
        if (setup.options.silent) {
            ShowMessage(setup, Format(setup, TEXT_NEWER_INSTALLED, previous.version, version), MB_ICONERROR);
            return false;
        }
        HideBootstrapWindow(setup);
        std::wstring question = Format(setup, TEXT_NEWER_QUESTION, previous.version, version);
        setup.log.Write("question: %s", Utf8(question).c_str());
        int answer = MessageBoxW(nullptr, question.c_str(), Format(setup, TEXT_CAPTION, setup.product).c_str(),
                                 MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        setup.log.Write("answer: %s", answer == IDYES ? "yes, replace the newer version" : "no");
        if (answer != IDYES) return false;
    }
    // Which of them are unchanged is read once no program holds them
    // (SortDroppedFiles, in Install).
    setup.dropped.clear();
    for (const RecordFile& file : DroppedFiles(previous.record, Survey(setup).files)) {
        if (PlainAllTheWay(previous.folder, file.path)) {
            setup.dropped.push_back(file);
        } else {
            setup.log.Write("kept, gone or not a plain file of the install: %s", file.path.c_str());
        }
    }
    return true;
}

int Run(Setup& setup) {
    setup.log.Open(setup.options.logPath);
    setup.log.Write("KVSETUP: installer %s%s, folder %s", Utf8(setup.options.installer).c_str(),
                    setup.options.silent ? ", silent" : "",
                    setup.options.folder.empty() ? "(default)" : Utf8(setup.options.folder).c_str());
    ReadProductName(setup);
    LoadLibraries(setup);
    if (setup.product.empty()) setup.product = setup.settings.product = Text(setup, TEXT_THE_PRODUCT);
    // Never empty: it names the product's own registry key.
    if (setup.settings.id.empty()) setup.settings.id = setup.product;
    if (setup.options.silent) HideBootstrapWindow(setup);
    // An option not understood is refused: a deployment that meant /s or a
    // folder must not get a wizard or a default folder instead.
    for (const std::wstring& argument : setup.options.unknown) {
        setup.log.Write("option not understood: %s", Utf8(argument).c_str());
    }
    if (!setup.options.unknown.empty()) {
        ShowMessage(setup, Format(setup, TEXT_UNKNOWN_OPTION, setup.options.unknown.front()), MB_ICONERROR);
        return EXIT_USAGE;
    }
    if (setup.options.installer.empty()) {
        ShowMessage(setup, Text(setup, TEXT_NO_INSTALLER), MB_ICONERROR);
        return EXIT_USAGE;
    }
    int result = QstOpenPackageW(setup.options.installer.c_str(), &setup.package);
    // The names as the publisher wrote them, not as the system's code page
    // would read their bytes.
    if (result == QST_OK && setup.codePage != CP_ACP) result = QstSetCodePage(setup.package, setup.codePage);
    // A cancelled or failed write is taken back with the gauge moving.
    if (result == QST_OK) result = QstSetExtractFlags(setup.package, QST_REPORT_REMOVAL);
    char root[1024];
    if (result == QST_OK) result = QstGetCommonRoot(setup.package, root, sizeof root);
    if (result != QST_OK) {
        setup.log.Write("cannot read the installer: %d %s", result, QstErrorText(result));
        ShowMessage(setup, Format(setup, TEXT_DAMAGED, Reason(setup, result)), MB_ICONERROR);
        return result == QST_NO_MEMORY ? EXIT_MEMORY : EXIT_DAMAGED;
    }
    setup.root = root;
    std::wstring stored = Widen(root, setup.codePage);
    std::wstring device = DeviceNamedEntry(setup);
    if (!device.empty()) {
        setup.log.Write("entry %s: a device's name, which no file can have", Utf8(device).c_str());
        ShowMessage(setup, Format(setup, TEXT_DAMAGED, Format(setup, TEXT_REASON_DEVICE_NAME, device)), MB_ICONERROR);
        return EXIT_DAMAGED;
    }
    setup.previous = FindPreviousInstall(setup.settings, setup.log);
    // The previous install's folder is where an upgrade goes; /D= still wins.
    // Deployment tools write '/' as often as '\\'.
    std::wstring given = !setup.options.folder.empty() ? setup.options.folder
                         : setup.previous.found        ? setup.previous.folder
                                                       : DefaultInstallFolder(stored, setup.settings.scope, QuerySystemFolders());
    setup.folder = NormalisedFolder(given);
    bool machine = setup.settings.scope == InstallScope::Machine;
    setup.log.Write("scope %s, default folder %s", machine ? "machine" : "user",
                    Utf8(DefaultInstallFolder(stored, setup.settings.scope, QuerySystemFolders())).c_str());
    ReadLicense(setup);
    setup.needed = NeededSpace(setup);
    setup.log.Write("product %s, %u entries, stored below %s, %llu bytes to write", Utf8(setup.product).c_str(),
                    static_cast<unsigned>(QstEntryCount(setup.package)), Utf8(Widen(root, setup.codePage)).c_str(),
                    static_cast<unsigned long long>(setup.needed));
    if (setup.folder.empty()) {
        setup.log.Write("no full path: %s", Utf8(given).c_str());
        ShowMessage(setup, Text(setup, TEXT_NO_FOLDER), MB_ICONERROR);
        return EXIT_USAGE;
    }
    if (!setup.previous.otherProduct.empty()) {
        ShowMessage(setup, Format(setup, TEXT_OTHER_ENTRY, setup.previous.otherProduct, setup.previous.otherFolder),
                    MB_ICONERROR);
        return EXIT_OTHER_PRODUCT;
    }
    if (!AcceptPreviousInstall(setup)) return EXIT_NEWER_INSTALLED;
    if (setup.options.silent) {
        if (machine && !IsElevated()) {
            ShowMessage(setup, Text(setup, TEXT_NEEDS_ADMIN_SILENT), MB_ICONERROR);
            return EXIT_NEEDS_ADMIN;
        }
        if (!setup.license.empty()) setup.log.Write("licence taken as accepted (silent)");
        if (!EnoughSpace(setup)) return EXIT_TARGET;
        return InstallOverPrevious(setup);
    }

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    INT_PTR exitCode = DialogBoxParamW(setup.instance, MAKEINTRESOURCEW(kWizardDialog), nullptr, WizardProc,
                                       reinterpret_cast<LPARAM>(&setup));
    return exitCode < 0 ? EXIT_MEMORY : static_cast<int>(exitCode);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    Setup setup;
    setup.instance = instance;
    std::wstring program = ModulePath(nullptr);
    setup.directory = FolderOf(program);
    setup.options = ParseSetupCommandLine(GetCommandLineW(), program);
    if (setup.options.installer.empty() && (!setup.options.uninstallFolder.empty() || IsUninstaller(program))) {
        return RunUninstaller(instance, setup.options, program);
    }
    int exitCode = Run(setup);
    setup.log.Write("exit code %d", exitCode);
    QstClosePackage(setup.package);
    if (setup.texts) FreeLibrary(setup.texts);
    if (setup.pictures) FreeLibrary(setup.pictures);
    return exitCode;
}

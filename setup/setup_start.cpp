// The setup program's start-up (setup_start.h).
#include "setup_start.h"

#include <tlhelp32.h>

#include "language_file.h"

// The language file is read as bytes: the product's texts are UTF-8 or in
// the package's code page (setup_keys.h), which the profile functions
// would replace with the system's.
void ReadProductName(InstallState& state) {
    std::wstring languageFile = state.directory + L"\\SETUP.LNG";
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
    if (values.codePage != 0 && IsValidCodePage(values.codePage)) state.codePage = values.codePage;
    state.settings = ProductSettingsFrom(values, state.codePage);
    state.product = state.settings.product;
    state.languageDialog = LanguageDialogShown(values, state.options.languageGiven, state.options.silent);
    if (state.languageDialog) state.log.Write("the language dialog has welcomed the user: no welcome page");
}

// The licence text, from its entry in the installer: UTF-8 when it reads
// as such, the ANSI code page otherwise; line ends as the edit box wants them.
void ReadLicense(InstallState& state) {
    if (state.settings.license.empty()) return;
    std::string name = Utf8(state.settings.license);
    size_t index = 0;
    std::wstring path = state.directory + L"\\" + state.settings.license;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (QstFindEntry(state.package, name.c_str(), &index) == QST_OK &&
        QstExtractEntryW(state.package, index, path.c_str(), nullptr, nullptr) == QST_OK) {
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
    std::wstring text = utf8 ? Utf16(bytes) : DecodeStored(bytes.c_str(), CP_ACP);
    for (size_t at = 0; (at = text.find(L'\n', at)) != std::wstring::npos; at += 2) {
        if (at == 0 || text[at - 1] != L'\r') text.insert(at++, 1, L'\r');
        else at--;
    }
    state.license = text;
    state.log.Write("licence %s: %zu characters", name.c_str(), text.size());
}

HMODULE LoadLibraries(InstallState& state) {
    DWORD flags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
    state.texts.library = LoadLibraryExW((state.directory + L"\\SETUPLNG.DLL").c_str(), nullptr, flags);
    HMODULE pictures = LoadLibraryExW((state.directory + L"\\SETUPNTR.DLL").c_str(), nullptr, flags);
    state.log.Write("texts: %s, picture library: %s", state.texts.library ? "SETUPLNG.DLL" : "built in",
                    pictures ? "SETUPNTR.DLL" : "none");
    return pictures;
}

namespace {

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

}  // namespace

// Asks the bootstrap, our parent, to hide its progress window: ours takes
// its place.
void HideBootstrapWindow(SetupLog& log) {
    Hider hider = {ParentProcessId(), RegisterWindowMessageW(L"QuillstoneBootstrap"), 0};
    if (hider.process != 0 && hider.message != 0) EnumWindows(HideIfBootstrap, reinterpret_cast<LPARAM>(&hider));
    log.Write("bootstrap window: %s", hider.hidden ? "hidden" : "none found");
}

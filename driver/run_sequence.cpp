// The run sequence and the shutdown. Every failure is shown at once in a
// message box with its fixed number; the table of what stops the run and
// what goes on is kept in the comments of RunBootstrap's steps.
//
// All texts are bounded: formats of our own go through snprintf and a result
// that does not fit is refused; formats that come from the language library
// (strings 5 and 7) are never handed to a printf-style function, they are
// expanded by ExpandFormat, which knows only "%s", "%d" and "%%".
#include "driver/run_sequence.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "driver/bootstrap_state.h"
#include "driver/bounded_text.h"
#include "driver/command_line.h"
#include "driver/companion_process.h"
#include "driver/language.h"
#include "driver/work_directory.h"
#include "ui/gauge.h"
#include "ui/language_dialog.h"
#include "ui/progress_window.h"
#include "ui/resource_module.h"

namespace {

const char kCaption[] = "Quillstone";
const char kBootstrapMessage[] = "QuillstoneBootstrap";
const WORD kSettingsType = 260;
const WORD kSettingsId = 3;
const UINT kLaunchFailedString = 5;
const UINT kArgumentFormatString = 7;
const UINT kProgramNameString = 9;
const DWORD kWaitSliceMs = 250;

bool librarySearchRestricted = false;

// Appends `text` to the string in `buffer`; false, and `buffer` unchanged,
// when it does not fit.
bool Append(char* buffer, size_t size, const char* text) {
    size_t used = strlen(buffer), add = strlen(text);
    if (used + add >= size) return false;
    memcpy(buffer + used, text, add + 1);
    return true;
}

// Expands a format taken from the language library: "%s" takes `text`,
// "%d" takes `number` (signed decimal), "%%" is one '%'; any other '%'
// sequence is copied as it stands. False when the result does not fit
// (`buffer` then holds as much as fits).
bool ExpandFormat(char* buffer, size_t size, const char* format, const char* text, long number) {
    if (size == 0) return false;
    size_t used = 0;
    buffer[0] = '\0';
    for (const char* p = format; *p; ++p) {
        char piece[32];
        const char* add = piece;
        piece[0] = *p;
        piece[1] = '\0';
        if (p[0] == '%' && p[1] == 's') {
            add = text;
            ++p;
        } else if (p[0] == '%' && p[1] == 'd') {
            snprintf(piece, sizeof piece, "%ld", number);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            ++p;
        }
        size_t length = strlen(add);
        if (used + length >= size) {
            size_t room = size - 1 - used;
            memcpy(buffer + used, add, room);
            buffer[size - 1] = '\0';
            return false;
        }
        memcpy(buffer + used, add, length + 1);
        used += length;
    }
    return true;
}

void ShowError(HWND owner, const char* text) {
    MessageBoxA(owner, text, kCaption, MB_ICONERROR | MB_OK);
}

// Shows "INTERNAL ERROR ..." built from one of our own formats.
void ShowFormatted(HWND owner, const char* format, ...) {
    char* text = bootstrapState->messageText;
    va_list args;
    va_start(args, format);
    vsnprintf(text, kMessageSize, format, args);
    va_end(args);
    ShowError(owner, text);
}

// Extracts the entry `name` into the work directory. A file whose extraction
// failed (cut short, or complete but with a wrong CRC) is deleted, so that
// nothing damaged is loaded or started later: it counts as missing, which
// every later step already handles. ArchiveError keeps the failure's code.
int ExtractToWorkDirectory(PackageArchive* archive, const char* name) {
    const char* directory = bootstrapState->workDirectoryPath;
    if (ExtractEntry(archive, name, directory, nullptr)) return 1;
    uint32_t error = GetArchiveError();
    char path[kPathSize];
    if (FormatText(path, sizeof path, "%s\\%s", directory, name)) DeleteFileA(path);
    SetArchiveError(error);
    return 0;
}

// Loads a system library. With the search restricted to the system
// directory the bare name is safe, and it lets the application manifest
// redirect COMCTL32.DLL to version 6; otherwise the full system path keeps a
// planted copy in the current or the installer's directory out.
HMODULE LoadSystemLibrary(const char* name) {
    if (librarySearchRestricted) return LoadLibraryA(name);
    char path[MAX_PATH];
    UINT n = GetSystemDirectoryA(path, sizeof path);
    if (n == 0 || n >= sizeof path) return nullptr;
    if (!Append(path, sizeof path, "\\") || !Append(path, sizeof path, name)) return nullptr;
    return LoadLibraryA(path);
}

// Step 26: the settings block, copied byte for byte. A missing resource gives
// an empty file; no failure here is reported.
void WriteSettingsFile(HINSTANCE instance) {
    BootstrapState* state = bootstrapState;
    const void* bytes = nullptr;
    DWORD size = 0;
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(kSettingsId), MAKEINTRESOURCEA(kSettingsType));
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    if (loaded) {
        bytes = LockResource(loaded);
        size = bytes ? SizeofResource(instance, found) : 0;
    }
    if (!FormatText(state->settingsFilePath, kPathSize, "%s\\SETUP.PKG", state->workDirectoryPath)) {
        state->settingsFilePath[0] = '\0';
        return;
    }
    HANDLE file = CreateFileA(state->settingsFilePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (size) WriteFile(file, bytes, size, &written, nullptr);
    CloseHandle(file);
}

// Step 27: "<program path> <arguments>", the arguments being string 7 with
// the bootstrap's own path, then one blank and the tail when there is one.
// The program path is quoted only when it holds a blank, so that the setup
// program's own argument splitting finds its arguments where they belong.
// False when a piece does not fit its 512-byte buffer: the command line is
// then refused rather than cut, since a cut argument would be handed on as
// if it were whole.
bool BuildCommandLine(const char* programPath, const char* ownPath, const char* tail, char* commandLine) {
    char format[kMessageSize];
    char arguments[kMessageSize];
    if (LoadStringRes(bootstrapState->instance, kArgumentFormatString, format, sizeof format) <= 0) format[0] = '\0';
    if (!ExpandFormat(arguments, sizeof arguments, format, ownPath, 0)) return false;
    if (*tail && (!Append(arguments, sizeof arguments, " ") || !Append(arguments, sizeof arguments, tail)))
        return false;
    const char* quote = strpbrk(programPath, " \t") ? "\"" : "";
    return FormatText(commandLine, kMessageSize, "%s%s%s %s", quote, programPath, quote, arguments);
}

// Step 29: start the setup program and wait for it, pumping messages every
// 250 ms so that the progress window stays responsive. A failed start (or a
// refused command line, `refused`) is reported with string 5.
void StartSetupProgram(const char* programPath, char* commandLine, bool refused) {
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof process);
    BOOL started = FALSE;
    DWORD error = ERROR_FILENAME_EXCED_RANGE;
    if (!refused) {
        started = CreateProcessA(programPath, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                                 nullptr, nullptr, &startup, &process);
        error = GetLastError();
    }
    if (started) {
        while (WaitForSingleObject(process.hProcess, kWaitSliceMs) == WAIT_TIMEOUT) PumpMessages();
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return;
    }
    BootstrapState* state = bootstrapState;
    if (LoadStringRes(state->instance, kLaunchFailedString, state->messageFormat, kMessageSize) <= 0)
        state->messageFormat[0] = '\0';
    ExpandFormat(state->messageText, kMessageSize, state->messageFormat, commandLine,
                 static_cast<long>(error));
    MessageBoxA(nullptr, state->messageText, nullptr, MB_ICONERROR);
}

// Step 14.3: true when the "Language" section lists at least two keys.
bool OffersSeveralLanguages() {
    char keys[1024];
    GetPrivateProfileStringA("Language", nullptr, "", keys, sizeof keys, bootstrapState->languageFilePath);
    return keys[0] != '\0' && keys[strlen(keys) + 1] != '\0';
}

// Steps 5 and 11: the /l option; true when one was readable.
bool ReadLanguageOption() {
    bool given = false;
    int letter;
    while ((letter = GetOption(argumentList.count, argumentList.entries, "l:L:")) != -1) {
        if ((letter == 'l' || letter == 'L') && optionState.optionArgument) {
            ScanLanguageId(optionState.optionArgument, &bootstrapState->languageId);
            given = true;
        }
    }
    return given;
}

}  // namespace

bool RestrictLibrarySearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    SetDefaultDllDirectoriesFunction restrict =
        kernel ? reinterpret_cast<SetDefaultDllDirectoriesFunction>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
               : nullptr;
    // LOAD_LIBRARY_SEARCH_SYSTEM32; libraries loaded by full path are unaffected.
    librarySearchRestricted = restrict && restrict(0x00000800);
    return librarySearchRestricted;
}

int RunBootstrap(HINSTANCE instance, const char* tail) {
    // 1, 2, 3: state, own path, common controls (from the system directory).
    BootstrapState* state = CreateBootstrapState(instance);
    char ownPath[kPathSize];
    DWORD n = GetModuleFileNameA(instance, ownPath, sizeof ownPath);
    if (n >= sizeof ownPath) n = 0;  // cut: the open below then fails with B109
    ownPath[n] = '\0';
    state->commonControls = LoadSystemLibrary("COMCTL32.DLL");

    // 4: the work directory; its failure has already been shown (B111).
    if (!CreateWorkDirectory()) return 0;

    // 5, 6, 7: language option, archive A (no callback).
    bool languageGiven = ReadLanguageOption();
    ResetArchiveError();
    PackageArchive* archive = OpenArchive(ownPath, OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    if (!archive) {
        ShowFormatted(nullptr, "INTERNAL ERROR B109-%u: Cannot decompress setup program.", GetArchiveError());
        return 0;
    }

    // 8 (goes on), 9, 10, 11.
    if (!ExtractToWorkDirectory(archive, "SETUP.LNG"))
        ShowFormatted(nullptr, "INTERNAL ERROR B118-%u: Cannot decompress SETUP.LNG.", GetArchiveError());
    FormatText(state->languageFilePath, kPathSize, "%s\\SETUP.LNG", state->workDirectoryPath);
    state->wizardStyle = static_cast<int32_t>(GetPrivateProfileIntA("Setup", "Wizard97", 0, state->languageFilePath));
    char key[kLanguageKeySize];
    ResolveLanguage(languageGiven ? 1 : 0, key, sizeof key);

    // 12: the picture library of the wizard look.
    if (state->wizardStyle && !ExtractToWorkDirectory(archive, "SETUPNTR.DLL")) {
        ShowFormatted(nullptr, "INTERNAL ERROR B120-%u: Cannot decompress SETUPNTR.DLL.", GetArchiveError());
        CloseArchive(archive);
        return 0;
    }

    // 13, 14: the language choice, unless the command line fixed it.
    FormatText(state->languageKey, kLanguageKeySize, "%s", key);
    char moduleName[kPathSize];
    bool chosenLoaded = false;
    if (!languageGiven) {
        FormatText(moduleName, sizeof moduleName, "BOOT%s.DLL", state->languageKey);
        if (!ExtractToWorkDirectory(archive, moduleName)) {
            ShowFormatted(nullptr, "INTERNAL ERROR B110-%u: Cannot decompress %s.", GetArchiveError(), moduleName);
            FormatText(moduleName, sizeof moduleName, "BOOTLNG.DLL");
            if (!ExtractToWorkDirectory(archive, moduleName))
                ShowFormatted(nullptr, "INTERNAL ERROR B110-%u: Cannot decompress BOOTLNG.DLL.", GetArchiveError());
        }
        if (!LoadModules(moduleName)) {
            ShowError(nullptr, "INTERNAL ERROR B112: Cannot load BOOTLNG.DLL.");
            CloseArchive(archive);
            return 0;
        }
        if (OffersSeveralLanguages()) {
            SetLastError(0);
            INT_PTR choice = DialogBoxRes(instance, MAKEINTRESOURCEA(state->wizardStyle ? 5 : 3), nullptr,
                                          LanguageDialogProc, reinterpret_cast<LPARAM>(state->languageKey));
            if (choice == 2) {
                CloseArchive(archive);
                return 0;
            }
            if (choice != 1) {
                ShowFormatted(nullptr, "INTERNAL ERROR B119-%u: Cannot Display Language Selection.",
                              static_cast<unsigned>(GetLastError()));
                CloseArchive(archive);
                return 0;
            }
        }
        // The library loaded for the choice is the chosen language's own when
        // the choice kept it: it stays, rather than being freed, deleted,
        // extracted and loaded again.
        char chosen[kPathSize];
        FormatText(chosen, sizeof chosen, "BOOT%s.DLL", state->languageKey);
        chosenLoaded = strcmp(chosen, moduleName) == 0;
        if (!chosenLoaded) {
            FreeModules();
            char path[kPathSize];
            if (FormatText(path, sizeof path, "%s\\%s", state->workDirectoryPath, moduleName)) DeleteFileA(path);
        }
    }

    // 15, 16: the library of the chosen language stays loaded.
    FormatText(moduleName, sizeof moduleName, "BOOT%s.DLL", state->languageKey);
    if (!chosenLoaded && !ExtractToWorkDirectory(archive, moduleName)) {
        ShowFormatted(nullptr, "INTERNAL ERROR B110-%u: Cannot decompress %s.", GetArchiveError(), moduleName);
        CloseArchive(archive);
        return 0;
    }
    if (!chosenLoaded && !LoadModules(moduleName)) {
        ShowFormatted(nullptr, "INTERNAL ERROR B112-%u: Cannot load %s.", GetArchiveError(), moduleName);
        CloseArchive(archive);
        return 0;
    }
    CloseArchive(archive);

    // 17, 18, 19: gauge class, registered message, progress window (failures
    // are not detected; the run goes on without a visible window).
    RegisterGaugeClass(instance, "QSTBoot", "");
    state->bootstrapMessage = RegisterWindowMessageA(kBootstrapMessage);
    state->progressWindow = CreateDialogRes(instance, MAKEINTRESOURCEA(state->wizardStyle ? 4 : 1), nullptr,
                                            ProgressDialogProc, 0);
    ShowProgressWindow(state->progressWindow);

    // 20: archive B, with the gauge as its callback.
    archive = OpenArchive(ownPath, OPEN_NEVER_CREATE | OPEN_READ_ONLY, ExtractProgress);
    state->filesTotal = 2;
    if (!archive) {
        ShowFormatted(nullptr, "INTERNAL ERROR B113-%u: Cannot decompress setup program.", GetArchiveError());
        return 0;
    }

    // 21, 22: the setup program (goes on: a missing one shows at its start).
    if (!ExtractToWorkDirectory(archive, "KVSETUP.EXE"))
        ShowFormatted(state->progressWindow, "INTERNAL ERROR B114-%u: Cannot decompress KVSETUP.EXE.",
                      GetArchiveError());
    state->filesDone = 1;

    // 23, 24, 25: its language library under the fixed name SETUPLNG.DLL.
    char entryName[256];
    char targetPath[kPathSize];
    FormatText(entryName, sizeof entryName, "SETUP%s.DLL", state->languageKey);
    ArchiveFile* target = nullptr;
    if (FormatText(targetPath, sizeof targetPath, "%s\\SETUPLNG.DLL", state->workDirectoryPath))
        target = OpenArchiveFile(targetPath, "w+b");
    if (!target) SetArchiveError(ARCHIVE_WRITE_FAILED);
    bool extracted = target && ExtractEntry(archive, entryName, nullptr, target);
    if (target) CloseArchiveFile(target);
    if (!extracted) {
        uint32_t error = GetArchiveError();
        if (target) DeleteFileA(targetPath);
        ShowFormatted(state->progressWindow, "INTERNAL ERROR B115-%u: Cannot decompress %s.", error, entryName);
    }
    state->filesDone = 2;
    CloseArchive(archive);

    // 26, 27, 28, 29: SETUP.PKG, the command line, the companion, the start.
    WriteSettingsFile(instance);
    char programName[kPathSize];
    char programPath[kPathSize];
    char commandLine[kMessageSize];
    if (LoadStringRes(instance, kProgramNameString, programName, sizeof programName) <= 0) programName[0] = '\0';
    bool fits = FormatText(programPath, sizeof programPath, "%s\\%s", state->workDirectoryPath, programName);
    fits = fits && BuildCommandLine(programPath, ownPath, tail, commandLine);
    if (!fits) FormatText(commandLine, sizeof commandLine, "%s", programPath);  // for the message only
    TerminateCompanionProcess();
    StartSetupProgram(programPath, commandLine, !fits);

    // 30.
    RemoveWorkDirectory(state->workDirectoryPath);
    return 1;
}

int ShutdownBootstrap() {
    ResetArchiveError();
    if (!bootstrapState) return 1;
    RemoveWorkDirectory(bootstrapState->workDirectoryPath);
    if (bootstrapState->commonControls) FreeLibrary(reinterpret_cast<HMODULE>(bootstrapState->commonControls));
    bootstrapState->commonControls = nullptr;
    ReleaseBootstrapState();
    return 1;
}

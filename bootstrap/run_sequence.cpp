// The run sequence and the shutdown. Every failure is reported at once with
// its fixed number (ReportMessage: a box, or nothing in a silent run); which
// failures stop the run and which let it go on is told at each step.
//
// All texts are bounded: formats of our own go through snprintf and a result
// that does not fit is refused; formats that come from the language library
// (strings 5 and 7) are never handed to a printf-style function, they are
// expanded by ExpandFormat, which knows only "%s", "%d" and "%%".
#include "bootstrap/run_sequence.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "bootstrap/settings_block.h"
#include "bootstrap/setup_extraction.h"
#include "driver/bootstrap_state.h"
#include "driver/bounded_text.h"
#include "driver/command_line.h"
#include "driver/companion_process.h"
#include "driver/held_files.h"
#include "driver/language.h"
#include "driver/narrow_path.h"
#include "driver/run_log.h"
#include "driver/run_report.h"
#include "driver/work_directory.h"
#include "ui/gauge.h"
#include "ui/language_dialog.h"
#include "ui/progress_window.h"
#include "ui/resource_module.h"
#include "ui/user_interface.h"

namespace {

const char kBootstrapMessage[] = "QuillstoneBootstrap";
const UINT kLaunchFailedString = 5;
const UINT kArgumentFormatString = 7;
const UINT kProgramNameString = 9;

bool librarySearchRestricted = false;

// What one run holds: its module, its own path and command-line tail, and
// the package while it is open. The package is closed in one place, here,
// whichever step ends the run.
class Run {
public:
    Run(HINSTANCE instance, const char* tail) : instance(instance), tail(tail) {}
    ~Run() { ClosePackage(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void ClosePackage() {
        if (archive != nullptr) CloseArchive(archive);
        archive = nullptr;
    }

    HINSTANCE instance;
    const char* tail;
    BootstrapState* state = nullptr;
    char ownPath[kPathSize] = "";
    PackageArchive* archive = nullptr;
    CommandLineOptions options = {};
    bool cancelled = false;                   // the language dialog was cancelled
    DWORD exitCode = kExitStopped;            // the setup program's, once it ran
    DWORD ownPathError = 0;                   // why the own path could not be read
    char languageKey[kLanguageKeySize] = "";  // resolved before the choice
    char moduleName[kPathSize] = "";          // the language library loaded for the choice
    bool chosenLoaded = false;                // ...which is the chosen language's own

    // What the extraction thread met, shown once it has ended: the second
    // opening, the setup program, its language library.
    struct {
        bool opened = false;
        bool programFailed = false;
        bool libraryFailed = false;
        uint32_t openError = 0, programError = 0, libraryError = 0;
        char libraryEntry[256] = "";
    } setup;
};

// Reports "INTERNAL ERROR ..." built from one of our own formats.
void ReportFormatted(HWND owner, const char* format, ...) {
    char* text = bootstrapState->messageText;
    va_list args;
    va_start(args, format);
    vsnprintf(text, kMessageSize, format, args);
    va_end(args);
    ReportMessage(text, owner);
}

// Deletes <work directory>\name, if the path fits, letting go of it first
// when it is held.
void DeleteFromWorkDirectory(const char* name) {
    char path[kPathSize];
    if (FormatText(path, sizeof path, "%s\\%s", bootstrapState->workDirectoryPath, name))
        CurrentWorkDirectoryPlatform()->deleteFile(path);
}

// Logs the extraction of the entry `name` (written as `file`): its size,
// and the ArchiveError of a failure, which stays as it is.
void LogExtraction(PackageArchive* archive, const char* name, const char* file, bool extracted) {
    const ArchiveEntry* entry = FindEntry(archive, name);
    unsigned long size = entry != nullptr ? entry->contentSize : 0;
    if (extracted && strcmp(name, file) == 0)
        LogEvent("extracted %s, %lu bytes", name, size);
    else if (extracted)
        LogEvent("extracted %s as %s, %lu bytes", name, file, size);
    else if (entry == nullptr)
        LogEvent("cannot extract %s: not in the package (error %u)", name, static_cast<unsigned>(GetArchiveError()));
    else
        LogEvent("cannot extract %s, %lu bytes, as %s: error %u", name, size, file,
                 static_cast<unsigned>(GetArchiveError()));
}

// Extracts the entry `name` into the work directory. A file whose extraction
// failed (cut short, or complete but with a wrong CRC) is deleted, so that
// nothing damaged is loaded or started later: it counts as missing, which
// every later step already handles. ArchiveError keeps the failure's code.
// Every file but the language file (which the setup program may change) is
// held from here until its use, checked once more while held: a file changed
// after its extraction counts as damaged (5) or, when it cannot be held, as
// not written (8).
int ExtractToWorkDirectory(PackageArchive* archive, const char* name) {
    const char* directory = bootstrapState->workDirectoryPath;
    bool extracted = ExtractEntry(archive, name, directory, nullptr) &&
                     (strcmp(name, "SETUP.LNG") == 0 || HoldExtractedEntry(archive, directory, name));
    LogExtraction(archive, name, name, extracted);
    if (extracted) return 1;
    uint32_t error = GetArchiveError();
    DeleteFromWorkDirectory(name);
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

// The string `id` of the language library, empty when it has none.
void LoadText(UINT id, char* buffer, int size) {
    if (LoadStringRes(bootstrapState->instance, id, buffer, size) <= 0) buffer[0] = '\0';
}

// Message B104 as the box shows it, in `shown` (kMessageSize characters):
// the language's text in UTF-16 with the command line, which is ANSI. It is
// formatted in UTF-8, where ExpandFormat's conversions work as in ANSI.
void ShownLaunchFailure(const char* commandLine, long error, wchar_t* shown) {
    wchar_t wide[kMessageSize];
    char format[3 * kMessageSize], line[3 * kMessageSize], message[3 * kMessageSize];
    LoadStringResW(kLaunchFailedString, wide, kMessageSize);
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, format, sizeof format, nullptr, nullptr) <= 0) format[0] = '\0';
    if (MultiByteToWideChar(CP_ACP, 0, commandLine, -1, wide, kMessageSize) <= 0) wide[0] = L'\0';
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, line, sizeof line, nullptr, nullptr) <= 0) line[0] = '\0';
    ExpandFormat(message, sizeof message, format, line, error);
    if (MultiByteToWideChar(CP_UTF8, 0, message, -1, shown, kMessageSize) <= 0) shown[0] = L'\0';
}

// The state, the bootstrap's own path and the common controls (from the
// system directory). The own path is opened by the package library and
// handed to the setup program, both through ANSI functions: in a folder
// outside the ANSI code page it is the short form; false where there is
// none (the run then stops with B121, once its options are read).
bool BeginRun(Run& run) {
    run.state = CreateBootstrapState(run.instance);
    run.state->commonControls = LoadSystemLibrary("COMCTL32.DLL");
    return ReadModulePath(run.instance, run.ownPath, sizeof run.ownPath, &run.ownPathError) != 0;
}

// The options, read before anything is reported: a silent run is silent
// from its first message, and the log sees where the work directory goes.
// Then the log, and what it records of the start.
void ReadRunOptions(Run& run) {
    const CommandLineOptions& options = run.options;
    ReadOptions(&run.options);
    SetSilentRun(options.silent);
    uint32_t error = 0;
    if (options.logPath != nullptr) OpenRunLog(options.logPath, options.logArgument, options.logOffset, &error);
    LogEvent("installer %s", run.ownPath);
    LogEvent("arguments: %s", run.tail);
    if (options.silent) LogEvent("option /s: silent, no window and no message box");
    if (options.logPath != nullptr) LogEvent("option /v: log %s", options.logPath);
    if (options.languageGiven)
        LogEvent("option /l: language %04lX", static_cast<unsigned long>(run.state->languageId));
    if (options.ignored[0] != '\0')
        LogEvent("options not understood: %s (the scan of options ends with the argument of the first)",
                 options.ignored);
}

// A stop, reported already (or the language dialog cancelled).
DWORD Stopped(const Run& run) {
    LogEvent(run.cancelled ? "the language dialog was cancelled: the run stops" : "the run stops");
    return kExitStopped;
}

// A virus scanner holds a fresh download for a while after it is written or
// first started, refusing other opens of it with a sharing violation. The
// bootstrap's own file is then tried again, for a bounded time, before the
// failure counts.
constexpr DWORD kHeldOwnFileWaitMs = 10000;
constexpr DWORD kHeldOwnFileRetryMs = 100;

// Whether another program holds `path` so that the C runtime's open for
// reading (read access, sharing read and write) is refused.
bool HeldByAnotherProgram(const char* path) {
    HANDLE probe = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// OpenArchive of the bootstrap's own file, tried again while another
// program holds it. The result and ArchiveError are those of the last try.
PackageArchive* OpenOwnPackage(const Run& run, ArchiveCallback callback) {
    const DWORD start = GetTickCount();
    for (;;) {
        PackageArchive* archive = OpenArchive(run.ownPath, OPEN_NEVER_CREATE | OPEN_READ_ONLY, callback);
        if (archive != nullptr) return archive;
        uint32_t error = GetArchiveError();
        if (GetTickCount() - start >= kHeldOwnFileWaitMs || !HeldByAnotherProgram(run.ownPath)) {
            SetArchiveError(error);
            return nullptr;
        }
        Sleep(kHeldOwnFileRetryMs);
    }
}

// Opens the bootstrap's own file as the package; `failure` is the message
// when it cannot be opened, which stops the run.
bool OpenPackage(Run& run, ArchiveCallback callback, const char* failure) {
    run.archive = OpenOwnPackage(run, callback);
    if (run.archive) return true;
    ReportFormatted(nullptr, failure, GetArchiveError());
    return false;
}

// SETUP.LNG (a missing one is reported and the run goes on with defaults),
// the wizard look, the resolved language, and the picture library of the
// wizard look (a missing one stops the run).
bool ExtractLanguageFile(Run& run) {
    BootstrapState* state = run.state;
    if (!ExtractToWorkDirectory(run.archive, "SETUP.LNG"))
        ReportFormatted(nullptr, "INTERNAL ERROR B118-%u: Cannot decompress SETUP.LNG.", GetArchiveError());
    FormatText(state->languageFilePath, kPathSize, "%s\\SETUP.LNG", state->workDirectoryPath);
    state->wizardStyle = static_cast<int32_t>(ReadWizardStyle());
    ResolveLanguage(run.options.languageGiven ? 1 : 0, run.languageKey, sizeof run.languageKey);

    if (state->wizardStyle && !ExtractToWorkDirectory(run.archive, "SETUPNTR.DLL")) {
        ReportFormatted(nullptr, "INTERNAL ERROR B120-%u: Cannot decompress SETUPNTR.DLL.", GetArchiveError());
        return false;
    }
    FormatText(state->languageKey, kLanguageKeySize, "%s", run.languageKey);
    return true;
}

// The language choice, unless the command line fixed the language: the
// resolved language's library (else BOOTLNG.DLL) shows the dialog when the
// file offers several languages. Cancel stops the run silently.
bool ChooseLanguage(Run& run) {
    BootstrapState* state = run.state;
    if (run.options.languageGiven) return true;
    char* moduleName = run.moduleName;
    FormatText(moduleName, kPathSize, "BOOT%s.DLL", state->languageKey);
    if (!ExtractToWorkDirectory(run.archive, moduleName)) {
        ReportFormatted(nullptr, "INTERNAL ERROR B110-%u: Cannot decompress %s.", GetArchiveError(), moduleName);
        FormatText(moduleName, kPathSize, "BOOTLNG.DLL");
        if (!ExtractToWorkDirectory(run.archive, moduleName))
            ReportFormatted(nullptr, "INTERNAL ERROR B110-%u: Cannot decompress BOOTLNG.DLL.", GetArchiveError());
    }
    if (!LoadModules(moduleName)) {
        ReportMessage("INTERNAL ERROR B112: Cannot load BOOTLNG.DLL.", nullptr);
        return false;
    }
    if (!OffersSeveralLanguages()) {
        LogEvent("one language offered: no language dialog");
    } else if (SilentRun()) {
        LogEvent("language dialog not shown (silent)");
    } else {
        SetLastError(0);
        INT_PTR choice = DialogBoxRes(run.instance, MAKEINTRESOURCEA(state->wizardStyle ? 5 : 3), nullptr,
                                      LanguageDialogProc, reinterpret_cast<LPARAM>(state->languageKey));
        if (choice == 2) {
            run.cancelled = true;
            return false;
        }
        if (choice != 1) {
            ReportFormatted(nullptr, "INTERNAL ERROR B119-%u: Cannot Display Language Selection.",
                            static_cast<unsigned>(GetLastError()));
            return false;
        }
        LogEvent("language %s chosen in the language dialog", state->languageKey);
    }
    // The library loaded for the choice is the chosen language's own when
    // the choice kept it: it stays, rather than being freed, deleted,
    // extracted and loaded again.
    char chosen[kPathSize];
    FormatText(chosen, sizeof chosen, "BOOT%s.DLL", state->languageKey);
    run.chosenLoaded = strcmp(chosen, moduleName) == 0;
    if (!run.chosenLoaded) {
        FreeModules();
        DeleteFromWorkDirectory(moduleName);
    }
    return true;
}

// The library of the chosen language, which stays loaded; without it the
// run stops.
bool LoadChosenLanguage(Run& run) {
    if (run.chosenLoaded) return true;
    char moduleName[kPathSize];
    FormatText(moduleName, sizeof moduleName, "BOOT%s.DLL", run.state->languageKey);
    if (!ExtractToWorkDirectory(run.archive, moduleName)) {
        ReportFormatted(nullptr, "INTERNAL ERROR B110-%u: Cannot decompress %s.", GetArchiveError(), moduleName);
        return false;
    }
    if (!LoadModules(moduleName)) {
        ReportFormatted(nullptr, "INTERNAL ERROR B112-%u: Cannot load %s.", GetArchiveError(), moduleName);
        return false;
    }
    return true;
}

// The gauge class, the registered message and the progress window. Their
// failures are not detected: the run goes on without a visible window. A
// silent run shows none.
void ShowProgress(Run& run) {
    BootstrapState* state = run.state;
    if (SilentRun()) return;
    RegisterGaugeClass(run.instance, "QSTBoot", "");
    state->bootstrapMessage = RegisterWindowMessageA(kBootstrapMessage);
    state->progressWindow = CreateDialogRes(run.instance, MAKEINTRESOURCEA(state->wizardStyle ? 4 : 1), nullptr,
                                            ProgressDialogProc, 0);
    ShowProgressWindow(state->progressWindow);
}

// On the extraction thread (StartSetupExtraction): the second opening of
// the package, with the gauge's hand-over as its callback; the setup program
// and its language library under the fixed name SETUPLNG.DLL, with the gauge
// moving; the close. Nothing is shown from here: the failures are kept in
// run.setup for ReportSetupProgram.
void ExtractSetupProgram(Run& run) {
    BootstrapState* state = run.state;
    run.archive = OpenOwnPackage(run, HandOverProgress);
    if (run.archive == nullptr) {
        run.setup.openError = GetArchiveError();
        return;
    }
    run.setup.opened = true;
    state->filesTotal = 2;
    if (!ExtractToWorkDirectory(run.archive, "KVSETUP.EXE")) {
        run.setup.programFailed = true;
        run.setup.programError = GetArchiveError();
    }
    state->filesDone = 1;

    char* entryName = run.setup.libraryEntry;
    char targetPath[kPathSize];
    FormatText(entryName, sizeof run.setup.libraryEntry, "SETUP%s.DLL", state->languageKey);
    ArchiveFile* target = nullptr;
    if (FormatText(targetPath, sizeof targetPath, "%s\\SETUPLNG.DLL", state->workDirectoryPath))
        target = OpenArchiveFile(targetPath, "w+b");
    if (!target) SetArchiveError(ARCHIVE_WRITE_FAILED);
    bool extracted = target && ExtractEntry(run.archive, entryName, nullptr, target);
    if (target) CloseArchiveFile(target);
    LogExtraction(run.archive, entryName, "SETUPLNG.DLL", extracted);
    if (!extracted) {
        run.setup.libraryFailed = true;
        run.setup.libraryError = GetArchiveError();
        if (target) DeleteFileA(targetPath);
    }
    state->filesDone = 2;
    run.ClosePackage();
}

// The failures of the extraction thread, in the order it met them. A
// failed opening stops the run; the others let it go on: a missing program
// shows when it is started.
bool ReportSetupProgram(Run& run) {
    BootstrapState* state = run.state;
    if (!run.setup.opened) {
        ReportFormatted(nullptr, "INTERNAL ERROR B113-%u: Cannot decompress setup program.", run.setup.openError);
        return false;
    }
    if (run.setup.programFailed)
        ReportFormatted(state->progressWindow, "INTERNAL ERROR B114-%u: Cannot decompress KVSETUP.EXE.",
                      run.setup.programError);
    if (run.setup.libraryFailed)
        ReportFormatted(state->progressWindow, "INTERNAL ERROR B115-%u: Cannot decompress %s.", run.setup.libraryError,
                      run.setup.libraryEntry);
    return true;
}

// SETUP.PKG: the settings block, copied byte for byte. A missing resource
// gives an empty file; no failure here is reported.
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

// Starts the setup program and waits for it, pumping messages every 250 ms
// so that the progress window stays responsive. Returns its exit code. A
// failed start (or a refused command line, or a program that is not held:
// `refusal` with its code) is reported with string 5 and gives
// kExitLaunchFailed; a wait that fails before the program's end gives
// kExitStopped, never a success. Once started, the program is let go of.
DWORD StartAndWait(const char* programPath, char* commandLine, DWORD refusal) {
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof process);
    BOOL started = FALSE;
    DWORD error = refusal;
    if (!refusal) {
        LogEvent("starting the setup program: %s", commandLine);
        started = CreateProcessA(programPath, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                                 nullptr, nullptr, &startup, &process);
        error = GetLastError();
        ReleaseHeldFile(programPath);
    }
    if (started) {
        DWORD waited = WaitPumpingMessages(process.hProcess);
        DWORD code = kExitStopped;
        if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code))
            LogEvent("the setup program ended with exit code %lu", static_cast<unsigned long>(code));
        else
            LogEvent("the setup program's end could not be awaited (error %lu)",
                     static_cast<unsigned long>(GetLastError()));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }
    LogEvent("the setup program could not be started: error %lu%s", static_cast<unsigned long>(error),
             refusal == ERROR_FILENAME_EXCED_RANGE ? " (its command line does not fit in 511 characters)"
             : refusal != 0                       ? " (it is not the file this run extracted and holds)"
                                                  : "");
    BootstrapState* state = bootstrapState;
    LoadText(kLaunchFailedString, state->messageFormat, kMessageSize);
    ExpandFormat(state->messageText, kMessageSize, state->messageFormat, commandLine,
                 static_cast<long>(error));
    wchar_t shown[kMessageSize];
    ShownLaunchFailure(commandLine, static_cast<long>(error), shown);
    ReportMessage(state->messageText, nullptr, nullptr, shown);  // no caption of its own
    return kExitLaunchFailed;
}

// SETUP.PKG, the command line, the companion process, the start and the
// wait.
void StartSetupProgram(Run& run) {
    BootstrapState* state = run.state;
    WriteSettingsFile(run.instance);
    char programName[kPathSize];
    char programPath[kPathSize];
    char argumentFormat[kMessageSize];
    char commandLine[kMessageSize];
    LoadText(kProgramNameString, programName, sizeof programName);
    LoadText(kArgumentFormatString, argumentFormat, sizeof argumentFormat);
    bool fits = FormatText(programPath, sizeof programPath, "%s\\%s", state->workDirectoryPath, programName);
    fits = fits && BuildCommandLine(argumentFormat, programPath, run.ownPath, run.tail, commandLine,
                                    sizeof commandLine);
    if (!fits) FormatText(commandLine, sizeof commandLine, "%s", programPath);  // for the message only
    TerminateCompanionProcess();
    // Only the program extracted, checked and held by this run is started.
    DWORD refusal = !fits ? ERROR_FILENAME_EXCED_RANGE : !IsFileHeld(programPath) ? ERROR_FILE_NOT_FOUND : 0;
    run.exitCode = StartAndWait(programPath, commandLine, refusal);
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

DWORD RunBootstrap(HINSTANCE instance, const char* tail) {
    Run run(instance, tail);
    bool ownPath = BeginRun(run);
    ReadRunOptions(run);
    if (!ownPath) {
        ReportFormatted(nullptr,
                        "INTERNAL ERROR B121-%u: Cannot use the installer's own path. Move the installer to another "
                        "folder.",
                        static_cast<unsigned>(run.ownPathError));
        return Stopped(run);
    }
    // Its failure has already been reported (B111).
    if (!CreateWorkDirectory()) return Stopped(run);

    // First opening: the language file and libraries, without progress.
    ResetArchiveError();
    if (!OpenPackage(run, nullptr, "INTERNAL ERROR B109-%u: Cannot decompress setup program.")) return Stopped(run);
    if (!ExtractLanguageFile(run) || !ChooseLanguage(run) || !LoadChosenLanguage(run)) return Stopped(run);
    run.ClosePackage();

    // Second opening: the setup program, extracted on a second thread while
    // this one brings the progress window up (none in a silent run); a
    // session's end during it has removed everything, and stops the run
    // without a word.
    StartSetupExtraction([](void* context) { ExtractSetupProgram(*static_cast<Run*>(context)); }, &run);
    ShowProgress(run);
    if (!FinishSetupExtraction() || !ReportSetupProgram(run)) return Stopped(run);

    StartSetupProgram(run);
    RemoveWorkDirectory(run.state->workDirectoryPath);
    return run.exitCode;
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

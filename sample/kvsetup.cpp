// The sample setup program (built as KVSAMPLE.EXE, packaged as KVSETUP.EXE):
// what a product's own setup program receives from the bootstrap and what it
// can do with it. It installs nothing. It
//   - writes a report of its command line, the bootstrap's path from "/b",
//     the files it finds beside itself, the state of SETUP.PKG and the
//     language of SETUPLNG.DLL;
//   - asks the bootstrap to hide its progress window with the registered
//     message "QuillstoneBootstrap" (wParam 1), and says whether the window
//     answered and whether it is still visible afterwards;
//   - exits with the code it was told.
//
// Behaviour is set through environment variables, so that scripts and tests
// can steer it without a package of their own:
//   KVSETUP_REPORT    path of the report (default: KVSETUP.LOG beside the
//                     bootstrap named by /b, else beside this program)
//   KVSETUP_EXIT      exit code (default 0)
//   KVSETUP_DELAY_MS  wait before sending the message (default 0)
//   KVSETUP_WAIT_FILE before sending the message, wait until this file
//                     exists (at most a minute): a test that must see the
//                     bootstrap's window makes it once it has
//   KVSETUP_MESSAGE   wParams to send, comma separated (default "1"; "" none)
//   KVSETUP_LINGER_MS wait after the messages, before exiting (default 0)
//
// Report lines are "key=value" with CR LF; "file=NAME SIZE" once per file.
//
// Its own path is taken with the wide function and, in a folder outside the
// ANSI code page, used in its short form, as the bootstrap does: the ANSI
// functions below would otherwise get '?' for those characters.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/narrow_path.h"

namespace {

const char kMessageName[] = "QuillstoneBootstrap";
const DWORD kSettingsSize = 1024;

// Text appended to a fixed buffer; refuses what does not fit.
struct Report {
    char text[16384];
    size_t length;
    bool overflow;
};

void Add(Report* report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t room = sizeof report->text - report->length;
    int n = vsnprintf(report->text + report->length, room, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= room) {
        report->text[report->length] = '\0';
        report->overflow = true;
        return;
    }
    report->length += static_cast<size_t>(n);
}

DWORD EnvNumber(const char* name, DWORD fallback) {
    char value[32];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n == 0 || n >= sizeof value) return fallback;
    return strtoul(value, nullptr, 0);
}

// The directory part of `path` (without the trailing backslash) into `out`.
void DirectoryOf(const char* path, char* out, size_t size) {
    snprintf(out, size, "%s", path);
    char* slash = strrchr(out, '\\');
    if (slash) *slash = '\0';
}

// The bootstrap's path: the argument that begins with /b (quotes stripped by
// the C runtime's argument splitting).
const char* BootstrapPath(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if ((argv[i][0] == '/' || argv[i][0] == '-') && (argv[i][1] == 'b' || argv[i][1] == 'B'))
            return argv[i] + 2;
    }
    return nullptr;
}

void ListFiles(Report* report, const char* directory) {
    char pattern[MAX_PATH + 4];
    snprintf(pattern, sizeof pattern, "%s\\*", directory);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.cFileName[0] == '.' || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        Add(report, "file=%s %lu\r\n", found.cFileName, found.nFileSizeLow);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// SETUP.PKG must be the bootstrap's 1024-byte settings block.
void CheckSettings(Report* report, const char* directory) {
    char path[MAX_PATH + 16];
    snprintf(path, sizeof path, "%s\\SETUP.PKG", directory);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Add(report, "settings=missing\r\n");
        return;
    }
    unsigned char bytes[kSettingsSize + 1];
    DWORD got = 0;
    BOOL ok = ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(file);
    if (!ok || got != kSettingsSize)
        Add(report, "settings=bad size %lu\r\n", got);
    else if (memcmp(bytes, "KVPLS", 5) != 0)
        Add(report, "settings=bad signature\r\n");
    else
        Add(report, "settings=ok\r\n");
    // FNV-1a of the whole file: lets a test compare it with the bootstrap's block.
    unsigned long hash = 2166136261u;
    for (DWORD i = 0; i < got; ++i) hash = ((hash ^ bytes[i]) * 16777619u) & 0xFFFFFFFFu;
    Add(report, "settings.fnv=%08lX\r\n", hash);
    if (got >= 12) {
        Add(report, "settings.head=");
        for (int i = 0; i < 12; ++i) Add(report, "%02X", bytes[i]);
        Add(report, "\r\n");
    }
}

// String 1 of SETUPLNG.DLL names the language the bootstrap chose for us.
void ReadLanguage(Report* report, const char* directory) {
    char path[MAX_PATH + 16];
    snprintf(path, sizeof path, "%s\\SETUPLNG.DLL", directory);
    HMODULE library = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!library) {
        Add(report, "language=none\r\n");
        return;
    }
    char name[128] = "";
    LoadStringA(library, 1, name, sizeof name);
    FreeLibrary(library);
    Add(report, "language=%s\r\n", name);
}

DWORD ParentProcessId() {
    DWORD self = GetCurrentProcessId(), parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM data) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Sends the message to the bootstrap's top-level window. Sending (not
// posting) shows whether the bootstrap keeps its window responsive while it
// waits for us.
void TellBootstrap(Report* report, WPARAM wParam) {
    UINT message = RegisterWindowMessageA(kMessageName);
    WindowSearch search = {ParentProcessId(), nullptr};
    if (search.process) EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
        Add(report, "message=%u window=none\r\n", static_cast<unsigned>(wParam));
        return;
    }
    DWORD_PTR result = 0;
    LRESULT answered = SendMessageTimeoutA(search.found, message, wParam, 0, SMTO_ABORTIFHUNG, 5000, &result);
    Add(report, "message=%u window=found answered=%d visible=%d\r\n", static_cast<unsigned>(wParam),
        answered ? 1 : 0, IsWindowVisible(search.found) ? 1 : 0);
}

void SendMessages(Report* report) {
    char list[64];
    DWORD n = GetEnvironmentVariableA("KVSETUP_MESSAGE", list, sizeof list);
    if (n >= sizeof list) return;
    if (n == 0) {
        // Unset means "1"; set but empty means none.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) TellBootstrap(report, 1);
        return;
    }
    for (char* item = strtok(list, ","); item; item = strtok(nullptr, ","))
        TellBootstrap(report, strtoul(item, nullptr, 0));
}

bool WriteReport(const Report* report, const char* path) {
    // A report path outside the ANSI code page is taken as it is.
    wchar_t wide[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"KVSETUP_REPORT", wide, MAX_PATH);
    bool named = n != 0 && n < MAX_PATH;
    HANDLE file = named ? CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                        : CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, report->text, static_cast<DWORD>(report->length), &written, nullptr);
    CloseHandle(file);
    return ok && written == report->length;
}

void AwaitWaitFile() {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("KVSETUP_WAIT_FILE", path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    for (DWORD start = GetTickCount();
         GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 60000;)
        Sleep(20);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    static Report report;
    DWORD exitCode = EnvNumber("KVSETUP_EXIT", 0);

    char self[MAX_PATH], directory[MAX_PATH];
    DWORD error = 0;
    if (!ReadModulePath(nullptr, self, sizeof self, &error)) return static_cast<int>(exitCode);
    DirectoryOf(self, directory, sizeof directory);

    Add(&report, "commandline=%s\r\n", GetCommandLineA());
    Add(&report, "argc=%d\r\n", __argc);
    for (int i = 1; i < __argc; ++i) Add(&report, "arg%d=%s\r\n", i, __argv[i]);
    const char* bootstrap = BootstrapPath(__argc, __argv);
    Add(&report, "bootstrap=%s\r\n", bootstrap ? bootstrap : "");
    Add(&report, "directory=%s\r\n", directory);
    ListFiles(&report, directory);
    CheckSettings(&report, directory);
    ReadLanguage(&report, directory);

    Sleep(EnvNumber("KVSETUP_DELAY_MS", 0));
    AwaitWaitFile();
    SendMessages(&report);
    Sleep(EnvNumber("KVSETUP_LINGER_MS", 0));
    Add(&report, "exit=%lu\r\n", exitCode);
    if (report.overflow) Add(&report, "truncated=1\r\n");

    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("KVSETUP_REPORT", path, sizeof path);
    if (n == 0 || n >= sizeof path) {
        char base[MAX_PATH];
        DirectoryOf(bootstrap && *bootstrap ? bootstrap : self, base, sizeof base);
        snprintf(path, sizeof path, "%s\\KVSETUP.LOG", base);
    }
    WriteReport(&report, path);
    return static_cast<int>(exitCode);
}

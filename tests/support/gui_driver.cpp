// Cross-process window driving over plain window messages.
#include "tests/support/gui_driver.h"

#include <cstring>

#include "tests/support/process_environment.h"

#include "ui/gauge.h"  // GaugeData layout only

namespace guidrive {

namespace {

// Shared between WindowsOf and the Collect callback through EnumWindows' LPARAM; a processId of 0
// stands for any process.
struct Search {
    DWORD processId;
    std::vector<HWND> found;
};

// Called once per top-level window; returning TRUE keeps the enumeration going, so every visible
// window of the process is gathered in enumeration order.
BOOL CALLBACK Collect(HWND window, LPARAM data) {
    Search* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if ((search->processId == 0 || process == search->processId) && IsWindowVisible(window))
        search->found.push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> WindowsOf(DWORD processId) {
    Search search{processId, {}};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Truncated to 255 characters; empty when the call fails, since the buffer starts empty.
std::string ClassOf(HWND window) {
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window) {
    char text[4096] = "";
    // WM_GETTEXT with a time-out: a hung window must not hang the test.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                             5000, &length))
        return "";
    // Forces a terminator even when the other side filled the whole buffer.
    text[sizeof text - 1] = '\0';
    return text;
}

std::string ControlText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control ? TextOf(control) : "";
}

// Filters run from the cheapest to the only one that sends a message: the caption check can wait
// up to five seconds on a hung window, so it comes last. The first match in WindowsOf's order
// wins.
HWND FindWindowOf(DWORD processId, const char* className, const char* caption, int controlId) {
    for (HWND window : WindowsOf(processId)) {
        if (className && ClassOf(window) != className) continue;
        if (controlId && !GetDlgItem(window, controlId)) continue;
        if (caption && TextOf(window) != caption) continue;
        return window;
    }
    return nullptr;
}

HWND WaitForWindow(DWORD processId, const char* className, const char* caption, DWORD timeoutMs,
                   int controlId) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND window = FindWindowOf(processId, className, caption, controlId)) return window;
        // Unsigned subtraction keeps the elapsed time right across GetTickCount's wrap; one search
        // always runs, even with a zero time-out, and further searches come every 50 ms.
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(50);
    }
}

std::vector<std::string> ListEntries(HWND list) {
    std::vector<std::string> entries;
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageA(list, LB_GETTEXTLEN, i, 0);
        // Entries whose length query fails (LB_ERR) or exceeds 1000 characters are left out rather
        // than returned.
        if (length < 0 || length > 1000) continue;
        // Asked for in UTF-16: Wine hands a list box's text across processes
        // in UTF-16 even to SendMessageA.
        std::wstring wide(static_cast<size_t>(length) * 2 + 2, L'\0');
        LRESULT got = SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&wide[0]));
        if (got < 0) continue;
        // Trims to the length LB_GETTEXT reported, dropping the spare zeros.
        wide.resize(static_cast<size_t>(got));
        char text[2048] = "";
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text, nullptr, nullptr);
        entries.push_back(text);
    }
    return entries;
}

int SelectedIndex(HWND list) {
    return static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
}

// The first entry with equal text is chosen; LB_SETCURSEL moves the selection without sending the
// dialog a selection-change notification.
bool SelectEntry(HWND list, const std::string& text) {
    std::vector<std::string> entries = ListEntries(list);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == text) return SendMessageA(list, LB_SETCURSEL, i, 0) != LB_ERR;
    }
    return false;
}

// Returns once the message is queued, not when the dialog has acted on it, so a modal loop on the
// other side cannot block this call.
bool PressButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

bool TypeText(HWND dialog, int id, const std::string& text) {
    HWND control = GetDlgItem(dialog, id);
    // Sent rather than posted because lParam points into this process; the system copies
    // WM_SETTEXT's string across processes only for sent messages. The time-out works as in
    // TextOf.
    DWORD_PTR result = 0;
    return control != nullptr && SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                                     SMTO_ABORTIFHUNG, 5000, &result) != 0;
}

bool DoubleClickList(HWND dialog, int id) {
    HWND list = GetDlgItem(dialog, id);
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_DBLCLK), reinterpret_cast<LPARAM>(list)) != 0;
}

int GaugePosition(HWND gauge) {
    // The property holds an address in the gauge's own process, so the record is copied out with
    // ReadProcessMemory; this needs ui/gauge.h's GaugeData layout to match the other program's.
    void* record = GetPropA(gauge, "GaugeData");
    DWORD processId = 0;
    GetWindowThreadProcessId(gauge, &processId);
    if (!record || !processId) return -1;
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, processId);
    if (!process) return -1;
    GaugeData data;
    SIZE_T got = 0;
    BOOL ok = ReadProcessMemory(process, record, &data, sizeof data, &got);
    CloseHandle(process);
    // -1 as well when only part of the record could be read.
    return ok && got == sizeof data ? static_cast<int>(data.pos) : -1;
}

bool WaitUntilGone(HWND window, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    // A hidden window ends the wait just as a destroyed one does.
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

bool StartProgram(const std::wstring& program, const std::wstring& arguments,
                  const std::vector<std::wstring>& changes, PROCESS_INFORMATION* process) {
    std::wstring line = L"\"" + program + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    // CreateProcessW may write into its command line, so it gets a writable copy; program C:\x.exe
    // with arguments /S gives "C:\x.exe" /S.
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');
    // The block is UTF-16, hence CREATE_UNICODE_ENVIRONMENT, and must live until CreateProcessW
    // returns.
    std::vector<wchar_t> environment = EnvironmentWith(changes);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &startup, process) != 0;
}

WatchedRun WatchProgram(const std::wstring& program, const std::wstring& arguments,
                        const std::vector<std::wstring>& changes, DWORD sliceMs, DWORD timeoutMs,
                        const std::function<void(DWORD processId)>& watch) {
    WatchedRun run;
    PROCESS_INFORMATION process;
    // A failed start returns started false with exit code 0.
    if (!StartProgram(program, arguments, changes, &process)) return run;
    run.started = true;
    DWORD start = GetTickCount();
    // The loop ends once a wait stops timing out, meaning the process ended or the wait failed;
    // watch runs only after a full slice with the process still alive.
    while (WaitForSingleObject(process.hProcess, sliceMs) == WAIT_TIMEOUT) {
        if (GetTickCount() - start >= timeoutMs) {
            run.timedOut = true;
            TerminateProcess(process.hProcess, kTimedOutExit);
            // Termination completes asynchronously, so this waits up to five seconds before the
            // exit code is read.
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
        watch(process.dwProcessId);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

}  // namespace guidrive

// The tool's own process on Windows: the module's file name, the C
// runtime's view of standard error, CreateProcess for a command of the user's.
#include "host_process.h"

#include <io.h>
#include <windows.h>

#include <cstdio>

std::filesystem::path RunningProgramFolder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::filesystem::path();
    return std::filesystem::path(path).parent_path();
}

bool StandardErrorIsTerminal() { return _isatty(2) != 0; }

std::string QuotedArgument(const std::string& text) { return "\"" + text + "\""; }

int RunHostCommand(const std::string& command, std::string* reason) {
    fflush(stdout);
    fflush(stderr);
    // The command line is host text: the ANSI code page, UTF-8 through the manifest.
    int length = MultiByteToWideChar(CP_ACP, 0, command.c_str(), -1, nullptr, 0);
    std::wstring line(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, command.c_str(), -1, &line[0], length);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        *reason = "cannot start it (Windows error " + std::to_string(GetLastError()) + ")";
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD status = 0;
    bool waited = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                  GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    if (!waited) {
        *reason = "cannot wait for it";
        return -1;
    }
    return static_cast<int>(status);
}

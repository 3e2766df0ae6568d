// How the fault tests start an installer and answer its message boxes.
#include "installer_run.h"

#include <algorithm>
#include <cstring>

#include "tests/support/gui_driver.h"

namespace faults {

namespace {

// The variables the installer gets on top of this process's own.
std::vector<std::wstring> Changes(const RunOptions& options) {
    std::vector<std::wstring> changes = options.extraVariables;
    if (!options.temp.empty()) {
        changes.push_back(L"TEMP=" + options.temp);
        changes.push_back(L"TMP=" + options.temp);
    }
    return changes;
}

}  // namespace

bool StartInstaller(const std::wstring& program, const RunOptions& options, PROCESS_INFORMATION* process) {
    std::wstring line = L"\"" + program + L"\"";
    if (!options.arguments.empty()) line += L" " + options.arguments;
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');
    std::vector<wchar_t> environment = guidrive::EnvironmentWith(Changes(options));
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &startup, process) != 0;
}

int CloseMessageBoxes(DWORD processId, std::vector<std::string>* boxes, std::vector<HWND>* seen) {
    int shown = 0;
    for (HWND box : guidrive::WindowsOf(processId)) {
        // A message box has its text in the static control 0xFFFF; the
        // progress window and the language dialog have none.
        if (guidrive::ClassOf(box) != guidrive::kDialogClass ||
            GetDlgItem(box, guidrive::kMessageBoxTextId) == nullptr)
            continue;
        shown++;
        if (std::find(seen->begin(), seen->end(), box) == seen->end()) {
            boxes->push_back(guidrive::TextOf(box) + "|" + guidrive::ControlText(box, guidrive::kMessageBoxTextId));
            seen->push_back(box);
        }
        guidrive::PressButton(box, IDOK);  // the box ends its modal loop with IDOK
    }
    return shown;
}

RunResult RunInstaller(const std::wstring& program, const RunOptions& options) {
    RunResult result;
    PROCESS_INFORMATION process;
    if (!StartInstaller(program, options, &process)) return result;
    result.started = true;
    DWORD waited = 0;
    std::vector<HWND> seen;
    for (;;) {
        DWORD wait = WaitForSingleObject(process.hProcess, 100);
        if (wait != WAIT_TIMEOUT) break;
        waited += 100;
        if (waited >= options.timeoutMs) {
            result.timedOut = true;
            TerminateProcess(process.hProcess, 0xDEAD);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
        CloseMessageBoxes(process.dwProcessId, &result.boxes, &seen);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

std::vector<std::wstring> WorkDirectoriesIn(const std::wstring& directory) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((directory + L"\\KVSETUP*.TMP").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

}  // namespace faults

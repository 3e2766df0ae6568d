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
    return guidrive::StartProgram(program, options.arguments, Changes(options), process);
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
    std::vector<HWND> seen;
    guidrive::WatchedRun run = guidrive::WatchProgram(
        program, options.arguments, Changes(options), 100, options.timeoutMs,
        [&](DWORD processId) { CloseMessageBoxes(processId, &result.boxes, &seen); });
    result.started = run.started;
    result.timedOut = run.timedOut;
    result.exitCode = run.exitCode;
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

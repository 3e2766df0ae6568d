// How the fault tests start an installer and answer its message boxes.
#include "installer_run.h"

#include <cstring>
#include <cwchar>

namespace faults {

namespace {

std::vector<wchar_t> Environment(const RunOptions& options) {
    std::vector<wchar_t> block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* s = strings; s != nullptr && *s != L'\0'; s += wcslen(s) + 1) {
        bool replaced = !options.temp.empty() && (_wcsnicmp(s, L"TEMP=", 5) == 0 || _wcsnicmp(s, L"TMP=", 4) == 0);
        for (const std::wstring& extra : options.extraVariables) {
            size_t equals = extra.find(L'=');
            if (equals != std::wstring::npos && _wcsnicmp(s, extra.c_str(), equals + 1) == 0) replaced = true;
        }
        if (!replaced) block.insert(block.end(), s, s + wcslen(s) + 1);
    }
    if (strings != nullptr) FreeEnvironmentStringsW(strings);
    std::vector<std::wstring> added = options.extraVariables;
    if (!options.temp.empty()) {
        added.push_back(L"TEMP=" + options.temp);
        added.push_back(L"TMP=" + options.temp);
    }
    for (const std::wstring& entry : added) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    return block;
}

struct BoxSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM parameter) {
    BoxSearch* search = reinterpret_cast<BoxSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    char className[64];
    if (GetClassNameA(window, className, sizeof className) == 0 || strcmp(className, "#32770") != 0) return TRUE;
    // A message box has its text in the static control 0xFFFF; the progress
    // window and the language dialog have none.
    if (GetDlgItem(window, 0xFFFF) == nullptr) return TRUE;
    search->found.push_back(window);
    return TRUE;
}

}  // namespace

std::wstring Wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

bool StartInstaller(const std::wstring& program, const RunOptions& options, PROCESS_INFORMATION* process) {
    std::wstring line = L"\"" + program + L"\"";
    if (!options.arguments.empty()) line += L" " + options.arguments;
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');
    std::vector<wchar_t> environment = Environment(options);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &startup, process) != 0;
}

int CloseMessageBoxes(DWORD processId, std::vector<std::string>* boxes, std::vector<HWND>* seen) {
    BoxSearch search{processId, {}};
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
    for (HWND box : search.found) {
        bool known = false;
        for (HWND window : *seen) known = known || window == box;
        if (!known) {
            char caption[256] = "";
            char text[1024] = "";
            GetWindowTextA(box, caption, sizeof caption);
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            boxes->push_back(std::string(caption) + "|" + text);
            seen->push_back(box);
        }
        // The OK button, pressed: the box ends its modal loop with IDOK.
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    }
    return static_cast<int>(search.found.size());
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

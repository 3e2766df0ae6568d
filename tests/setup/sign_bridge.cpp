// A signing command for the Wine tests. Wine starts a Unix program from
// CreateProcess but hands back no process to wait on, so qstpack could not
// learn how a Unix signing script ended. This Windows program starts the
// script and waits for the exit status the script writes beside the file.
// Usage: sign_bridge.exe SCRIPT FILE; the script is run as SCRIPT FILE and
// must write its status into FILE.status (moved there when complete).
// Exits with that status; 90 when the script cannot be started, 91 when
// no status comes within two minutes.
#include <windows.h>

#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    std::wstring status = std::wstring(argv[2]) + L".status";
    DeleteFileW(status.c_str());
    std::wstring line = L"\"" + std::wstring(argv[1]) + L"\" \"" + argv[2] + L"\"";
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 90;
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    for (int i = 0; i < 2400; i++) {
        HANDLE file = CreateFileW(status.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char text[16] = {0};
            DWORD got = 0;
            ReadFile(file, text, sizeof text - 1, &got, nullptr);
            CloseHandle(file);
            DeleteFileW(status.c_str());
            return atoi(text);
        }
        Sleep(50);
    }
    return 91;
}

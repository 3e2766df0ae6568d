// A setup program for measurements: at its start it signals the named event
// "QstBenchSetupRunning" (when someone created it) and, when the variable
// QST_PAYLOAD_MARKER names a file, writes its command line and, on a second
// line, its own path in UTF-8 there; then it
// exits with code 0, or with QST_PAYLOAD_EXIT. With QST_PAYLOAD_LINGER_MS it
// waits that long first; with QST_PAYLOAD_HOLD it stays as long as the file
// that variable names exists (at most two minutes, which only ends an
// abandoned test), so that a test can catch the installer mid-run and let
// it go when it is done.
//
// The installers carry it as their setup program; the data appended behind
// its image (see start_bench makepayload) only gives it a realistic size.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    HANDLE running = OpenEventA(EVENT_MODIFY_STATE, FALSE, "QstBenchSetupRunning");
    if (running != nullptr) {
        SetEvent(running);
        CloseHandle(running);
    }
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("QST_PAYLOAD_MARKER", value, sizeof value);
    if (length > 0 && length < sizeof value) {
        FILE* marker = fopen(value, "wb");
        if (marker != nullptr) {
            const char* line = GetCommandLineA();
            wchar_t self[MAX_PATH] = L"";
            GetModuleFileNameW(nullptr, self, MAX_PATH);
            char selfUtf8[4 * MAX_PATH] = "";
            WideCharToMultiByte(CP_UTF8, 0, self, -1, selfUtf8, sizeof selfUtf8, nullptr, nullptr);
            fprintf(marker, "%s\n%s", line ? line : "", selfUtf8);
            fclose(marker);
        }
    }
    length = GetEnvironmentVariableA("QST_PAYLOAD_LINGER_MS", value, sizeof value);
    if (length > 0 && length < sizeof value) Sleep(static_cast<DWORD>(strtoul(value, nullptr, 10)));
    length = GetEnvironmentVariableA("QST_PAYLOAD_HOLD", value, sizeof value);
    if (length > 0 && length < sizeof value) {
        for (DWORD start = GetTickCount();
             GetFileAttributesA(value) != INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 120000;)
            Sleep(20);
    }
    length = GetEnvironmentVariableA("QST_PAYLOAD_EXIT", value, sizeof value);
    if (length > 0 && length < sizeof value) return atoi(value);
    return 0;
}

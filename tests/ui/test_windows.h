// Small helpers of the test, showcase and benchmark programs: where the
// program and the built libraries lie, a fresh folder to work in, and the
// dialog that this thread shows.
#ifndef TESTS_UI_TEST_WINDOWS_H
#define TESTS_UI_TEST_WINDOWS_H

#include <windows.h>

#include <cstring>
#include <string>

// The folder of the running program, where the built libraries lie.
inline std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\'));
}

// Creates <temporary folder>\<stem><process id> and returns its path.
inline std::string MakeScratchFolder(const char* stem) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + stem + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

inline BOOL CALLBACK FindDialogWindow(HWND window, LPARAM result) {
    char name[16];
    if (IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) &&
        strcmp(name, "#32770") == 0) {
        *reinterpret_cast<HWND*>(result) = window;
        return FALSE;
    }
    return TRUE;
}

// The first visible dialog of the calling thread, or null.
inline HWND FindThreadDialog() {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialogWindow, reinterpret_cast<LPARAM>(&dialog));
    return dialog;
}

#endif

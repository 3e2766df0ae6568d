// Finds the visible dialog that this thread shows, as a person would see it.
#ifndef TESTS_UI_FIND_DIALOG_H
#define TESTS_UI_FIND_DIALOG_H

#include <windows.h>

#include <cstring>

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

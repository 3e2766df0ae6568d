// Placement shared by the progress window and the language dialog.
// Win32 only.
#ifndef UI_WINDOW_PLACEMENT_H
#define UI_WINDOW_PLACEMENT_H

#include <windows.h>

// Moves `window` to the middle of the primary screen without changing its
// size or Z order: x = screen width / 2 - window width / 2, each half
// truncated toward zero; y likewise.
inline void CenterWindowOnScreen(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    int x = GetSystemMetrics(SM_CXSCREEN) / 2 - (rect.right - rect.left) / 2;
    int y = GetSystemMetrics(SM_CYSCREEN) / 2 - (rect.bottom - rect.top) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

#endif

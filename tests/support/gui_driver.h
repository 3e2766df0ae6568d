// Drives another process's windows as a person would: waits for a window by
// class and caption, reads texts and list entries, selects, presses buttons.
// Used by the end-to-end tests and by the guidrive program. Win32 only.
//
// Everything goes through messages the system carries across processes
// (WM_GETTEXT, LB_GETTEXT, LB_SETCURSEL, WM_COMMAND); presses are posted, so
// a modal loop on the other side never blocks the driver.
#ifndef TESTS_SUPPORT_GUI_DRIVER_H
#define TESTS_SUPPORT_GUI_DRIVER_H

#include <windows.h>

#include <string>
#include <vector>

namespace guidrive {

// Class of dialogs and message boxes; the text of a message box is its
// static control 0xFFFF.
constexpr const char* kDialogClass = "#32770";
constexpr int kMessageBoxTextId = 0xFFFF;

// A visible top-level window of `processId` (0: any process) whose class and
// caption equal the given ones (null: any) and that has a child control
// `controlId` (0: any), polled until `timeoutMs` has passed. Null when none
// appeared.
HWND WaitForWindow(DWORD processId, const char* className, const char* caption, DWORD timeoutMs,
                   int controlId = 0);

// The same, without waiting.
HWND FindWindowOf(DWORD processId, const char* className, const char* caption, int controlId = 0);

// Every visible top-level window of `processId`.
std::vector<HWND> WindowsOf(DWORD processId);

std::string ClassOf(HWND window);
std::string TextOf(HWND window);
std::string ControlText(HWND dialog, int id);

// The entries of a list box in display order, and the selected index (-1).
std::vector<std::string> ListEntries(HWND list);
int SelectedIndex(HWND list);

// Selects the entry whose text equals `text`; false when there is none.
bool SelectEntry(HWND list, const std::string& text);

// Posts a click of button `id` to `dialog` (WM_COMMAND, BN_CLICKED).
bool PressButton(HWND dialog, int id);

// Replaces the text of control `id` (an edit box), as typing would.
bool TypeText(HWND dialog, int id, const std::string& text);

// Posts a double click notification of list `id` (LBN_DBLCLK).
bool DoubleClickList(HWND dialog, int id);

// The position of a gauge control of another process, read from its
// GaugeData record; -1 when it cannot be read.
int GaugePosition(HWND gauge);

// Waits until `window` is gone or hidden; false on time-out.
bool WaitUntilGone(HWND window, DWORD timeoutMs);

}  // namespace guidrive

#endif

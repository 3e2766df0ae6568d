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

#include <functional>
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

// Starts `program` (quoted on its command line, followed by one blank and
// `arguments` when there are any) with each "NAME=value" of `changes` in
// place of this process's variable of that name. The caller owns the
// handles.
bool StartProgram(const std::wstring& program, const std::wstring& arguments,
                  const std::vector<std::wstring>& changes, PROCESS_INFORMATION* process);

struct WatchedRun {
    bool started = false;
    bool timedOut = false;  // terminated with exit code kTimedOutExit
    DWORD exitCode = 0;
};
constexpr DWORD kTimedOutExit = 0xDEAD;

// Starts `program` as StartProgram does and waits for its end, calling
// `watch` with its process id every `sliceMs` while it runs: where a test
// reads and answers the program's windows. A program still running after
// `timeoutMs` is terminated.
WatchedRun WatchProgram(const std::wstring& program, const std::wstring& arguments,
                        const std::vector<std::wstring>& changes, DWORD sliceMs, DWORD timeoutMs,
                        const std::function<void(DWORD processId)>& watch);

}  // namespace guidrive

#endif

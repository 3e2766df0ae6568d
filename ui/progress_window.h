// The progress window: the bootstrap's modeless main window (template 1, or
// 4 in the wizard look) naming the product and showing a gauge while the
// setup program is extracted; the archive callback that drives the gauge;
// and the message pump that keeps the window alive while the bootstrap
// waits for the setup program. Win32 only.
#ifndef UI_PROGRESS_WINDOW_H
#define UI_PROGRESS_WINDOW_H

#include <windows.h>

#include <cstdint>

#include "archive/archive.h"
#include "driver/gauge_progress.h"

// Controls of the progress templates.
constexpr int kProgressTextControl = 101;
constexpr int kProgressGaugeControl = 102;

// Dialog procedure given to CreateDialogRes.
//  - the registered message bootstrapState->bootstrapMessage: wParam 1
//    hides the window; handled (TRUE) whatever wParam is;
//  - WM_ENDSESSION with wParam non-zero: sessionEndHook when one is set,
//    then RemoveWorkDirectory, which destroys this window; TRUE. With
//    wParam 0: nothing, FALSE;
//  - WM_INITDIALOG: fills control 101 from its template text and the
//    ProductName of section [Setup], sets the gauge range 0..100, centres
//    the window on the screen; TRUE.
INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Set while another thread writes into the work directory: it stops that
// thread and waits for it, so that the session's end removes nothing still
// being written and frees nothing still in use. Null otherwise.
extern void (*sessionEndHook)();

// Shows the progress window (SW_SHOW) and paints all of it at once: no
// message loop runs while the setup program is extracted, and only the
// gauge is repainted then, so the text and the icon would otherwise stay
// unpainted until the extraction ends. Nothing for a null window.
void ShowProgressWindow(HWND window);

// The ArchiveCallback of the second opening of the package. For
// ARCHIVE_PROGRESS it works out the position
//   (done * 100 / total) / filesTotal + filesDone * 100 / filesTotal
// (100 when total is 0; GaugeProgress) and returns 1. Every other code
// returns 0 and changes nothing. A position that differs from the one the
// gauge of bootstrapState->progressWindow shows is sent to it and painted at
// once when it is the first, when the report is an entry's last, or when
// kGaugeFrameMs have passed since the last repaint; otherwise it is passed
// over, and a later report brings the gauge up to date. The path of a run
// whose extraction thread could not start (HandOverProgress otherwise).
int32_t ExtractProgress(int32_t code, void* data, uint32_t value);

// The gauge's side of a progress report, the same on both paths: the
// position for `record` and bootstrapState->filesDone and filesTotal
// (progress->Position), and whether it is due to be shown now
// (progress->Due against GaugeClock). Any thread, each with its own `progress`.
bool GaugeReportDue(GaugeProgress* progress, const ProgressRecord* record, uint32_t* position);

// Moves the gauge of the progress window `window` to `position` and paints
// it at once. Nothing for a null window. The window's thread only.
void MoveGauge(HWND window, uint32_t position);

// The milliseconds the gauge's frame rule reads: GetTickCount, unless
// SetGaugeClock gave another clock (tests; nullptr restores GetTickCount).
// Set it only while no extraction runs.
DWORD GaugeClock();
void SetGaugeClock(DWORD(WINAPI* clock)());

// Dispatches every queued message of this thread without waiting. A WM_QUIT
// is posted again with its exit code and ends the pumping.
void PumpMessages();

// Waits until `process` has ended, pumping messages every kWaitSliceMs so
// that the progress window stays responsive however long it runs; returns
// the last wait's result (WAIT_OBJECT_0 once the process has ended).
constexpr DWORD kWaitSliceMs = 250;
DWORD WaitPumpingMessages(HANDLE process);

// Writes `format` to `out` (size bytes, always terminated, cut when too
// long) with its first "%s" replaced by `argument` and "%%" by "%"; every
// other character, other conversions included, is copied as it stands.
// Returns false when the result was cut.
bool FormatProductText(const char* format, const char* argument, char* out, size_t size);
// The same in UTF-16 (size in characters): the progress text as shown.
bool FormatProductText(const wchar_t* format, const wchar_t* argument, wchar_t* out, size_t size);

#endif

// The progress window: dialog procedure, extraction callback, message pump.
#include "ui/progress_window.h"

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "driver/bootstrap_state.h"
#include "driver/gauge_progress.h"
#include "driver/language.h"
#include "driver/work_directory.h"
#include "ui/gauge.h"
#include "ui/window_placement.h"

namespace {

// What ExtractProgress last did: the window whose gauge it moved, and where
// the gauge stands. Reset when a window is initialised.
HWND shownWindow = nullptr;
GaugeProgress gaugeProgress;

DWORD WINAPI SystemClock() { return GetTickCount(); }
DWORD(WINAPI* gaugeClock)() = SystemClock;

void InitializeProgressWindow(HWND window) {
    char* templateText = bootstrapState->messageText;
    templateText[0] = '\0';
    GetDlgItemTextA(window, kProgressTextControl, templateText, 256);

    char productName[512];
    ReadProductName(productName, sizeof productName);
    char product[sizeof productName + 1] = "";
    if (productName[0] != '\0') snprintf(product, sizeof product, "%s ", productName);

    FormatProductText(templateText, product, bootstrapState->messageFormat, kMessageSize);
    SetDlgItemTextA(window, kProgressTextControl, bootstrapState->messageFormat);

    SendDlgItemMessageA(window, kProgressGaugeControl, GAUGE_SETRANGE, 0, MAKELPARAM(0, 100));
    shownWindow = nullptr;

    CenterWindowOnScreen(window);
}

}  // namespace

bool FormatProductText(const char* format, const char* argument, char* out, size_t size) {
    if (size == 0) return false;
    size_t length = 0;
    bool used = false;
    auto append = [&](const char* text, size_t count) {
        size_t room = size - 1 - length;
        size_t take = count < room ? count : room;
        memcpy(out + length, text, take);
        length += take;
        return take == count;
    };
    bool whole = true;
    for (const char* p = format; *p != '\0' && whole; ++p) {
        if (p[0] == '%' && p[1] == 's' && !used) {
            whole = append(argument, strlen(argument));
            used = true;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            whole = append("%", 1);
            ++p;
        } else {
            whole = append(p, 1);
        }
    }
    out[length] = '\0';
    return whole;
}

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (bootstrapState == nullptr) return FALSE;
    if (message == bootstrapState->bootstrapMessage && message != 0) {
        if (wParam == 1) ShowWindow(window, SW_HIDE);
        return TRUE;
    }
    switch (message) {
    case WM_ENDSESSION:
        if (wParam == 0) return FALSE;
        if (sessionEndHook != nullptr) sessionEndHook();
        RemoveWorkDirectory(bootstrapState->workDirectoryPath);
        return TRUE;
    case WM_INITDIALOG:
        InitializeProgressWindow(window);
        return TRUE;
    }
    return FALSE;
}

void (*sessionEndHook)() = nullptr;

DWORD GaugeClock() { return gaugeClock(); }

void SetGaugeClock(DWORD(WINAPI* clock)()) { gaugeClock = clock != nullptr ? clock : SystemClock; }

bool GaugeReportDue(GaugeProgress* progress, const ProgressRecord* record, uint32_t* position) {
    *position = progress->Position(record->done, record->total, bootstrapState->filesDone, bootstrapState->filesTotal);
    // A position that waits for its frame is carried, or passed, by the
    // first report after the frame.
    return progress->Due(*position, record->done >= record->total, [] { return GaugeClock(); });
}

void MoveGauge(HWND window, uint32_t position) {
    if (window == nullptr) return;
    HWND gauge = GetDlgItem(window, kProgressGaugeControl);
    SendMessageA(gauge, GAUGE_SETPOS, position, 0);
    UpdateWindow(gauge);
}

void ShowProgressWindow(HWND window) {
    if (window == nullptr) return;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
}

int32_t ExtractProgress(int32_t code, void* data, uint32_t) {
    if (code != ARCHIVE_PROGRESS || data == nullptr) return 0;
    const ProgressRecord* record = static_cast<const ProgressRecord*>(data);
    HWND window = bootstrapState->progressWindow;
    if (window == nullptr || window != shownWindow) gaugeProgress.Restart();
    uint32_t position = 0;
    if (!GaugeReportDue(&gaugeProgress, record, &position)) return 1;
    MoveGauge(window, position);
    shownWindow = window;
    return 1;
}

DWORD WaitPumpingMessages(HANDLE process) {
    DWORD waited;
    while ((waited = WaitForSingleObject(process, kWaitSliceMs)) == WAIT_TIMEOUT) PumpMessages();
    return waited;
}

void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

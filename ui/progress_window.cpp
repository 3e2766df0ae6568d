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

// The text is read, formatted and written back in UTF-16: the dialog's
// template holds the language's script, which an ANSI round trip would turn
// into "?" outside the system's code page. The product's name is ANSI text
// (recoded into the system's code page, or left out).
void InitializeProgressWindow(HWND window) {
    wchar_t templateText[256] = L"";
    GetDlgItemTextW(window, kProgressTextControl, templateText, 256);

    char productName[512];
    ReadProductName(productName, sizeof productName);
    wchar_t product[sizeof productName + 1] = L"";
    int length = productName[0] != '\0' ? MultiByteToWideChar(CP_ACP, 0, productName, -1, product, 512) : 0;
    if (length > 0) lstrcatW(product, L" ");

    wchar_t shown[kMessageSize];
    FormatProductText(templateText, product, shown, kMessageSize);
    SetDlgItemTextW(window, kProgressTextControl, shown);

    SendDlgItemMessageA(window, kProgressGaugeControl, GAUGE_SETRANGE, 0, MAKELPARAM(0, 100));
    shownWindow = nullptr;

    CenterWindowOnScreen(window);
}

// FormatProductText for either kind of character.
template <typename Char>
bool FormatWith(const Char* format, const Char* argument, Char* out, size_t size) {
    if (size == 0) return false;
    size_t length = 0;
    bool used = false;
    auto append = [&](const Char* text, size_t count) {
        size_t room = size - 1 - length;
        size_t take = count < room ? count : room;
        memcpy(out + length, text, take * sizeof(Char));
        length += take;
        return take == count;
    };
    static const Char kPercent[] = {'%', 0};
    bool whole = true;
    for (const Char* p = format; *p != 0 && whole; ++p) {
        if (p[0] == '%' && p[1] == 's' && !used) {
            size_t count = 0;
            while (argument[count] != 0) ++count;
            whole = append(argument, count);
            used = true;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            whole = append(kPercent, 1);
            ++p;
        } else {
            whole = append(p, 1);
        }
    }
    out[length] = 0;
    return whole;
}

}  // namespace

bool FormatProductText(const char* format, const char* argument, char* out, size_t size) {
    return FormatWith(format, argument, out, size);
}

bool FormatProductText(const wchar_t* format, const wchar_t* argument, wchar_t* out, size_t size) {
    return FormatWith(format, argument, out, size);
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

// The progress window: dialog procedure, extraction callback, message pump.
#include "ui/progress_window.h"

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "driver/bootstrap_state.h"
#include "driver/language.h"
#include "driver/work_directory.h"
#include "ui/gauge.h"
#include "ui/window_placement.h"

namespace {

// What ExtractProgress last did: the window and gauge it moved, the
// position the gauge shows, and when it moved it. Reset when a window is
// initialised.
HWND shownWindow = nullptr;
HWND shownGauge = nullptr;
uint32_t shownPosition = 0;
DWORD lastRepaint = 0;

DWORD WINAPI SystemClock() { return GetTickCount(); }

// The range of `done` that keeps the last position worked out. Reports come
// every few kilobytes, tens of thousands for a large entry, while the gauge
// has 101 positions: with it most reports cost a few comparisons instead of
// two 64-bit divisions.
struct PositionRange {
    bool valid;
    uint32_t total, filesDone, filesTotal;
    uint64_t from, to;  // done in [from, to)
    uint32_t position;
} positionRange;

uint32_t GaugePosition(const ProgressRecord* record) {
    uint32_t files = bootstrapState->filesTotal;
    uint32_t filesDone = bootstrapState->filesDone;
    if (record->total == 0 || files == 0) return 100;
    PositionRange& range = positionRange;
    if (range.valid && range.total == record->total && range.filesDone == filesDone && range.filesTotal == files &&
        record->done >= range.from && record->done < range.to)
        return range.position;
    // 64-bit product: done * 100 overflows 32 bits beyond 42,949,672 bytes.
    uint64_t total = record->total;
    uint64_t percent = static_cast<uint64_t>(record->done) * 100 / total;
    uint32_t position = static_cast<uint32_t>(percent / files) + filesDone * 100 / files;
    // Every done in [ceil(percent * total / 100), ceil((percent + 1) * total / 100))
    // gives this percent, and so this position.
    range = {true, record->total, filesDone, files, (percent * total + 99) / 100, ((percent + 1) * total + 99) / 100,
             position};
    return position;
}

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
    shownGauge = nullptr;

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
        RemoveWorkDirectory(bootstrapState->workDirectoryPath);
        return TRUE;
    case WM_INITDIALOG:
        InitializeProgressWindow(window);
        return TRUE;
    }
    return FALSE;
}

DWORD(WINAPI* progressClock)() = SystemClock;

void ShowProgressWindow(HWND window) {
    if (window == nullptr) return;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
}

int32_t ExtractProgress(int32_t code, void* data, uint32_t) {
    if (code != ARCHIVE_PROGRESS || data == nullptr) return 0;
    const ProgressRecord* record = static_cast<const ProgressRecord*>(data);
    uint32_t position = GaugePosition(record);
    HWND window = bootstrapState->progressWindow;
    bool known = window != nullptr && window == shownWindow;
    if (known && position == shownPosition) return 1;
    // The gauge moves at most once a frame (kGaugeFrameMs), and always for
    // the first position and an entry's last report: a bar that moves twenty
    // times a second looks as smooth as one that moves at every report, and
    // each move costs most of a millisecond. A position that waits is
    // carried, or passed, by the first report after the frame.
    DWORD now = progressClock();
    if (known && now - lastRepaint < kGaugeFrameMs && record->done < record->total) return 1;
    HWND gauge = known ? shownGauge : GetDlgItem(window, kProgressGaugeControl);
    SendMessageA(gauge, GAUGE_SETPOS, position, 0);
    UpdateWindow(gauge);
    shownWindow = gauge != nullptr ? window : nullptr;
    shownGauge = gauge;
    shownPosition = position;
    lastRepaint = now;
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

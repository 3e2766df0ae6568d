// The extraction thread, the hand-over of its progress and the wait for it.
//
// The hand-over is one value and one event: the work stores the gauge's
// position and signals; the window's thread, waiting for the thread, the
// event or a message, moves the gauge to the value it finds. Positions that
// come faster than the window's thread takes them are passed over for the
// latest, which is what the gauge would show by then anyway. Nothing is
// posted to the window: it may not exist yet when the work starts, or be
// gone after a session's end.
#include "bootstrap/setup_extraction.h"

#include "archive/archive.h"
#include "driver/bootstrap_state.h"
#include "driver/gauge_progress.h"
#include "ui/gauge.h"
#include "ui/progress_window.h"

namespace {

struct SetupExtraction {
    void (*work)(void* context) = nullptr;
    void* context = nullptr;
    bool onWindowThread = false;  // no thread could be made
    HANDLE thread = nullptr;
    HANDLE handedOver = nullptr;  // auto-reset: a position was handed over
    volatile LONG position = 0;   // the last position handed over
    volatile LONG stop = 0;       // a session's end asked the work to stop
    bool stopped = false;
    GaugeProgress progress;       // the work's thread alone uses it
    uint32_t shownPosition = 0;   // the window's thread alone uses it
} extraction;

DWORD WINAPI RunWork(void*) {
    SetEvent(extraction.handedOver);  // running: StartSetupExtraction waits for it
    extraction.work(extraction.context);
    return 0;
}

// sessionEndHook while the work runs: ask it to stop at its next progress
// report and wait for its end. The work never waits for the window's
// thread, so this wait ends.
void StopWork() {
    InterlockedExchange(&extraction.stop, 1);
    WaitForSingleObject(extraction.thread, INFINITE);
    extraction.stopped = true;
}

// Moves the gauge to the last position handed over, painting it at once.
void ShowHandedOver() {
    uint32_t position = static_cast<uint32_t>(InterlockedCompareExchange(&extraction.position, 0, 0));
    HWND window = bootstrapState->progressWindow;
    if (window == nullptr || position == extraction.shownPosition) return;
    MoveGauge(window, position);
    extraction.shownPosition = position;
}

void CloseHandles() {
    if (extraction.thread) CloseHandle(extraction.thread);
    if (extraction.handedOver) CloseHandle(extraction.handedOver);
    extraction.thread = nullptr;
    extraction.handedOver = nullptr;
}

}  // namespace

void StartSetupExtraction(void (*work)(void* context), void* context) {
    extraction.work = work;
    extraction.context = context;
    extraction.onWindowThread = false;
    extraction.position = 0;
    extraction.stop = 0;
    extraction.stopped = false;
    extraction.shownPosition = 0;
    // The gauge starts at 0: only a move from there is handed over, the
    // first one after a frame, as later ones.
    extraction.progress = GaugeProgress();
    extraction.progress.Due(0, true, [] { return GaugeClock(); });

    extraction.handedOver = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (extraction.handedOver) extraction.thread = CreateThread(nullptr, 0, RunWork, nullptr, 0, nullptr);
    if (extraction.thread == nullptr) {
        CloseHandles();
        extraction.onWindowThread = true;
        return;
    }
    // Until the thread runs (at most 100 ms): its start attaches it to every
    // loaded library under the loader's lock, which the first window then
    // holds for a while to load the window system's libraries; started
    // after those, the work began only once the window was up. A signal
    // that comes later only repaints the gauge where it stands.
    WaitForSingleObject(extraction.handedOver, 100);
    sessionEndHook = StopWork;
}

int32_t HandOverProgress(int32_t code, void* data, uint32_t value) {
    if (extraction.onWindowThread) return ExtractProgress(code, data, value);
    if (code != ARCHIVE_PROGRESS || data == nullptr) return 0;
    if (extraction.stop) return ARCHIVE_CANCEL;
    uint32_t position = 0;
    if (GaugeReportDue(&extraction.progress, static_cast<const ProgressRecord*>(data), &position)) {
        InterlockedExchange(&extraction.position, static_cast<LONG>(position));
        SetEvent(extraction.handedOver);
    }
    return 1;
}

bool FinishSetupExtraction() {
    if (extraction.onWindowThread) {
        extraction.work(extraction.context);
        extraction.onWindowThread = false;
        return true;
    }
    bool quit = false;
    WPARAM quitCode = 0;
    HANDLE handles[2] = {extraction.thread, extraction.handedOver};
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0 + 1) {
            ShowHandedOver();
            continue;
        }
        if (woken != WAIT_OBJECT_0 + 2) break;  // the work has ended, or the wait failed
        // Sent messages, WM_ENDSESSION among them, are dispatched inside
        // PeekMessageA; posted ones here.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    WaitForSingleObject(extraction.thread, INFINITE);
    sessionEndHook = nullptr;
    ShowHandedOver();
    CloseHandles();
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return !extraction.stopped;
}

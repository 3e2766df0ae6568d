// The setup program's extraction thread and its hand-over to the progress
// window, with works of the test's own that report as an extraction does.
#include "bootstrap/setup_extraction.h"

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "driver/bootstrap_state.h"
#include "ui/gauge.h"
#include "ui/progress_window.h"
#include "ui/resource_module.h"
#include "ui_test_support.h"

namespace {

using SetupExtractionTest = ProgressWindowTest;

// What a work saw and did, for the test to read after it.
struct WorkRecord {
    DWORD thread = 0;
    bool messageSeen = false;  // the window was hidden by a message dispatched meanwhile
    int lastFile = 1;          // reports for files 0..lastFile (the others fail at once)
    volatile LONG ended = 0;
    int32_t cancelledAt = -1;  // the report answered ARCHIVE_CANCEL
} work;

// Reports as the extraction of two files does, after waiting (at most 5 s)
// for the window's thread to dispatch the message that hides the window.
void ReportTwoFiles(void*) {
    work.thread = GetCurrentThreadId();
    for (int i = 0; i < 500 && !work.messageSeen; i++) {
        HWND window = bootstrapState->progressWindow;
        work.messageSeen = window != nullptr && IsWindow(window) && !IsWindowVisible(window);
        if (!work.messageSeen) Sleep(10);
    }
    bootstrapState->filesTotal = 2;
    for (int file = 0; file < 2; file++) {
        bootstrapState->filesDone = file;
        for (uint32_t done = 0; file <= work.lastFile && done <= 1000000; done += 4096) {
            ProgressRecord record{1000000, done, 0};
            HandOverProgress(ARCHIVE_PROGRESS, &record, 0);
        }
        ProgressRecord last{1000000, 1000000, 1};
        if (file <= work.lastFile) HandOverProgress(ARCHIVE_PROGRESS, &last, 0);
    }
    bootstrapState->filesDone = 2;
    InterlockedExchange(&work.ended, 1);
}

// Reports without end, until it is told to stop (or 10 s have passed).
void ReportUntilStopped(void*) {
    bootstrapState->filesTotal = 2;
    DWORD start = GetTickCount();
    for (uint32_t done = 0; GetTickCount() - start < 10000; done = (done + 4096) % 1000000) {
        ProgressRecord record{1000000, done, 0};
        if (HandOverProgress(ARCHIVE_PROGRESS, &record, 0) == ARCHIVE_CANCEL) {
            work.cancelledAt = static_cast<int32_t>(done);
            break;
        }
    }
    Sleep(100);  // a slow end: the session's end must still wait for it
    InterlockedExchange(&work.ended, 1);
}

// The work runs on a thread of its own while this one shows the window and
// dispatches its messages; the gauge ends where the work's reports end (100,
// or 50 when the second file fails before its first report); a quit request
// met meanwhile stays pending; the callback declines other codes.
TEST_F(SetupExtractionTest, WorkRunsBesideTheWindowAndTheGaugeFollows) {
    for (int lastFile : {1, 0}) {
        SCOPED_TRACE(lastFile);
        work = WorkRecord();
        work.lastFile = lastFile;
        StartSetupExtraction(ReportTwoFiles, nullptr);
        EXPECT_NE(sessionEndHook, nullptr);
        HWND window = Create(4);  // after the start, as in a run
        PostMessageA(window, bootstrapState->bootstrapMessage, 1, 0);
        PostQuitMessage(3);
        EXPECT_TRUE(FinishSetupExtraction());
        EXPECT_EQ(work.ended, 1);
        EXPECT_NE(work.thread, GetCurrentThreadId());
        EXPECT_TRUE(work.messageSeen);
        EXPECT_EQ(Gauge()->pos, lastFile == 1 ? 100u : 50u);
        RECT update;
        EXPECT_FALSE(GetUpdateRect(GetDlgItem(window, kProgressGaugeControl), &update, FALSE));
        EXPECT_EQ(sessionEndHook, nullptr);
        MSG quit;
        ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(quit.wParam, 3u);
        DestroyWindow(window);
    }
    VolumeRequest request{};
    EXPECT_EQ(HandOverProgress(ARCHIVE_NEXT_VOLUME, &request, 0), 0);
}

// A session's end while the work runs stops the work and waits for its end
// before the work directory is removed; the run then learns that it was
// stopped.
TEST_F(SetupExtractionTest, SessionEndStopsTheWorkBeforeTheRemoval) {
    work = WorkRecord();
    StartSetupExtraction(ReportUntilStopped, nullptr);
    HWND window = Create(4);  // after the start, as in a run
    SendMessageA(window, WM_ENDSESSION, 1, 0);
    EXPECT_EQ(work.ended, 1) << "the work still ran when the work directory was removed";
    EXPECT_GE(work.cancelledAt, 0);
    EXPECT_EQ(removeWorkDirectoryCalls, 1);
    EXPECT_FALSE(FinishSetupExtraction());
    EXPECT_EQ(sessionEndHook, nullptr);
}

}  // namespace

#include "ui/progress_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "driver/bootstrap_state.h"
#include "ui/gauge.h"
#include "ui/resource_module.h"
#include "ui_test_support.h"

namespace {

const char kPreparing[] =
    "Setup is preparing Setup Wizard which will guide you through the rest of the application setup "
    "process.  Please wait.";

// Both templates: the product name and a blank in front of the text when
// the language file names one, the text alone when it does not; the window
// centred on the screen; the gauge at 0..100.
TEST_F(ProgressWindowTest, ShowsTheProductCentredWithAnEmptyGauge) {
    struct Case {
        int templateId;
        const char* languageFile;
        std::string text;
    };
    const Case kCases[] = {
        {1, "[Setup]\r\nProductName=Example\r\n", std::string("Example ") + kPreparing},
        {4, "[Setup]\r\nProductName=Example\r\n", std::string("Example ") + kPreparing},
        {1, "[Setup]\r\nWizard97=0\r\n", kPreparing},
        {4, "", kPreparing},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.templateId);
        folder.Write("SETUP.LNG", c.languageFile);
        HWND window = Create(c.templateId);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Text(window), c.text);

        RECT rect;
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, GetSystemMetrics(SM_CXSCREEN) / 2 - (rect.right - rect.left) / 2);
        EXPECT_EQ(rect.top, GetSystemMetrics(SM_CYSCREEN) / 2 - (rect.bottom - rect.top) / 2);

        ASSERT_NE(Gauge(), nullptr);
        EXPECT_EQ(Gauge()->max, 100u);
        EXPECT_EQ(Gauge()->pos, 0u);
        DestroyWindow(window);
    }
}

BOOL CALLBACK CollectChild(HWND child, LPARAM windows) {
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(child);
    return TRUE;
}

// Shown, the window is painted whole, text and icon included, before any
// message loop runs: the extraction that follows repaints only the gauge.
TEST_F(ProgressWindowTest, ShownWindowIsPaintedWhole) {
    for (int templateId : {1, 4}) {
        SCOPED_TRACE(templateId);
        HWND window = CreateDialogRes(nullptr, MAKEINTRESOURCEA(templateId), nullptr, ProgressDialogProc, 0);
        ASSERT_NE(window, nullptr);
        bootstrapState->progressWindow = window;
        ShowProgressWindow(window);
        EXPECT_TRUE(IsWindowVisible(window));
        std::vector<HWND> windows{window};
        EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&windows));
        EXPECT_GE(windows.size(), 4u);  // icon, text, gauge
        for (HWND each : windows) {
            RECT update;
            char name[64] = "";
            GetClassNameA(each, name, sizeof name);
            EXPECT_FALSE(GetUpdateRect(each, &update, FALSE)) << "waits to be painted: " << name;
        }
        DestroyWindow(window);
    }
    ShowProgressWindow(nullptr);  // no window: nothing
}

// The registered message hides the window with wParam 1 only; both are handled.
TEST_F(ProgressWindowTest, RegisteredMessageHidesOnlyWithOne) {
    HWND window = Create(1);
    UINT message = bootstrapState->bootstrapMessage;
    EXPECT_EQ(ProgressDialogProc(window, message, 2, 0), TRUE);
    EXPECT_TRUE(IsWindowVisible(window));
    PostMessageA(window, message, 1, 0);
    PumpMessages();
    EXPECT_FALSE(IsWindowVisible(window));
}

// The session end removes the work directory only when the session really ends.
TEST_F(ProgressWindowTest, SessionEndRemovesTheWorkDirectory) {
    HWND window = Create(1);
    EXPECT_EQ(ProgressDialogProc(window, WM_ENDSESSION, 0, 0), FALSE);
    EXPECT_EQ(removeWorkDirectoryCalls, 0);
    EXPECT_EQ(ProgressDialogProc(window, WM_ENDSESSION, 1, 0), TRUE);
    EXPECT_EQ(removeWorkDirectoryCalls, 1);
    EXPECT_EQ(removedWorkDirectory, folder.path());
}

DWORD fakeNow = 0;
DWORD WINAPI FakeClock() { return fakeNow; }

// Swaps in the fake clock for one test.
struct FakeClockScope {
    FakeClockScope() { SetGaugeClock(FakeClock); }
    ~FakeClockScope() { SetGaugeClock(nullptr); }
};

// Gauge positions from progress reports, spread over two files. A new
// position is shown, and painted, at once when it is the first, when it ends
// an entry, or when a frame has passed since the last repaint; otherwise it
// is passed over until a later report.
TEST_F(ProgressWindowTest, ExtractProgressMovesTheGauge) {
    Create(4);
    bootstrapState->filesTotal = 2;
    FakeClockScope clock;
    struct Case {
        uint32_t filesDone, total, done;
        DWORD now;
        uint32_t shown;
    };
    const DWORD frame = kGaugeFrameMs;
    const Case kCases[] = {
        {0, 400000, 150000, 1000, 18},
        {0, 400000, 160000, 1000 + frame - 1, 18},  // 20 within the frame: passed over
        {0, 400000, 170000, 1000 + frame, 21},
        {0, 400000, 180000, 1001 + frame, 21},
        {0, 400000, 400000, 1002 + frame, 50},  // an entry's last report
        {1, 400000, 0, 1003 + frame, 50},
        {1, 400000, 200000, 2000, 75},
        {1, 400000, 240000, 2001, 75},
        {1, 400000, 240000 + 1, 2000 + frame, 80},  // a later report with the same position
        {1, 400000, 400000, 2001 + frame, 100},
        {0, 0, 0, 2002 + frame, 100},
        {0, 64u << 20, 32u << 20, 3000, 25},  // beyond 42,949,672 bytes: no wrap
        {1, 64u << 20, 63u << 20, 3000 + frame, 99},
    };
    HWND gauge = GetDlgItem(bootstrapState->progressWindow, kProgressGaugeControl);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.now);
        bootstrapState->filesDone = c.filesDone;
        fakeNow = c.now;
        ProgressRecord record{c.total, c.done, 0};
        EXPECT_EQ(ExtractProgress(ARCHIVE_PROGRESS, &record, 0), 1);
        EXPECT_EQ(Gauge()->pos, c.shown);
        RECT update;
        EXPECT_FALSE(GetUpdateRect(gauge, &update, FALSE));  // painted with the move
    }
    ProgressRecord record{10, 10, 1};
    VolumeRequest request{};
    EXPECT_EQ(ExtractProgress(ARCHIVE_NEXT_VOLUME, &request, 0), 0);
    EXPECT_EQ(ExtractProgress(7, &record, 0), 0);
    EXPECT_EQ(Gauge()->pos, 99u);
}

// Every report gives the position of the formula, on both sides of each
// step of the percentage, in both files; reports come a frame apart here.
TEST_F(ProgressWindowTest, ExtractProgressPositionsFollowTheFormula) {
    Create(4);
    bootstrapState->filesTotal = 2;
    FakeClockScope clock;
    const uint64_t total = 999983;  // prime: no step falls on a round number
    for (uint32_t filesDone = 0; filesDone < 2; filesDone++) {
        bootstrapState->filesDone = filesDone;
        for (uint64_t percent = 0; percent <= 100; percent++) {
            uint64_t step = (percent * total + 99) / 100;  // the first done of this percentage
            for (uint64_t done : {step - 1, step, step + 1}) {
                if (done > total) continue;
                fakeNow += kGaugeFrameMs;
                ProgressRecord record{static_cast<uint32_t>(total), static_cast<uint32_t>(done), 0};
                ExtractProgress(ARCHIVE_PROGRESS, &record, 0);
                uint32_t expected = static_cast<uint32_t>(done * 100 / total) / 2 + filesDone * 50;
                ASSERT_EQ(Gauge()->pos, expected) << "done " << done << " of file " << filesDone;
            }
        }
    }
}

// The pump dispatches what is queued and keeps a quit request pending.
TEST(PumpMessages, DispatchesAndKeepsTheQuitRequest) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    PumpMessages();
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    PostMessageA(window, WM_CLOSE, 0, 0);
    PostQuitMessage(7);
    PumpMessages();
    EXPECT_FALSE(IsWindow(window));
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 7u);
}

// Text formatting is bounded and replaces only the first %s.
TEST(FormatProductText, ReplacesTheFirstConversionWithinTheBuffer) {
    struct Case {
        const char* format;
        const char* argument;
        size_t size;
        const char* text;
        bool whole;
    };
    const Case kCases[] = {
        {"%sSetup", "Example ", 64, "Example Setup", true},
        {"No conversion", "Example ", 64, "No conversion", true},
        {"100%% %s %s %d", "x", 64, "100% x %s %d", true},
        {"%sSetup", "Example ", 6, "Examp", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.format);
        char out[64];
        EXPECT_EQ(FormatProductText(c.format, c.argument, out, c.size), c.whole);
        EXPECT_STREQ(out, c.text);
    }
}

}  // namespace

#include "ui/gauge.h"

#include <gtest/gtest.h>

#include "driver/bootstrap_state.h"
#include "ui/resource_module.h"
#include "ui_test_support.h"

namespace {

// A 200 x 14 gauge (span 196 between x = 2 and 198 with one-pixel borders
// and bezel) in a popup, its class registered under BOOT0409.DLL.
class GaugeTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Copy("BOOT0409.DLL", "BOOT0409.DLL");
        ASSERT_TRUE(LoadModules("BOOT0409.DLL"));
        ASSERT_TRUE(RegisterGaugeClass(GetModuleHandleA(nullptr), "QSTBoot", ""));
        parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        gauge = CreateWindowExA(0, "QSTBootGauge", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 14, parent,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(gauge, nullptr);
        ShowWindow(parent, SW_SHOWNOACTIVATE);
        ASSERT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
        ASSERT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
    }
    void TearDown() override {
        DestroyWindow(parent);
        EXPECT_TRUE(UnregisterGaugeClass());
    }
    const GaugeData* data() const {
        return static_cast<const GaugeData*>(GetPropA(gauge, kGaugeDataProperty));
    }
    // Bar pixels along the middle row of the inner rectangle.
    int BarLength(const ClientPixels& pixels) const {
        int length = 0;
        for (int x = 2; x < 198; ++x) length += pixels.Pixel(x, 7) == GetSysColor(COLOR_HIGHLIGHT);
        return length;
    }

    WorkFolder folder;
    StateScope state{folder};
    HWND parent = nullptr;
    HWND gauge = nullptr;
};

// The class carries the registered style and the library's handle; a new
// gauge starts at range 0..100, position 0, with the creation colours.
TEST_F(GaugeTest, RegistersUnderTheLanguageLibraryAndStartsEmpty) {
    WNDCLASSA registered;
    ASSERT_TRUE(GetClassInfoA(reinterpret_cast<HINSTANCE>(languageModule), "QSTBootGauge", &registered));
    EXPECT_EQ(registered.style, 0x6800u);
    EXPECT_EQ(registered.hCursor, LoadCursorA(nullptr, IDC_ARROW));

    ASSERT_NE(data(), nullptr);
    EXPECT_EQ(data()->min, 0u);
    EXPECT_EQ(data()->max, 100u);
    EXPECT_EQ(data()->pos, 0u);
    EXPECT_EQ(data()->extra, 1);
    EXPECT_EQ(data()->barColor, GetSysColor(COLOR_HIGHLIGHT));

    ClientPixels pixels(gauge);
    EXPECT_EQ(BarLength(pixels), 0);
    for (int x = 2; x < 198; ++x) ASSERT_EQ(pixels.Pixel(x, 7), GetSysColor(COLOR_BTNFACE)) << x;
}

// Bar lengths for positions inside and beyond the range.
TEST_F(GaugeTest, FillsInProportionAndNeverCoversTheFrame) {
    struct Case {
        WPARAM pos;
        int length;
    };
    const Case kCases[] = {{50, 98}, {37, 72}, {100, 196}, {150, 196}, {70000, 196}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pos);
        SendMessageA(gauge, GAUGE_SETPOS, c.pos, 0);
        ClientPixels pixels(gauge);
        EXPECT_EQ(BarLength(pixels), c.length);
        if (c.length < 196) {
            EXPECT_EQ(pixels.Pixel(2 + c.length - 1, 7), GetSysColor(COLOR_HIGHLIGHT));
            EXPECT_EQ(pixels.Pixel(2 + c.length, 7), GetSysColor(COLOR_BTNFACE));
        }
        // Bevel and bezel stay in place on both sides.
        EXPECT_EQ(pixels.Pixel(0, 7), GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(pixels.Pixel(1, 7), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(pixels.Pixel(198, 7), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(pixels.Pixel(199, 7), GetSysColor(COLOR_BTNHIGHLIGHT));
        EXPECT_EQ(pixels.Pixel(100, 1), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(pixels.Pixel(100, 12), GetSysColor(COLOR_BTNFACE));
    }
}

// The sunken bevel: only the bottom-right corner has the highlight colour.
TEST_F(GaugeTest, BevelCornerColours) {
    ClientPixels pixels(gauge);
    EXPECT_EQ(pixels.Pixel(0, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(pixels.Pixel(199, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(pixels.Pixel(0, 13), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(pixels.Pixel(199, 13), GetSysColor(COLOR_BTNHIGHLIGHT));
}

// Range and extra only store; position changes invalidate for the next paint.
TEST_F(GaugeTest, OnlyPositionChangesAskForARepaint) {
    RECT update;
    UpdateWindow(gauge);
    ValidateRect(gauge, nullptr);

    SendMessageA(gauge, GAUGE_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageA(gauge, GAUGE_SETEXTRA, 9, 0);
    EXPECT_FALSE(GetUpdateRect(gauge, &update, FALSE));
    EXPECT_EQ(data()->min, 0u);
    EXPECT_EQ(data()->max, 100u);
    EXPECT_EQ(data()->extra, 9);

    SendMessageA(gauge, GAUGE_SETRANGE, 0, MAKELPARAM(10, 0xFFFF));
    EXPECT_EQ(data()->min, 10u);
    EXPECT_EQ(data()->max, 0xFFFFu);

    SendMessageA(gauge, GAUGE_SETPOS, 5, 0);
    EXPECT_TRUE(GetUpdateRect(gauge, &update, FALSE));
    SendMessageA(gauge, GAUGE_REFRESH, 0, 0);
    EXPECT_FALSE(GetUpdateRect(gauge, &update, FALSE));

    SendMessageA(gauge, GAUGE_DELTAPOS, 10, 0);
    EXPECT_TRUE(GetUpdateRect(gauge, &update, FALSE));
    SendMessageA(gauge, GAUGE_DELTAPOS, 10, 0);
    EXPECT_EQ(data()->pos, 25u);
    EXPECT_EQ(SendMessageA(gauge, WM_ERASEBKGND, 0, 0), 1);
}

// A range whose max is not above min paints an empty bar instead of dividing by zero.
TEST_F(GaugeTest, EmptyRangePaintsAnEmptyBar) {
    SendMessageA(gauge, GAUGE_SETRANGE, 0, MAKELPARAM(50, 50));
    SendMessageA(gauge, GAUGE_SETPOS, 60, 0);
    EXPECT_EQ(BarLength(ClientPixels(gauge)), 0);
}

}  // namespace

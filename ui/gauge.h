// The gauge: a horizontal progress bar in a sunken frame, control 102 of the
// progress window's templates, window class "<prefix>Gauge<suffix>"
// registered under the language library. Its state lives in a GaugeData
// record attached as the window property "GaugeData".
// Win32 only.
#ifndef UI_GAUGE_H
#define UI_GAUGE_H

#include <windows.h>

#include <cstdint>

constexpr UINT GAUGE_REFRESH = WM_USER;       // invalidate (with erase) and repaint now
constexpr UINT GAUGE_SETRANGE = WM_USER + 1;  // lParam: low word min, high word max; no repaint
constexpr UINT GAUGE_SETPOS = WM_USER + 2;    // wParam: position; invalidates
constexpr UINT GAUGE_DELTAPOS = WM_USER + 3;  // wParam: amount added (wrapping); invalidates
constexpr UINT GAUGE_SETEXTRA = WM_USER + 4;  // wParam: stored, never read

// One record per gauge window, from WM_NCCREATE to WM_NCDESTROY.
struct GaugeData {
    uint32_t min;          // 0
    uint32_t max;          // 100
    int32_t extra;         // 1; stored by GAUGE_SETEXTRA only
    uint32_t pos;          // 0
    uint32_t bezel;        // SM_CXBORDER at creation
    uint8_t horizontal;    // always 1
    int32_t segment;       // always 0 (solid bar)
    int32_t segmentFill;   // always 0
    COLORREF barColor;     // COLOR_HIGHLIGHT at creation, never changed
};

// Property name under which a gauge window holds its GaugeData.
extern const char kGaugeDataProperty[];

// Registers the class "%sGauge%s" (at most 63 characters) through
// RegisterClassRes, which puts the language library's handle and
// CS_GLOBALCLASS into the class description. True on a non-zero atom;
// false also when the name does not fit.
bool RegisterGaugeClass(HINSTANCE instance, const char* prefix, const char* suffix);

// Unregisters it with the instance that registration left in the class
// description. True on success.
bool UnregisterGaugeClass();

LRESULT CALLBACK GaugeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Paints the bar (filled part in barColor, the rest in COLOR_BTNFACE) inside
// the frame, then the frame, on a client area width x height. A position at
// or above max shows a full bar; at or below min, or with max not above min,
// an empty one.
void DrawGauge(HDC dc, const GaugeData* data, int width, int height);

// Paints the sunken bevel (shadow on top and left, highlight on bottom and
// right) and `bezel` face-coloured outlines inside it.
void DrawGaugeFrame(HDC dc, const GaugeData* data, int width, int height);

#endif

// The gauge: a horizontal progress bar in a sunken frame, control 102 of the
// progress window's templates, window class "<prefix>Gauge<suffix>".
// Win32 only.
#ifndef UI_GAUGE_H
#define UI_GAUGE_H

#include <windows.h>

constexpr UINT GAUGE_REFRESH = WM_USER;       // invalidate and repaint now
constexpr UINT GAUGE_SETRANGE = WM_USER + 1;  // lParam: low word min, high word max
constexpr UINT GAUGE_SETPOS = WM_USER + 2;    // wParam: position
constexpr UINT GAUGE_DELTAPOS = WM_USER + 3;  // wParam: amount added
constexpr UINT GAUGE_SETEXTRA = WM_USER + 4;  // wParam: stored, never read

// Registers the class "%sGauge%s" under the language library. True on a
// non-zero atom.
bool RegisterGaugeClass(HINSTANCE instance, const char* prefix, const char* suffix);

// Unregisters it with the instance that registration left in the class
// description. True on success.
bool UnregisterGaugeClass();

LRESULT CALLBACK GaugeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif

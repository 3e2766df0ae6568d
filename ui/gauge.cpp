// The gauge control: class registration, window procedure and painting.
#include "ui/gauge.h"

#include <cstdio>
#include <new>

#include "ui/resource_module.h"

const char kGaugeDataProperty[] = "GaugeData";

namespace {

// Static because the class description keeps a pointer to this buffer for as long as the class is
// registered.
char className[64];

// Lives for the whole process; RegisterClassRes writes the language
// library's handle into it, which UnregisterGaugeClass later uses.
WNDCLASSA MakeClassDescription() {
    WNDCLASSA description{};
    description.style = CS_BYTEALIGNWINDOW | CS_SAVEBITS;
    description.lpfnWndProc = GaugeWndProc;
    // No library is loaded yet, so this is the system's arrow; it also
    // binds the resource module's entry points at program start.
    description.hCursor = LoadCursorRes(nullptr, IDC_ARROW);
    description.hbrBackground = nullptr;
    description.lpszMenuName = nullptr;
    description.lpszClassName = nullptr;
    return description;
}

WNDCLASSA classDescription = MakeClassDescription();

// Null before WM_NCCREATE attaches the record, after WM_NCDESTROY removes it, or when creation
// failed.
GaugeData* GetGaugeData(HWND window) {
    return static_cast<GaugeData*>(GetPropA(window, kGaugeDataProperty));
}

// An empty rectangle is skipped without making a brush; at position min the bar part is empty, and
// at max the rest is.
void FillColor(HDC dc, const RECT& rect, COLORREF color) {
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

}  // namespace

bool RegisterGaugeClass(HINSTANCE instance, const char* prefix, const char* suffix) {
    // snprintf returns the length it would have written, so 64 or more means the name was cut
    // short, and registration is refused.
    int length = snprintf(className, sizeof className, "%sGauge%s", prefix, suffix);
    if (length < 0 || static_cast<size_t>(length) >= sizeof className) return false;
    classDescription.hInstance = instance;
    classDescription.lpszClassName = className;
    return RegisterClassRes(&classDescription) != 0;
}

bool UnregisterGaugeClass() {
    // Null only while RegisterGaugeClass has not yet stored a name, because it stores the name
    // before it tries to register.
    if (classDescription.lpszClassName == nullptr) return false;
    return UnregisterClassA(classDescription.lpszClassName, classDescription.hInstance) != 0;
}

void DrawGaugeFrame(HDC dc, const GaugeData* data, int width, int height) {
    int bx = GetSystemMetrics(SM_CXBORDER);
    int by = GetSystemMetrics(SM_CYBORDER);
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    HBRUSH previous = static_cast<HBRUSH>(SelectObject(dc, shadow));
    // Shadow along the top and left and highlight along the bottom and right give the sunken look.
    PatBlt(dc, 0, 0, width, by, PATCOPY);
    PatBlt(dc, 0, by, bx, height - by, PATCOPY);

    HBRUSH highlight = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
    SelectObject(dc, highlight);
    PatBlt(dc, bx, height - by, width - bx, by, PATCOPY);
    PatBlt(dc, width - bx, by, bx, height - 2 * by, PATCOPY);

    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    RECT outline{bx, by, width - bx, height - by};
    // Each pass frames one ring, one pixel further in, so `bezel` rings separate the bar from the
    // bevel.
    for (uint32_t i = 0; i < data->bezel; ++i) {
        FrameRect(dc, &outline, face);
        InflateRect(&outline, -1, -1);
    }
    // The previous brush goes back in first, because a brush still selected into the DC must not
    // be deleted.
    SelectObject(dc, previous);
    DeleteObject(shadow);
    DeleteObject(highlight);
    DeleteObject(face);
}

void DrawGauge(HDC dc, const GaugeData* data, int width, int height) {
    int bx = GetSystemMetrics(SM_CXBORDER);
    int by = GetSystemMetrics(SM_CYBORDER);
    int b = static_cast<int>(data->bezel);
    RECT inner{bx + b, by + b, width - bx - b, height - by - b};

    // Bar end in 64 bits and clamped to the inner rectangle: a position
    // beyond the range must neither wrap nor paint over the frame, and an
    // empty range must not divide by zero.
    LONG x = inner.left;
    // Testing pos > min before subtracting keeps the unsigned offset from wrapping when pos is
    // below min.
    if (data->max > data->min && data->pos > data->min && inner.right > inner.left) {
        uint64_t span = static_cast<uint64_t>(inner.right - inner.left);
        uint64_t offset = data->pos - data->min;
        uint64_t range = data->max - data->min;
        // Example: min 0, max 100, pos 25, inner width 200 gives x = left + 25*200/100 = left +
        // 50. The product of an offset below 2^32 and a span below 2^31 fits in 64 bits.
        x = offset >= range ? inner.right : inner.left + static_cast<LONG>(offset * span / range);
    }
    // WM_ERASEBKGND erases nothing, so both parts are filled on every paint to cover the whole
    // inner area, and the frame is drawn over the edges last.
    FillColor(dc, RECT{x, inner.top, inner.right, inner.bottom}, GetSysColor(COLOR_BTNFACE));
    FillColor(dc, RECT{inner.left, inner.top, x, inner.bottom}, data->barColor);
    DrawGaugeFrame(dc, data, width, height);
}

LRESULT CALLBACK GaugeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    GaugeData* data = GetGaugeData(window);
    switch (message) {
    case WM_NCCREATE: {
        data = new (std::nothrow) GaugeData{};
        // Returning FALSE from WM_NCCREATE makes window creation fail.
        if (data == nullptr) return FALSE;  // fail the creation instead of painting without state
        data->min = 0;
        data->max = 100;
        data->extra = 1;
        data->pos = 0;
        data->bezel = static_cast<uint32_t>(GetSystemMetrics(SM_CXBORDER));
        data->horizontal = 1;
        data->barColor = GetSysColor(COLOR_HIGHLIGHT);
        if (!SetPropA(window, kGaugeDataProperty, data)) {
            delete data;
            return FALSE;
        }
        // DefWindowProc finishes the non-client creation and returns TRUE, so creation continues.
        return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        // The property is removed before the record is freed, so any later message finds no data
        // and goes to DefWindowProc.
        RemovePropA(window, kGaugeDataProperty);
        delete data;
        return 0;
    case WM_ERASEBKGND:
        // Claims the erase as done; DrawGauge repaints every pixel, which avoids flicker, and this
        // also holds after GAUGE_REFRESH asks for an erase.
        return 1;
    }
    if (data == nullptr) return DefWindowProcA(window, message, wParam, lParam);

    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        DrawGauge(dc, data, client.right, client.bottom);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(window, &client);
        // For WM_PRINTCLIENT, wParam carries the DC to draw into.
        DrawGauge(reinterpret_cast<HDC>(wParam), data, client.right, client.bottom);
        return 0;
    }
    case GAUGE_REFRESH:
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        return 0;
    case GAUGE_SETRANGE:
        // Each bound has only 16 bits: lParam 0x00C80000 gives min 0 and max 200. The bar redraws
        // only on a later paint.
        data->min = LOWORD(lParam);
        data->max = HIWORD(lParam);
        return 0;
    case GAUGE_SETPOS:
        data->pos = static_cast<uint32_t>(wParam);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case GAUGE_DELTAPOS:
        // Unsigned addition, so a large wParam can wrap pos below its old value.
        data->pos += static_cast<uint32_t>(wParam);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case GAUGE_SETEXTRA:
        data->extra = static_cast<int32_t>(wParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The language selection dialog: list filling, choice, fonts and the
// wizard-look painting.
#include "ui/language_dialog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/bootstrap_state.h"
#include "driver/bounded_text.h"
#include "driver/language.h"
#include "driver/work_directory.h"
#include "ui/resource_module.h"
#include "ui/window_placement.h"

namespace {

DialogLooks looks;

}  // namespace

const DialogLooks& CurrentDialogLooks() { return looks; }

namespace {

bool fontsMade = false;

bool IsStaticControl(HWND child) {
    char name[16];
    return GetClassNameA(child, name, sizeof name) > 0 && lstrcmpiA(name, "static") == 0;
}

// The language library's name of language `id` (string number `id`, from
// resources/language/names.rc); false when it has none.
bool OwnLanguageName(uint32_t id, wchar_t* buffer, int size) {
    if (!IsValidModule(languageModule) || id == 0 || id > 0xFFFF) return false;
    return LoadStringW(languageModule, id, buffer, size) > 0;
}

// Walks the key block by skipping each key's length plus one until an empty key, and stores each
// language's numeric id as its item data, which EndWithChoice later turns back into languageKey.
void FillLanguageList(HWND window) {
    HWND list = GetDlgItem(window, kLanguageListControl);
    char keys[1024];
    ReadLanguageKeys(keys, sizeof keys);
    // Clears any selection first, so a list with no key matching languageKey gets only the
    // first-entry fallback below.
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);

    bool found = false;
    DWORD remembered = 0;
    for (const char* key = keys; *key != '\0'; key += strlen(key) + 1) {
        char name[256];
        bool exact = true;
        ReadShownLanguageName(key, name, sizeof name, &exact);
        // A key with no shown name is skipped and never appears in the list.
        if (name[0] == '\0') continue;
        uint32_t id = 0;
        ScanLanguageId(key, &id);
        // A name the system's code page cannot show: the library's own
        // name of the language, in UTF-16, else the name as stored.
        wchar_t own[64];
        LRESULT index = !exact && OwnLanguageName(id, own, 64)
                            ? SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(own))
                            : SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // LB_ERR and LB_ERRSPACE are negative: a failed insertion gets no item data and cannot
        // become the selection.
        if (index < 0) continue;
        // Keys are hexadecimal digits in either case ("040c", "040C").
        if (SameNameIgnoringCase(key, bootstrapState->languageKey)) {
            SendMessageA(list, LB_SETCURSEL, index, 0);
            remembered = id;
            found = true;
        }
        // The item data moves with its item when sorting shifts it, which is why the pass below
        // searches by id instead of reusing `index`.
        SendMessageA(list, LB_SETITEMDATA, index, id);
    }
    // Later insertions move earlier entries in the sorted list: select the
    // remembered language again where it ended up. Without one, the first
    // entry: the dialog never ends with nothing selected.
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (!found) {
        if (count > 0) SendMessageA(list, LB_SETCURSEL, 0, 0);
        return;
    }
    // No early exit: each entry carrying the remembered id is selected in turn, so with duplicate
    // ids the last one ends up selected.
    for (LRESULT i = 0; i < count; ++i) {
        if (static_cast<DWORD>(SendMessageA(list, LB_GETITEMDATA, i, 0)) == remembered) {
            SendMessageA(list, LB_SETCURSEL, i, 0);
        }
    }
}

// Writes the selected entry's key; an empty list (nothing to select)
// leaves languageKey as it was.
void EndWithChoice(HWND window, INT_PTR result) {
    HWND list = GetDlgItem(window, kLanguageListControl);
    LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (selected != LB_ERR) {
        DWORD id = static_cast<DWORD>(SendMessageA(list, LB_GETITEMDATA, selected, 0));
        // The id comes back as four upper-case hexadecimal digits, e.g. item data 0x40C becomes
        // "040C", which the case-insensitive comparison in FillLanguageList matches against "040c"
        // on the next run.
        snprintf(bootstrapState->languageKey, kLanguageKeySize, "%04lX", static_cast<unsigned long>(id));
    }
    // The key is written before ending whatever the result is, so it is also written on Cancel.
    EndDialog(window, result);
}

void MakeHeaderBitmap(HDC dc, int line) {
    // Screens of 8 bits per pixel or fewer get the palette picture; LoadBitmapRes looks in the
    // picture library first, then the language library.
    HBITMAP source = LoadBitmapRes(nullptr, MAKEINTRESOURCEA(
        ScreenColorDepth() > 8 ? kHeaderBitmap : kHeaderBitmapPalette));
    // On failure headerBitmap stays null, so each later wizard erase tries again and meanwhile
    // paints only the two colour bands.
    if (source == nullptr) return;
    BITMAP info;
    if (GetObjectA(source, sizeof info, &info) == 0) {
        DeleteObject(source);
        return;
    }
    // Drawn at the size of the library's own picture (164 by 314 at 96 dots
    // per inch) whatever the picture's: a publisher's picture (qstpack
    // --wizard-image) may be drawn for 144 dots per inch.
    const int kPictureWidth = 164, kPictureHeight = 314;
    // Rounded to the nearest pixel: at 120 dots per inch the scale is 1.25, so 164 becomes 205 and
    // 314 becomes 393.
    int width = static_cast<int>(kPictureWidth * looks.dpiScaleX + 0.5);
    int height = static_cast<int>(kPictureHeight * looks.dpiScaleY + 0.5);
    // The bitmap is no taller than the separator line, so it never covers the grey band; the part
    // of the scaled picture below that height falls outside it.
    looks.headerBitmap = CreateCompatibleBitmap(dc, width, height < line ? height : line);

    HDC sourceDc = CreateCompatibleDC(dc);
    HDC targetDc = CreateCompatibleDC(dc);
    HGDIOBJ oldSource = SelectObject(sourceDc, source);
    HGDIOBJ oldTarget = SelectObject(targetDc, looks.headerBitmap);
    SetStretchBltMode(targetDc, HALFTONE);
    // HALFTONE stretching needs the brush origin set after the mode is chosen, or brush alignment
    // in the target is off.
    SetBrushOrgEx(targetDc, 0, 0, nullptr);
    StretchBlt(targetDc, 0, 0, width, height, sourceDc, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The original objects go back into both DCs before they are deleted; the source picture is
    // freed and only the scaled copy is kept in looks.
    SelectObject(sourceDc, oldSource);
    SelectObject(targetDc, oldTarget);
    DeleteDC(sourceDc);
    DeleteDC(targetDc);
    DeleteObject(source);
}

void PaintWizardBackground(HWND window, HDC dc) {
    // The scale is computed here on the first erase when ApplyDialogFonts has not already done it.
    if (looks.dpiScaleX == 0.0) ComputeDpiScale();
    RECT client;
    GetClientRect(window, &client);
    // Without a separator control, the whole client area is the white picture area.
    int line = client.bottom;
    HWND separator = GetDlgItem(window, kSeparatorControl);
    if (separator != nullptr) {
        RECT rect;
        GetWindowRect(separator, &rect);
        POINT topLeft{rect.left, rect.top};
        ScreenToClient(window, &topLeft);
        line = topLeft.y;
    }
    RECT upper{client.left, client.top, client.right, line};
    FillRect(dc, &upper, GetSysColorBrush(COLOR_WINDOW));
    // The bitmap is made after the white band is filled and is capped at the separator line.
    if (looks.headerBitmap == nullptr) MakeHeaderBitmap(dc, line);
    RECT lower{client.left, line, client.right, client.bottom};
    FillRect(dc, &lower, GetSysColorBrush(COLOR_BTNFACE));
    if (looks.headerBitmap == nullptr) return;

    BITMAP info;
    GetObjectA(looks.headerBitmap, sizeof info, &info);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, looks.headerBitmap);
    // Drawn at the client's top-left corner at its stored, already scaled size.
    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

}  // namespace

void ComputeDpiScale() {
    HDC screen = GetDC(nullptr);
    // For example, 144 logical pixels per inch gives a scale of 1.5.
    looks.dpiScaleX = GetDeviceCaps(screen, LOGPIXELSX) * (1.0 / 96);
    looks.dpiScaleY = GetDeviceCaps(screen, LOGPIXELSY) * (1.0 / 96);
    ReleaseDC(nullptr, screen);
}

int ScreenColorDepth() {
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    int bits = GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(desktop, dc);
    return bits;
}

int ApplyDialogFonts(HWND window) {
    if (window == nullptr || !IsWindow(window)) return 0;
    // The flag is set before anything is attempted, so the fonts are built at most once per
    // process even when that fails; every later dialog reuses whatever was made.
    if (!fontsMade) {
        fontsMade = true;
        LOGFONTA description{};
        // WM_GETFONT returns null when the template sets no font; then no dialog font is made,
        // only the title font, and the function returns 0.
        HFONT own = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
        if (own != nullptr) {
            if (GetObjectA(own, sizeof description, &description) != 0) {
                description.lfWeight = FW_NORMAL;
                looks.dialogFont = CreateFontIndirectA(&description);
            } else {
                // When the font's description cannot be read, the dialog's own font is used
                // unchanged and the title font starts from zeroed fields.
                description = LOGFONTA{};
                looks.dialogFont = own;
            }
        }
        // 18 pixels at 96 dots per inch, scaled like the dialog and the
        // picture.
        if (looks.dpiScaleY == 0.0) ComputeDpiScale();
        // A negative height asks for the character height rather than the cell height; at a scale
        // of 1.25 it is -(22.5 + 0.5), i.e. -23.
        description.lfHeight = -static_cast<LONG>(18 * looks.dpiScaleY + 0.5);
        description.lfWidth = 0;
        description.lfWeight = FW_NORMAL;
        description.lfCharSet = DEFAULT_CHARSET;
        description.lfUnderline = 0;
        description.lfPitchAndFamily = 0;
        strcpy(description.lfFaceName, "Arial");
        looks.titleFont = CreateFontIndirectA(&description);
    }
    if (looks.dialogFont == nullptr) return 0;

    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(looks.dialogFont), FALSE);
    // The low byte of GetVersion is the major version: 4 and above shows control 501 and hides
    // 502, lower versions the reverse.
    bool newPlatform = LOBYTE(LOWORD(GetVersion())) >= 4;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        int id = GetDlgCtrlID(child);
        if ((id == kNewVersionTextControl || id == kOldVersionTextControl) && IsStaticControl(child) &&
            (GetWindowLongA(child, GWL_STYLE) & 3) == 0) {
            bool show = (id == kNewVersionTextControl) == newPlatform;
            ShowWindow(child, show ? SW_SHOW : SW_HIDE);
            UpdateWindow(child);
        }
        // Every child first gets the dialog font; the title control is then given the title font
        // instead.
        SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(looks.dialogFont), FALSE);
        if (id == kTitleControl && IsStaticControl(child)) {
            SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(looks.titleFont), FALSE);
            UpdateWindow(child);
        }
    }
    return 1;
}

INT_PTR CALLBACK LanguageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without the shared state every message goes to default handling.
    if (bootstrapState == nullptr) return FALSE;
    bool wizard = bootstrapState->wizardStyle != 0;
    switch (message) {
    case WM_INITDIALOG:
        ApplyDialogFonts(window);
        CenterWindowOnScreen(window);
        FillLanguageList(window);
        return TRUE;
    case WM_COMMAND: {
        WORD code = HIWORD(wParam);
        // Notification code 0 covers button clicks, including the IDCANCEL that Escape sends, so
        // any button ends the dialog with its own id as the result.
        if (code == 0) {
            EndWithChoice(window, LOWORD(wParam));
        } else if (code == LBN_DBLCLK) {
            EndWithChoice(window, IDOK);
        }
        return FALSE;
    }
    case WM_ERASEBKGND:
        if (!wizard) return FALSE;
        PaintWizardBackground(window, reinterpret_cast<HDC>(wParam));
        // DWLP_MSGRESULT 1 reports that the background has been erased.
        SetWindowLongPtrA(window, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        if (!wizard) return FALSE;
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetBkMode(dc, TRANSPARENT);
        (void)lParam;
        // In the wizard look statics draw their text transparently, and the returned window-colour
        // brush fills their background to match the upper band.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_ENDSESSION:
        // wParam 0 means the session is not ending after all, so nothing is removed.
        if (wParam == 0) return FALSE;
        RemoveWorkDirectory(bootstrapState->workDirectoryPath);
        return TRUE;
    case WM_DESTROY:
        if (looks.headerBitmap != nullptr) {
            DeleteObject(looks.headerBitmap);
            // The bitmap is nulled after deletion, so a later dialog in the same process rebuilds
            // it on its first erase; the fonts are kept.
            looks.headerBitmap = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}

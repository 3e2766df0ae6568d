// The language selection dialog (template 3, or 5 in the wizard look): the
// languages of the language file's section "Language" in a sorted list (a
// name the system's code page cannot show replaced by the language
// library's UTF-16 name of that language, string number = its identifier), the
// current languageKey preselected, the choice written back into
// languageKey; in the wizard look a white picture area above the separator
// with the header bitmap scaled to the screen's resolution. Win32 only.
#ifndef UI_LANGUAGE_DIALOG_H
#define UI_LANGUAGE_DIALOG_H

#include <windows.h>

constexpr int kLanguageListControl = 101;
constexpr int kSeparatorControl = 202;
constexpr int kNewVersionTextControl = 501;
constexpr int kOldVersionTextControl = 502;
constexpr int kTitleControl = 503;
constexpr int kHeaderBitmap = 200;         // more than 8 bits per pixel
constexpr int kHeaderBitmapPalette = 203;  // 8 bits per pixel or fewer

// What the dialog makes for its looks; the dialog's own state, which others
// only read (CurrentDialogLooks).
struct DialogLooks {
    // Screen pixels per logical inch / 96; dpiScaleX 0.0 means not computed.
    double dpiScaleX = 0.0;
    double dpiScaleY = 0.0;
    // The scaled picture, made at the first wizard-look erase, deleted at
    // WM_DESTROY.
    HBITMAP headerBitmap = nullptr;
    // The dialog's font at weight 400, and an "Arial" for the title, 18
    // pixels at 96 dots per inch and scaled with the screen's resolution;
    // made at the first ApplyDialogFonts and kept for the process.
    HFONT dialogFont = nullptr;
    HFONT titleFont = nullptr;
};

// The looks as they stand.
const DialogLooks& CurrentDialogLooks();

// Dialog procedure given to DialogBoxRes. Preselects the entry whose key
// equals languageKey without regard to case, else the first entry. Ends the
// dialog with 1 (OK, Next, a double click in the list) or 2 (Cancel,
// Escape); either way languageKey then holds the selected entry's
// identifier as "%04X" (unchanged when the list is empty). WM_ENDSESSION with wParam non-zero
// runs RemoveWorkDirectory and returns 1.
INT_PTR CALLBACK LanguageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Gives the dialog and its children the dialog font, title 503 the title font, and
// shows 501 or 502 by platform version. 1, or 0 when the window does not
// exist or there is no dialog font.
int ApplyDialogFonts(HWND window);

// Sets the looks' dpiScaleX and dpiScaleY from the screen's device context.
void ComputeDpiScale();

// Bits per pixel of the desktop window's device context.
int ScreenColorDepth();

#endif

// The resource module: every dialog, string and picture the bootstrap shows
// comes from the loaded language library (BOOT<key>.DLL) or, for bitmaps,
// first from the picture library SETUPNTR.DLL. The instance argument of each
// operation is accepted and ignored; the loaded library is used instead.
// The USER32 entry points are looked up by name at run time, so that their
// absence on an old platform does not stop the program from starting.
// Win32 only; used from the single user-interface thread.
#ifndef UI_RESOURCE_MODULE_H
#define UI_RESOURCE_MODULE_H

#include <windows.h>

// The loaded libraries; null (or any value up to 32) means none.
extern HMODULE languageModule;
extern HMODULE bitmapModule;

// A module handle counts as valid only above 32.
inline bool IsValidModule(HMODULE module) {
    return reinterpret_cast<UINT_PTR>(module) > 32;
}

// Resolves the twelve USER32 entry points once (again after FreeModules).
// Nothing is tested for null: a missing entry point stays null.
void BindUser32();

// Loads <workDirectoryPath>\fileName as the language library and
// <workDirectoryPath>\SETUPNTR.DLL as the picture library, for their
// resources only (no code of theirs runs), without system error boxes; both paths are formed in bootstrapState->messageText. True
// when the language library loaded (handle > 32); a missing picture library
// is silent. False too when a path does not fit or there is no state.
// Does not free libraries loaded earlier: call FreeModules between loads.
bool LoadModules(const char* fileName);

// Unbinds the entry points and frees both libraries. Always true; may be
// called any number of times.
bool FreeModules();

// Each wraps the USER32 function of the same shape with languageModule as
// the instance (bitmaps: bitmapModule first, then languageModule).
// Dialogs named by number (MAKEINTRESOURCEA) are made through the wide entry
// points: a Unicode dialog keeps its texts in UTF-16, so a language's script
// shows on any system code page (an ANSI dialog turns what the code page
// lacks into "?"); their procedures may still send ANSI messages.
// DialogBoxRes: the EndDialog value, -1 when the dialog cannot be created.
INT_PTR DialogBoxRes(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                     LPARAM parameter);
// Null when neither library has the bitmap.
HBITMAP LoadBitmapRes(HINSTANCE instance, LPCSTR bitmapName);
// Characters copied without the terminator; 0 when the string is missing.
int LoadStringRes(HINSTANCE instance, UINT id, LPSTR buffer, int bufferSize);
// The same string in UTF-16, for what is shown: characters copied without
// the terminator, 0 when the string is missing.
int LoadStringResW(UINT id, LPWSTR buffer, int bufferSize);
// The modeless dialog, null on failure.
HWND CreateDialogRes(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                     LPARAM parameter);
// With no library loaded this yields the system's cursors (IDC_ARROW).
HCURSOR LoadCursorRes(HINSTANCE instance, LPCSTR cursorName);
// Adds CS_GLOBALCLASS and the language library's handle to *description
// (both stay there) and registers it. The atom, 0 on failure.
ATOM RegisterClassRes(WNDCLASSA* description);

#endif

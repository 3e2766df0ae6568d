// The resource module: every dialog, string and picture the bootstrap shows
// comes from the loaded language library (BOOT<key>.DLL) or, for bitmaps,
// first from the picture library SETUPNTR.DLL. The instance argument of each
// operation is accepted and ignored; the loaded library is used instead.
// Win32 only.
#ifndef UI_RESOURCE_MODULE_H
#define UI_RESOURCE_MODULE_H

#include <windows.h>

// Resolves the nine USER32 entry points once (again after FreeModules).
void BindUser32();

// Loads <workDirectoryPath>\fileName as the language library and
// <workDirectoryPath>\SETUPNTR.DLL as the picture library, without system
// error boxes. True when the language library loaded (handle > 32).
bool LoadModules(const char* fileName);

// Unbinds the entry points and frees both libraries. Always true.
bool FreeModules();

INT_PTR DialogBoxRes(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                     LPARAM parameter);
HBITMAP LoadBitmapRes(HINSTANCE instance, LPCSTR bitmapName);
int LoadStringRes(HINSTANCE instance, UINT id, LPSTR buffer, int bufferSize);
HWND CreateDialogRes(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                     LPARAM parameter);
HCURSOR LoadCursorRes(HINSTANCE instance, LPCSTR cursorName);
// Adds CS_GLOBALCLASS and the language library's handle to *description
// (both stay there) and registers it. The atom, 0 on failure.
ATOM RegisterClassRes(WNDCLASSA* description);

#endif

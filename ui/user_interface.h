// The user interface as the rest of the bootstrap meets it: the message box
// behind ReportMessage, and the release of everything the user interface
// holds, which the work directory asks for before it deletes its files.
// Win32 only.
#ifndef UI_USER_INTERFACE_H
#define UI_USER_INTERFACE_H

#include <windows.h>

#include "driver/work_directory.h"

// A message box with the error icon and OK; `caption` null gives the
// platform's default caption. The MessageSink of ReportMessage: through the
// wide API, `shown` when given, else `text` read in the ANSI code page.
void ShowMessageBox(const char* text, const char* caption, HWND owner, const wchar_t* shown);

// Destroys the progress window, unregisters the gauge class and frees the
// resource libraries, so that their files can be deleted. May be called any
// number of times.
void ReleaseUserInterface();

// ReleaseUserInterface as the work directory's hook.
const WorkDirectoryInterface* WorkDirectoryUserInterface();

#endif

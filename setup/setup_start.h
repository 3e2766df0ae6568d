// What KVSETUP.EXE reads before it installs: the product's name and
// settings from SETUP.LNG, the licence from the installer, the language
// and picture libraries; and the hand-over from the bootstrap's window to
// ours. Win32.
#ifndef SETUP_SETUP_START_H
#define SETUP_SETUP_START_H

#include <windows.h>

#include "install_run.h"
#include "setup_log.h"

// SETUP.LNG beside us: the code page of the package's names, the product's
// name and settings, whether the language dialog came before us (read
// after state.options). The file is read as bytes: the product name is
// decoded with the package's code page, which the profile functions would
// replace with the system's.
void ReadProductName(InstallState& state);

// The licence text named in the settings, from its entry in the installer
// (state.package open); none when the settings name none.
void ReadLicense(InstallState& state);

// SETUPLNG.DLL into state.texts; SETUPNTR.DLL (the wizard's picture)
// returned, or null.
HMODULE LoadLibraries(InstallState& state);

// Asks the bootstrap, our parent, to hide its progress window: ours takes
// its place.
void HideBootstrapWindow(SetupLog& log);

#endif

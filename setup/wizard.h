// The setup program's wizard: its pages come from the page table
// (wizard_pages.h); the folder page's Next runs the install (install_run.h)
// with its progress on the progress page. Win32.
#ifndef SETUP_WIZARD_H
#define SETUP_WIZARD_H

#include <windows.h>

#include "install_run.h"

// Shows the wizard until it ends; the exit code (exit_codes.h). `pictures`
// is SETUPNTR.DLL, or null for the classic look without a picture.
int RunWizard(InstallState& state, HMODULE pictures);

#endif

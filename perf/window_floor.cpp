// The floor under the bootstrap's start-up: a program that does only what
// any bootstrap showing the progress window must do before its setup
// program runs, and nothing of the package. From its own folder it loads
// the common controls and BOOT0409.DLL, shows the progress window (wizard
// template 4) as the bootstrap does, starts the sample setup program
// (KVSAMPLE.EXE) and waits for it.
//
//   window_floor            (no arguments: start_bench starts it so)
//
// Its start -> setup running time, beside the bootstrap's, tells how much of
// the bootstrap's time the window system costs under Wine.
#include <windows.h>
#include <imm.h>

#include <cstdio>
#include <cstring>

#include "driver/bootstrap_state.h"
#include "ui/gauge.h"
#include "ui/progress_window.h"
#include "ui/resource_module.h"
#include "ui/user_interface.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    ImmDisableIME(0);
    HMODULE commonControls = LoadLibraryA("COMCTL32.DLL");

    char folder[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, folder, sizeof folder);
    if (n == 0 || n >= sizeof folder) return 1;
    char* slash = strrchr(folder, '\\');
    if (slash == nullptr) return 1;
    *slash = '\0';

    CreateBootstrapState(instance);
    snprintf(bootstrapState->workDirectoryPath, kPathSize, "%s", folder);
    if (!LoadModules("BOOT0409.DLL")) return 1;
    RegisterGaugeClass(instance, "QSTBoot", "");
    bootstrapState->progressWindow = CreateDialogRes(instance, MAKEINTRESOURCEA(4), nullptr, ProgressDialogProc, 0);
    ShowProgressWindow(bootstrapState->progressWindow);

    char program[MAX_PATH];
    snprintf(program, sizeof program, "%s\\KVSAMPLE.EXE", folder);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    WaitPumpingMessages(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    ReleaseUserInterface();
    if (commonControls) FreeLibrary(commonControls);
    return 0;
}

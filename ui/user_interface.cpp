// The message box and the release of the user interface.
#include "ui/user_interface.h"

#include "driver/bootstrap_state.h"
#include "ui/gauge.h"
#include "ui/resource_module.h"

void ShowMessageBox(const char* text, const char* caption, HWND owner, const wchar_t* shown) {
    if (shown != nullptr) {
        wchar_t wideCaption[64];
        bool named = caption != nullptr && MultiByteToWideChar(CP_ACP, 0, caption, -1, wideCaption, 64) > 0;
        MessageBoxW(owner, shown, named ? wideCaption : nullptr, MB_ICONERROR | MB_OK);
        return;
    }
    MessageBoxA(owner, text, caption, MB_ICONERROR | MB_OK);
}

void ReleaseUserInterface() {
    if (bootstrapState != nullptr && bootstrapState->progressWindow != nullptr) {
        // IsWindow: the window may already be gone (WM_ENDSESSION, a second
        // removal); nothing is destroyed twice.
        if (IsWindow(bootstrapState->progressWindow)) {
            DestroyWindow(bootstrapState->progressWindow);
        }
        bootstrapState->progressWindow = nullptr;
    }
    UnregisterGaugeClass();
    FreeModules();
}

const WorkDirectoryInterface* WorkDirectoryUserInterface() {
    static const WorkDirectoryInterface hooks = {ReleaseUserInterface};
    return &hooks;
}

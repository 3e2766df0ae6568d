// The user-interface half of RemoveWorkDirectory (see work_directory_win32.h).
#include <windows.h>

#include "driver/bootstrap_state.h"
#include "driver/work_directory_win32.h"
#include "ui/gauge.h"
#include "ui/resource_module.h"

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

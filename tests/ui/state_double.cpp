// The bootstrap state for builds without the driver library.
#include <cstring>

#include "driver/bootstrap_state.h"

BootstrapState* bootstrapState = nullptr;

BootstrapState* CreateBootstrapState(HINSTANCE__* instance) {
    static BootstrapState state;
    memset(&state, 0, sizeof state);
    state.instance = instance;
    bootstrapState = &state;
    return bootstrapState;
}

void ReleaseBootstrapState() {
    bootstrapState = nullptr;
}

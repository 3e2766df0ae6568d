// The single BootstrapState instance and its life: made at the start of the
// run, released at the end of the shutdown. Portable: no platform calls.
#include "driver/bootstrap_state.h"

#include <new>

BootstrapState* bootstrapState = nullptr;

BootstrapState* CreateBootstrapState(HINSTANCE__* instance) {
    // Value-initialised: texts empty, handles null, numbers 0. A second
    // call starts afresh rather than leaving a second record behind.
    ReleaseBootstrapState();
    bootstrapState = new (std::nothrow) BootstrapState();
    if (bootstrapState != nullptr) {
        bootstrapState->instance = instance;
    }
    return bootstrapState;
}

void ReleaseBootstrapState() {
    delete bootstrapState;
    bootstrapState = nullptr;
}

// What a prerequisite's exit code means for the install: a runtime's
// installer run before the product's files are written (--prerequisite).
// Its codes are the ones Windows Installer's packages and the runtimes'
// own installers use. Portable, tested on Linux.
#ifndef SETUP_PREREQUISITE_H
#define SETUP_PREREQUISITE_H

#include <cstdint>

enum class PrerequisiteOutcome {
    Installed,      // 0, or 1638 (ERROR_PRODUCT_VERSION: that version or a newer one is there): go on
    RestartNeeded,  // 3010 (ERROR_SUCCESS_REBOOT_REQUIRED), 1641 (it began a restart): go on, ask for a restart
    Failed,         // any other: the install stops before it writes anything of the product
};

PrerequisiteOutcome OutcomeOfPrerequisite(uint32_t code);

#endif

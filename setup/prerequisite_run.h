// The product's prerequisites run by the install (--prerequisite): each a
// program of the product's package (a runtime's installer), extracted into
// a folder of this run's own work folder, run with its arguments and waited
// for, then removed again. Run after the checks and before the install's
// transaction: a failure leaves nothing of the product behind. Their
// outcome: prerequisite.h. Win32.
#ifndef SETUP_PREREQUISITE_RUN_H
#define SETUP_PREREQUISITE_RUN_H

#include "install_run.h"

// Runs state.settings.prerequisites in order; the wizard's page says
// "Installing <name>..." meanwhile. Each one that ran is listed in
// state.prerequisitesRun with its exit code (for the install record), and
// state.restartNeeded is set when one asks for a restart. EXIT_INSTALLED
// to go on; EXIT_PREREQUISITE when one failed or could not be extracted or
// started (the log and the message name it and its code; the later ones
// are not run); EXIT_CANCELLED when the wizard's Cancel was confirmed
// while one ran.
int RunPrerequisites(InstallState& state, ProgressView& view);

#endif

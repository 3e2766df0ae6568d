// The meaning of a prerequisite's exit code.
#include "prerequisite.h"

PrerequisiteOutcome OutcomeOfPrerequisite(uint32_t code) {
    switch (code) {
    case 0:
    case 1638: return PrerequisiteOutcome::Installed;
    case 1641:
    case 3010: return PrerequisiteOutcome::RestartNeeded;
    default: return PrerequisiteOutcome::Failed;
    }
}

// A prerequisite's exit code: what goes on, what asks for a restart and
// what stops the install, as runtimes' installers end.
#include "prerequisite.h"

#include <gtest/gtest.h>

namespace {

TEST(Prerequisite, ExitCodesDecideTheInstall) {
    struct Case {
        uint32_t code;
        PrerequisiteOutcome outcome;
    };
    const Case kCases[] = {
        {0, PrerequisiteOutcome::Installed},
        {1638, PrerequisiteOutcome::Installed},  // that version or a newer one is there
        {3010, PrerequisiteOutcome::RestartNeeded},
        {1641, PrerequisiteOutcome::RestartNeeded},  // it began the restart itself
        {1, PrerequisiteOutcome::Failed},
        {1602, PrerequisiteOutcome::Failed},  // the user cancelled it
        {1603, PrerequisiteOutcome::Failed},
        {1618, PrerequisiteOutcome::Failed},  // another installation is under way
        {3011, PrerequisiteOutcome::Failed},
        {0xC0000005u, PrerequisiteOutcome::Failed},  // it crashed
        {0xFFFFFFFFu, PrerequisiteOutcome::Failed},
    };
    for (const Case& c : kCases) EXPECT_EQ(OutcomeOfPrerequisite(c.code), c.outcome) << c.code;
}

}  // namespace

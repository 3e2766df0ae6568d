// The Linux tree has no platform to install by default: callers (tests)
// install their own with SetWorkDirectoryPlatform and SetLanguagePlatform.
#include "driver/language.h"
#include "driver/work_directory.h"

const WorkDirectoryPlatform* DefaultWorkDirectoryPlatform() { return nullptr; }
const LanguagePlatform* DefaultLanguagePlatform() { return nullptr; }

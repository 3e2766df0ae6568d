// The Win32 tables of the driver's seams. Windows tree only. Nothing installs
// them by itself: the bootstrap does at its start, and tests install either
// these or doubles of their own.
#ifndef DRIVER_PLATFORM_WIN32_H
#define DRIVER_PLATFORM_WIN32_H

#include "driver/language.h"
#include "driver/run_log.h"
#include "driver/work_directory.h"

const WorkDirectoryPlatform* Win32WorkDirectoryPlatform();
const LanguagePlatform* Win32LanguagePlatform();
const RunLogPlatform* Win32RunLogPlatform();

#endif

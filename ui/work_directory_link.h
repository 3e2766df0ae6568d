// RemoveWorkDirectory of the driver, which the progress window and the
// language dialog call when the session ends.
#ifndef UI_WORK_DIRECTORY_LINK_H
#define UI_WORK_DIRECTORY_LINK_H

#if __has_include("driver/work_directory.h")
#include "driver/work_directory.h"
#else
void RemoveWorkDirectory(const char* path);
#endif

#endif

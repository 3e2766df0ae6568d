// What the packaging tool asks of its own process: where its program file
// lives, and whether standard error is a terminal. One implementation per
// platform (host_process_posix.cpp, host_process_win32.cpp). This header
// must not include <windows.h>.
#ifndef TOOLS_HOST_PROCESS_H
#define TOOLS_HOST_PROCESS_H

#include <filesystem>

// The folder of the running program; empty when it cannot be told.
std::filesystem::path RunningProgramFolder();

// True when standard error is a terminal (a progress line may be drawn there).
bool StandardErrorIsTerminal();

#endif

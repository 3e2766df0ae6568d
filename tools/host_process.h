// What the packaging tool asks of its own process: where its program file
// lives, whether standard error is a terminal, and running a command the
// user gave (--sign). One implementation per
// platform (host_process_posix.cpp, host_process_win32.cpp). This header
// must not include <windows.h>.
#ifndef TOOLS_HOST_PROCESS_H
#define TOOLS_HOST_PROCESS_H

#include <filesystem>
#include <string>

// The folder of the running program; empty when it cannot be told.
std::filesystem::path RunningProgramFolder();

// True when standard error is a terminal (a progress line may be drawn there).
bool StandardErrorIsTerminal();

// `text` (host text, a path) as one argument of a command line of
// RunHostCommand: on POSIX in single quotes for /bin/sh (a ' inside as
// '\''), on Windows in double quotes (a Windows path holds no '"').
std::string QuotedArgument(const std::string& text);

// Runs the command line `command` (host text) and waits for it, its
// standard streams the tool's own: on POSIX through /bin/sh -c, as
// system() does, so that the command may be a little script; on Windows
// with CreateProcess, no shell (a .cmd or .bat runs through the system's
// interpreter as CreateProcess starts it). The command's exit status, or
// -1 with `reason` when it could not be started or ended by a signal.
int RunHostCommand(const std::string& command, std::string* reason);

#endif

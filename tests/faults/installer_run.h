// Runs an installer as a person would meet it: started with its own TEMP,
// every message box it shows read and closed with OK, a time limit instead
// of a hang. Shared by the fault tests and the fault_run helper. Win32 only.
#ifndef TESTS_FAULTS_INSTALLER_RUN_H
#define TESTS_FAULTS_INSTALLER_RUN_H

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/process_environment.h"

namespace faults {

struct RunOptions {
    std::wstring temp;                         // TEMP and TMP of the installer (empty: inherited)
    std::vector<std::wstring> extraVariables;  // "NAME=value" added to its environment
    std::wstring arguments;                    // command-line tail
    DWORD timeoutMs = 60000;
};

struct RunResult {
    bool started = false;
    bool timedOut = false;          // killed after the time limit
    DWORD exitCode = 0;
    std::vector<std::string> boxes; // "caption|text" of each message box closed
};

// Starts `program` and waits for its end, closing message boxes on the way.
// A process that outlives the limit is terminated and marked timedOut.
RunResult RunInstaller(const std::wstring& program, const RunOptions& options);

// Starts `program` without waiting; the caller owns the handles.
bool StartInstaller(const std::wstring& program, const RunOptions& options, PROCESS_INFORMATION* process);

// Presses OK in every visible message box of `processId`; appends
// "caption|text" of each box not yet in `seen` to `boxes` and the box to
// `seen`. Returns how many boxes are on screen.
int CloseMessageBoxes(DWORD processId, std::vector<std::string>* boxes, std::vector<HWND>* seen);

// Names of the KVSETUP*.TMP entries in `directory`.
std::vector<std::wstring> WorkDirectoriesIn(const std::wstring& directory);

// Exit codes of a crash rather than an ending: NTSTATUS errors such as an
// access violation or a stack overflow.
inline bool IsCrashCode(DWORD code) { return (code & 0xF0000000u) == 0xC0000000u; }

using guidrive::Narrow;
using guidrive::Wide;

}  // namespace faults

#endif

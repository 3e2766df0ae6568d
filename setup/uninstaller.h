// The uninstaller: KVSETUP.EXE copied into the install folder as
// uninstall.exe beside its record uninstall.dat. It removes what the record
// lists and nothing else: a file whose content changed since the install
// stays (and it says so), a folder goes only when empty.
//
// A program cannot delete its own file while it runs, so removal takes two
// runs of the same program:
//  1. uninstall.exe [/s] [/v<log>] copies itself to a fresh file in TEMP,
//     opened for deletion when its last handle closes, and starts that copy
//     as  <copy> "/u<install folder>" /h<pipe>,<process> [/s] [/v<log>],
//     handing it the write end of a pipe and its own process handle; then
//     it waits for one byte, the exit code, and ends with it.
//  2. The copy removes the product, sends the exit code, waits for the
//     first run to end, deletes uninstall.exe, its texts uninstall.lng (a
//     copy of the install's SETUPLNG.DLL: it asks and reports in the
//     install's language) and its record, then the folders left empty. When it ends, the system deletes its file (and,
//     where it cannot, at the next restart).
//
// Exit codes (also in the README):
//   0  removed (files the user changed or added are kept, and named)
//   1  cancelled by the user; nothing removed
//   2  no install record beside the uninstaller, or a damaged one
//   3  a part could not be removed (a file in use, no rights); the rest is
//      removed, the log names what stays
//   6  a machine-wide install, and the uninstaller runs without
//      administrator rights (silently; the wizard asks through its manifest)
// Win32.
#ifndef SETUP_UNINSTALLER_H
#define SETUP_UNINSTALLER_H

#include <windows.h>

#include <string>
#include <vector>

#include "setup_log.h"
#include "setup_options.h"

// True when `program` is an uninstaller: its record lies beside it.
bool IsUninstaller(const std::wstring& program);

// The first run (options.uninstallFolder empty) or the second.
int RunUninstaller(HINSTANCE instance, const SetupOptions& options, const std::wstring& program);

// An install that replaced the one in `folder` (moved it, or took over
// from the other scope) removes it as its uninstaller would, without
// asking or reporting: what its record lists, a file the user changed
// kept, its shortcuts, entry, PATH folders and file types only while they
// are still its own (in the registry view its record names), then its
// uninstaller, record and texts and the folders left empty. Acts only on
// a record that names the entry `key` (the one FindPreviousInstall found
// it through) in scope `machine`, and not while an unfinished run's
// journal waits there. Logs each step; `kept` gets the full paths of the
// files kept, `failed` what could not be removed. False when something stays that the user did not change
// (or nothing was removed).
bool RemoveReplacedInstall(const std::wstring& folder, const std::string& key, bool machine, SetupLog& log,
                           std::vector<std::wstring>* kept, std::vector<std::wstring>* failed);

#endif

// The tool's own process on Windows: the module's file name, the C
// runtime's view of standard error.
#include "host_process.h"

#include <io.h>
#include <windows.h>

std::filesystem::path RunningProgramFolder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::filesystem::path();
    return std::filesystem::path(path).parent_path();
}

bool StandardErrorIsTerminal() { return _isatty(2) != 0; }

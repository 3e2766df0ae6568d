// The tool's own process on POSIX systems: /proc for the program's file.
#include "host_process.h"

#include <unistd.h>

#include <system_error>

std::filesystem::path RunningProgramFolder() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

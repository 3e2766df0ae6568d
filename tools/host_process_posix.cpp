// The tool's own process on POSIX systems: /proc for the program's file,
// /bin/sh for a command of the user's.
#include "host_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <system_error>

std::filesystem::path RunningProgramFolder() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

std::string QuotedArgument(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int RunHostCommand(const std::string& command, std::string* reason) {
    // What the tool printed comes before what the command prints.
    fflush(stdout);
    fflush(stderr);
    pid_t child = -1;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    int error = posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (error != 0) {
        *reason = std::string("cannot start /bin/sh: ") + strerror(error);
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            *reason = std::string("cannot wait for the command: ") + strerror(errno);
            return -1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    *reason = "ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
}

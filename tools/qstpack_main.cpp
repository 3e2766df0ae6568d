// qstpack: the packaging tool's entry point.
#include <iostream>

#include "command_line.h"
#include "exit_codes.h"
#include "tool_platform.h"

int main(int argc, char** argv) {
    PrepareTerminal();
    CommandLine line;
    int code = ParseCommandLine(argc, argv, &line, std::cout, std::cerr);
    // ParseCommandLine returns a non-negative code when the process should end at once; only a
    // negative one goes on to run the command.
    if (code >= 0) return code;
    // Any exception that escapes RunCommand is printed with the tool's name and turned into
    // EXIT_INTERNAL.
    try {
        return RunCommand(line);
    } catch (const std::exception& error) {
        std::cerr << "qstpack: " << error.what() << "\n";
        return EXIT_INTERNAL;
    }
}

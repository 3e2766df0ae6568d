// The exit codes of qstpack. They are documented for users and scripts and
// keep their meaning across versions.
#ifndef TOOLS_EXIT_CODES_H
#define TOOLS_EXIT_CODES_H

enum ExitCode : int {
    EXIT_OK = 0,
    EXIT_INTERNAL = 1,       // an unexpected failure inside the tool
    EXIT_USAGE = 2,          // bad command line or option value
    EXIT_INPUT = 3,          // an input cannot be read, or is not a package
    EXIT_OUTPUT = 4,         // an output cannot be written
    EXIT_DAMAGED = 5,        // package faults: CRC, method, missing volume, unsafe name
    EXIT_EXECUTABLE = 6,     // the bootstrap executable or its settings block is unusable
    EXIT_NO_MATCH = 7,       // a pattern of list or extract matched no entry
    EXIT_SIGN = 8,           // installer --sign: the command failed or left no program
};

#endif

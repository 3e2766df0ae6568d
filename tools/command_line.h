// qstpack's command line: the subcommands and their options (parsed with
// CLI11), and running the chosen command.
#ifndef TOOLS_COMMAND_LINE_H
#define TOOLS_COMMAND_LINE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ship_options.h"

struct CommandLine {
    std::string command;                 // create, list, test, extract, installer
    std::string output;                  // create, installer: -o
    std::vector<std::string> inputs;     // create, installer: files and folders stored under bare names
    std::vector<std::string> trees;      // create, installer: --tree SOURCE=WINDOWSPATH
    std::string method;                  // create, installer: --method stored|zlib|lzma (default: zlib for
                                         // create, lzma for installer; set by the parser)
    unsigned blockSize = 16;             // create, installer: --block-size MiB of solid LZMA blocks
    unsigned dictionary = 0;             // create, installer: --dictionary MiB of the blocks' LZMA (0: default)
    bool sequential = false;             // create: --sequential
    uint64_t splitSize = 0;              // create, installer --tree: --split SIZE (0: one file)
    unsigned threads = 0;                // create, installer: --threads N (0: one per processor)
    unsigned codePage = 1252;            // every command: --codepage of the stored names
    std::string package;                 // list, test, extract; installer --package
    std::string folder = ".";            // extract: -C
    std::vector<std::string> patterns;   // list, extract
    bool overwrite = false;              // extract: --overwrite
    bool keep = false;                   // extract: --keep
    bool verbose = false;                // --verbose: the package library's error codes in messages
    std::string bootstrap;               // installer --bootstrap
    std::string settings;                // installer --settings
    std::string name;                    // installer --name (with --tree)
    std::vector<std::string> languages;  // installer --language
    bool classic = false;                // installer --classic
    std::string setupProgram;            // installer --setup
    std::string runtime;                 // installer --runtime
    ShipOptions ship;                    // installer: --scope, --publisher, --shortcut ...
    std::string sign;                    // installer --sign COMMAND ({} the file to sign)
};

// "4096", "1440K", "100M", "1G" (binary multiples) into bytes. False for
// anything else, for 0 and for sizes of 2 GiB or more.
bool ParseSize(const std::string& text, uint64_t* bytes);

// The tool's version, which --version shows.
extern const char kQstpackVersion[];

// Parses argv. Returns -1 when `line` holds a command to run; otherwise the
// exit code to end with (0 after --help or --version, EXIT_USAGE after an
// error, "unknown command X" for a first argument that names no command,
// EXIT_INPUT for an installer's product text with a control character:
// OptionWithControlCharacter), the help or the error already written to
// `out` or `err`.
int ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::ostream& out, std::ostream& err);

// Runs the parsed command; messages go to standard error, listings and
// summaries to standard output. Returns the exit code.
int RunCommand(const CommandLine& line);

// SOURCE_DATE_EPOCH: true with `set` false when unset; true with `set` and
// `time` when a decimal count of seconds that fits 32 bits (0 included);
// false otherwise.
bool SourceDateEpoch(const char* value, bool* set, uint32_t* time);

#endif

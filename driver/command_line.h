// The command line: SplitCommandLine cuts the process command line into the
// ArgumentList, GetOption walks it for options introduced by a slash,
// ReadOptions reads the bootstrap's own options with it, and
// BuildCommandLine makes the setup program's command line.
// The splitting is a function of the text alone (SplitCommandLineText), so
// it builds and is tested without the platform; SplitCommandLine only adds
// the platform's GetCommandLineA (Windows tree).
#ifndef DRIVER_COMMAND_LINE_H
#define DRIVER_COMMAND_LINE_H

#include <cstddef>
#include <cstdint>

constexpr int kMaxArguments = 128;

// Entry 0 is the program name, entries 1 to count-1 the arguments, the
// entry at `count` is null. Every entry points into one private copy of the
// command line whose delimiters were overwritten by zero bytes.
struct ArgumentList {
    int count;
    char* entries[kMaxArguments + 1];
};

extern ArgumentList argumentList;

// Splits `commandLine` (any length; null counts as empty) into
// argumentList and returns its count, 1 to 128. Returns 0, with entry 0
// null, when the copy cannot be allocated, when the text is a lone double
// quote, or when a quoted program name has no closing quote. The copy lives
// until the next split (the bootstrap splits once per process).
int SplitCommandLineText(const char* commandLine);

// SplitCommandLineText over the platform's GetCommandLineA. Windows only.
int SplitCommandLine();

// The rules of the splitting over text of either width, without changing
// it: calls visit(begin, end) for the program name and then for each
// argument ([begin, end) without its quotes), at most kMaxArguments times,
// until visit returns false. Returns false when the program name cannot be
// split (a lone double quote, a quoted name without its closing quote),
// else true.
template <typename Char, typename Visit>
bool WalkArguments(const Char* text, Visit visit) {
    auto blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    const Char* p = text;
    const Char* begin = p;
    if (*p == Char('"')) {
        begin = ++p;
        if (*p == Char(0)) return false;
        while (*p != Char(0) && *p != Char('"')) ++p;
        if (*p == Char(0)) return false;
    } else {
        while (*p != Char(0) && !blank(*p)) ++p;
    }
    for (int n = 1;; ++n) {
        // The delimiter (closing quote, blank or tab) is passed over.
        const Char* end = p;
        bool more = *p != Char(0);
        if (!visit(begin, end) || !more || n == kMaxArguments) return true;
        p = end + 1;
        while (blank(*p)) ++p;
        if (*p == Char(0)) return true;
        if (*p == Char('"')) {
            begin = ++p;
            while (*p != Char(0) && *p != Char('"')) ++p;
        } else {
            begin = p;
            while (*p != Char(0) && !blank(*p)) ++p;
        }
    }
}

// Process-wide state of GetOption; starts at {1, null, null, 0}.
struct OptionState {
    int32_t optionIndex;     // next ArgumentList entry to examine
    char* cursor;            // inside a group of option letters, else null
    char* optionArgument;    // argument of the letter just returned, or null
    char switchCharacter;    // 0 until the first call sets it to '/'
};

extern OptionState optionState;

// Returns the next option letter (0 to 255) of entries[1..count-1], '?'
// for a letter not in `options`, a ':' used as a letter, or a missing
// argument, and -1 at the end of the options. `options` holds letters, each
// followed by ':' when it takes an argument (the bootstrap passes
// kOptionLetters).
// Sets optionState.optionArgument. Arguments not starting with '/' are
// skipped; "//" or a lone "/" ends the scan. Nothing is printed.
int GetOption(int count, char* const* entries, const char* options);

// The bootstrap's options, each in either case: /l<id> (language), /s
// (silent), /v<path> (log); /l and /v take the rest of their argument or
// the next one.
constexpr const char* kOptionLetters = "l:L:sSv:V:";

struct CommandLineOptions {
    bool languageGiven;    // /l with an argument; bootstrapState->languageId holds the last readable value
    bool silent;           // /s
    const char* logPath;   // the last /v's path (inside argumentList); null without one
    int logArgument;       // the argumentList entry that holds it...
    size_t logOffset;      // ...and where in that entry it begins
    char ignored[48];      // the argument not understood, from its first unknown letter, as much as fits
};

// Scans argumentList once with GetOption and kOptionLetters into
// `options` (every field set). Each /l argument is scanned with
// ScanLanguageId into bootstrapState->languageId (when there is a state),
// the last readable one winning. A letter GetOption refuses ('?') ends the
// scan at once: the letters after it in the same argument are not read as
// options, and the argument from that letter on goes into `ignored`.
void ReadOptions(CommandLineOptions* options);

// The setup program's command line "<programPath> <arguments>" into
// `commandLine` (`size` bytes). The arguments are `argumentFormat` (a
// language library's text) expanded by ExpandFormat with `ownPath`, then one
// blank and `tail` when it is not empty; they must fit in 512 bytes. The
// program path is quoted only when it holds a blank or a tab, so that the
// setup program's own argument splitting finds its arguments where they
// belong. False when a piece does not fit: the command line is then refused
// rather than cut, since a cut argument would be handed on as if it were
// whole.
bool BuildCommandLine(const char* argumentFormat, const char* programPath, const char* ownPath,
                      const char* tail, char* commandLine, size_t size);

#endif

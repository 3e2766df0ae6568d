// Splitting, option parsing and the setup program's command line over plain
// text; no platform calls.
#include "driver/command_line.h"

#include <cstdlib>
#include <cstring>

#include "driver/bootstrap_state.h"
#include "driver/bounded_text.h"
#include "driver/language.h"

ArgumentList argumentList = {0, {nullptr}};
OptionState optionState = {1, nullptr, nullptr, 0};

namespace {

// The private copy behind argumentList. Kept so that a later split (tests)
// frees the earlier one instead of leaking it.
char* commandLineCopy = nullptr;

}  // namespace

int SplitCommandLineText(const char* commandLine) {
    argumentList.entries[0] = nullptr;
    argumentList.count = 0;
    if (commandLine == nullptr) {
        commandLine = "";
    }
    size_t length = strlen(commandLine);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) {
        return 0;
    }
    memcpy(copy, commandLine, length + 1);
    free(commandLineCopy);
    commandLineCopy = copy;

    int count = 0;
    bool split = WalkArguments<char>(copy, [&count](const char* begin, const char* end) {
        // The copy is ours: the delimiter becomes the entry's zero byte.
        *const_cast<char*>(end) = '\0';
        argumentList.entries[count++] = const_cast<char*>(begin);
        argumentList.entries[count] = nullptr;
        return true;
    });
    if (!split) {
        return 0;
    }
    argumentList.count = count;
    return count;
}

namespace {

int EndOptions() {
    optionState.cursor = nullptr;
    optionState.optionArgument = nullptr;
    return -1;
}

int OptionError() {
    optionState.optionArgument = nullptr;
    return '?';
}

}  // namespace

int GetOption(int count, char* const* entries, const char* options) {
    OptionState& s = optionState;
    if (s.switchCharacter == 0) {
        s.switchCharacter = '/';
    }
    if (s.optionIndex >= count) {
        return EndOptions();
    }
    if (s.cursor == nullptr) {
        for (;;) {
            char* entry = entries[s.optionIndex];
            if (entry == nullptr) {
                return EndOptions();
            }
            if (entry[0] != s.switchCharacter) {
                if (++s.optionIndex >= count) {
                    return EndOptions();
                }
                continue;
            }
            if (entry[1] == s.switchCharacter) {
                ++s.optionIndex;
                return EndOptions();
            }
            s.cursor = entry + 1;
            break;
        }
    }
    unsigned char letter = static_cast<unsigned char>(*s.cursor++);
    if (letter == '\0') {
        ++s.optionIndex;
        return EndOptions();
    }
    const char* declared = letter == ':' ? nullptr : strchr(options, letter);
    if (declared == nullptr) {
        return OptionError();
    }
    if (declared[1] == ':') {
        ++s.optionIndex;
        if (*s.cursor != '\0') {
            s.optionArgument = s.cursor;
        } else if (s.optionIndex < count) {
            s.optionArgument = entries[s.optionIndex++];
        } else {
            return OptionError();
        }
        s.cursor = nullptr;
        return letter;
    }
    if (*s.cursor == '\0') {
        ++s.optionIndex;
        s.cursor = nullptr;
    }
    s.optionArgument = nullptr;
    return letter;
}

void ReadOptions(CommandLineOptions* options) {
    *options = CommandLineOptions{false, false, nullptr, 0, 0, ""};
    size_t ignored = 0;
    int letter;
    while ((letter = GetOption(argumentList.count, argumentList.entries, kOptionLetters)) != -1) {
        const char* argument = optionState.optionArgument;
        switch (letter) {
        case 'l':
        case 'L':
            if (bootstrapState != nullptr) ScanLanguageId(argument, &bootstrapState->languageId);
            options->languageGiven = true;
            break;
        case 's':
        case 'S':
            options->silent = true;
            break;
        case 'v':
        case 'V':
            // The path stands in the entry before optionIndex: the rest of
            // the letter's own entry, or the whole next one.
            options->logPath = argument;
            options->logArgument = optionState.optionIndex - 1;
            options->logOffset = static_cast<size_t>(argument - argumentList.entries[options->logArgument]);
            break;
        default: {
            // A letter we do not know makes its whole argument someone
            // else's (the setup program's): the letters after it are not
            // ours. Read on, "/D=C:\Example" would set the language "e" and
            // "/norestart" would make the run silent. So the scan ends with
            // this argument, all of which is kept as not understood.
            const char* rest = optionState.cursor != nullptr ? optionState.cursor - 1 : "?";
            for (; *rest != '\0' && ignored + 1 < sizeof options->ignored; ++rest) options->ignored[ignored++] = *rest;
            options->ignored[ignored] = '\0';
            if (optionState.cursor != nullptr) optionState.cursor += strlen(optionState.cursor);
            break;
        }
        }
    }
}

bool BuildCommandLine(const char* argumentFormat, const char* programPath, const char* ownPath,
                      const char* tail, char* commandLine, size_t size) {
    char arguments[kMessageSize];
    if (!ExpandFormat(arguments, sizeof arguments, argumentFormat, ownPath, 0)) return false;
    if (*tail && (!Append(arguments, sizeof arguments, " ") || !Append(arguments, sizeof arguments, tail)))
        return false;
    const char* quote = strpbrk(programPath, " \t") ? "\"" : "";
    return FormatText(commandLine, size, "%s%s%s %s", quote, programPath, quote, arguments);
}

// Splitting, option parsing and the setup program's command line over plain
// text; no platform calls.
#include "driver/command_line.h"

#include <cstdlib>
#include <cstring>

#include "driver/bootstrap_state.h"
#include "driver/bounded_text.h"

ArgumentList argumentList = {0, {nullptr}};
OptionState optionState = {1, nullptr, nullptr, 0};

namespace {

// The private copy behind argumentList. Kept so that a later split (tests)
// frees the earlier one instead of leaking it.
char* commandLineCopy = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

    char* p = copy;
    char* name = p;
    if (*p == '"') {
        name = ++p;
        if (*p == '\0') {
            return 0;
        }
        char* close = strchr(p, '"');
        if (close == nullptr) {
            return 0;
        }
        *close = '\0';
        p = close + 1;
    } else {
        while (*p != '\0' && !IsBlank(*p)) {
            ++p;
        }
        if (*p != '\0') {
            *p++ = '\0';
        }
    }
    argumentList.entries[0] = name;
    argumentList.entries[1] = nullptr;

    int count = 1;
    for (;;) {
        while (IsBlank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        char* start = p;
        if (*p == '"') {
            start = ++p;
            while (*p != '\0' && *p != '"') {
                ++p;
            }
        } else {
            while (*p != '\0' && !IsBlank(*p)) {
                ++p;
            }
        }
        argumentList.entries[count++] = start;
        argumentList.entries[count] = nullptr;
        if (*p == '\0') {
            break;
        }
        *p++ = '\0';
        if (count == kMaxArguments) {
            break;
        }
    }
    argumentList.count = count;
    return count;
}

void ResetOptionState() {
    optionState = OptionState{1, nullptr, nullptr, 0};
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

bool BuildCommandLine(const char* argumentFormat, const char* programPath, const char* ownPath,
                      const char* tail, char* commandLine, size_t size) {
    char arguments[kMessageSize];
    if (!ExpandFormat(arguments, sizeof arguments, argumentFormat, ownPath, 0)) return false;
    if (*tail && (!Append(arguments, sizeof arguments, " ") || !Append(arguments, sizeof arguments, tail)))
        return false;
    const char* quote = strpbrk(programPath, " \t") ? "\"" : "";
    return FormatText(commandLine, size, "%s%s%s %s", quote, programPath, quote, arguments);
}

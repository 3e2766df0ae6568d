// The setup program's options, read from the raw command line.
#include "setup_options.h"

#include <cwctype>
#include <vector>

namespace {

// Each character is compared after towupper; `text` may run past the prefix, so callers that need
// a whole-word match check the length or the next character themselves.
bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        if (towupper(text[i]) != towupper(prefix[i])) return false;
    }
    return true;
}

// The arguments of `line` by the usual rules: blanks separate, double quotes
// group (and are dropped), a doubled quote inside quotes stands for one.
std::vector<std::wstring> SplitArguments(const std::wstring& line) {
    std::vector<std::wstring> arguments;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) i++;
        if (i == line.size()) break;
        std::wstring argument;
        bool quoted = false;
        for (; i < line.size(); i++) {
            wchar_t c = line[i];
            // Inside quotes, `""` adds one quote and skips the second: "a ""b"" c" gives a "b" c.
            // Outside quotes, `""` only toggles quoting twice and yields an empty argument.
            if (c == L'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    argument += L'"';
                    i++;
                } else {
                    quoted = !quoted;
                }
            } else if (!quoted && (c == L' ' || c == L'\t')) {
                break;
            } else {
                argument += c;
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// The line without the program in front.
std::wstring ArgumentPart(const std::wstring& line, const std::wstring& program) {
    // The program's path may hold blanks because the bootstrap puts it in front unquoted. It
    // matches only when an end or a blank follows, and the leading blank of the rest is kept for
    // the splitter.
    if (!program.empty() && StartsWithIgnoringCase(line, program) &&
        (line.size() == program.size() || line[program.size()] == L' ' || line[program.size()] == L'\t')) {
        return line.substr(program.size());
    }
    // Otherwise the first argument is skipped by quote toggling alone, so "C:\My Dir\setup.exe" /s
    // leaves " /s".
    size_t i = 0;
    while (i < line.size() && line[i] == L' ') i++;
    bool quoted = false;
    for (; i < line.size(); i++) {
        if (line[i] == L'"') quoted = !quoted;
        if (!quoted && (line[i] == L' ' || line[i] == L'\t')) break;
    }
    return line.substr(i);
}

std::wstring Trimmed(std::wstring text) {
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.pop_back();
    size_t start = text.find_first_not_of(L" \t");
    text = start == std::wstring::npos ? std::wstring() : text.substr(start);
    // Blanks and tabs are trimmed from both ends before one enclosing pair of quotes is removed,
    // so "  \"C:\x\"  " gives C:\x.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    return text;
}

// The next "/D=" at or after `from`, in either case.
size_t FindFolderOption(const std::wstring& text, size_t from) {
    // The bound `at + 3 <= size` keeps all three compared characters inside the text.
    for (size_t at = from; at + 3 <= text.size(); ++at) {
        if (text[at] == L'/' && towupper(text[at + 1]) == L'D' && text[at + 2] == L'=') return at;
    }
    return std::wstring::npos;
}

}  // namespace

SetupOptions ParseSetupCommandLine(const std::wstring& commandLine, const std::wstring& program) {
    SetupOptions options;
    std::wstring rest = ArgumentPart(commandLine, program);
    // /D= comes last and takes the rest of the line, blanks and all.
    // A shell that quotes arguments with blanks gives "/D=C:\My Dir".
    size_t folder = std::wstring::npos;
    bool quoted = false;
    // The loop keeps the last /D= that begins an argument: one at the start, after a blank or tab,
    // or after a quote that itself follows one. A /D= inside another argument, such as /vC:\a/D=b,
    // is ignored.
    for (size_t at = FindFolderOption(rest, 0); at != std::wstring::npos; at = FindFolderOption(rest, at + 1)) {
        size_t start = at > 0 && rest[at - 1] == L'"' ? at - 1 : at;
        if (start == 0 || rest[start - 1] == L' ' || rest[start - 1] == L'\t') {
            folder = start;
            quoted = start != at;
        }
    }
    if (folder != std::wstring::npos) {
        // The skip is three characters for /D= or four for "/D=. For " /s \"/D=C:\My Dir\"" the
        // value after the skip is C:\My Dir", and the next line drops its closing quote.
        std::wstring value = Trimmed(rest.substr(folder + (quoted ? 4 : 3)));
        if (quoted && !value.empty() && value.back() == L'"') value.pop_back();
        options.folder = value;
        // Everything from /D= on is cut off, so only the options before it reach the splitter.
        rest.erase(folder);
    }
    std::vector<std::wstring> arguments = SplitArguments(rest);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        // Too short, no leading slash, or "//" all count as unknown, and the argument is kept as
        // given.
        if (argument.size() < 2 || argument[0] != L'/' || argument[1] == L'/') {
            options.unknown.push_back(argument);
            continue;
        }
        // The exact length makes the word match whole; a longer word falls through to letter
        // parsing, where 'a' is unknown.
        if (argument.size() == 15 && StartsWithIgnoringCase(argument, L"/allowdowngrade")) {
            options.allowDowngrade = true;
            continue;
        }
        if (argument.size() == 18 && StartsWithIgnoringCase(argument, L"/replaceotherscope")) {
            options.replaceOtherScope = true;
            continue;
        }
        // Letters are read in order: 's' sets silent and moves on, while a letter that takes a
        // value ends the group. "/sv LOG" sets silent and, since nothing follows v, takes "LOG" as
        // the log and skips it.
        for (size_t at = 1; at < argument.size(); ++at) {
            wchar_t letter = static_cast<wchar_t>(towlower(argument[at]));
            if (letter == L's') {
                options.silent = true;
                continue;
            }
            std::wstring* value = letter == L'b'   ? &options.installer
                                  : letter == L'v' ? &options.logPath
                                  : letter == L'u' ? &options.uninstallFolder
                                  : letter == L'h' ? &options.handles
                                                   : nullptr;
            std::wstring language;
            // The value of /l is read into a local string, because only whether one was given is
            // kept.
            if (letter == L'l') value = &language;
            if (value == nullptr) {
                // The whole argument is recorded once, but letters before the unknown one (an 's')
                // have already taken effect.
                options.unknown.push_back(argument);
                break;
            }
            // The value is the rest of the group, else the next argument:
            // one /v gives both programs the same log.
            if (at + 1 < argument.size())
                *value = argument.substr(at + 1);
            else if (i + 1 < arguments.size())
                *value = arguments[++i];
            else
                options.unknown.push_back(argument);
            // An empty value, such as one taken from an empty quoted argument, leaves
            // languageGiven false.
            if (letter == L'l' && !language.empty()) options.languageGiven = true;
            break;
        }
    }
    return options;
}

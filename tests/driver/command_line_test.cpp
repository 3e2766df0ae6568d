// SplitCommandLineText, GetOption and BuildCommandLine over tables of
// command lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/bootstrap_state.h"
#include "driver/command_line.h"

namespace {

// GetOption's state at the start of a scan; the bootstrap scans once, these
// tests many times.
const OptionState kOptionStart = {1, nullptr, nullptr, 0};

std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (int i = 0; i < argumentList.count; ++i) {
        out.push_back(argumentList.entries[i]);
    }
    return out;
}

using Strings = std::vector<std::string>;

// Splitting: program name (quoted or not), quotes, blanks and tabs, no
// escapes, and the failures.
TEST(SplitCommandLine, SplitsAsTheTextSays) {
    struct Case {
        const char* line;
        int count;
        Strings entries;
    };
    const Case kCases[] = {
        {"", 1, {""}},
        {"setup.exe", 1, {"setup.exe"}},
        {"\"C:\\Program Files\\setup.exe\"/l0409", 2, {"C:\\Program Files\\setup.exe", "/l0409"}},
        {"\"C:\\a b\\s.exe\" /l 0409", 3, {"C:\\a b\\s.exe", "/l", "0409"}},
        {"s.exe \t a\t\"b c\"d  ", 4, {"s.exe", "a", "b c", "d"}},
        {"s.exe \"open to the end", 2, {"s.exe", "open to the end"}},
        {"s.exe a\"b c\\\"", 3, {"s.exe", "a\"b", "c\\\""}},
        {"s.exe \"\"", 2, {"s.exe", ""}},
        {"\"\"", 1, {""}},
        {"\"", 0, {}},
        {"\"unclosed name", 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.count, SplitCommandLineText(c.line));
        EXPECT_EQ(c.entries, Entries());
        EXPECT_EQ(nullptr, argumentList.entries[argumentList.count]);
        if (c.count == 0) {
            EXPECT_EQ(nullptr, argumentList.entries[0]);
        }
    }
}

// More than 127 arguments: the count stops at 128 and the rest is ignored.
TEST(SplitCommandLine, KeepsAtMost128Entries) {
    std::string line = "prog";
    for (int i = 1; i <= 130; ++i) {
        line += " a" + std::to_string(i);
    }
    ASSERT_EQ(128, SplitCommandLineText(line.c_str()));
    EXPECT_STREQ("a1", argumentList.entries[1]);
    EXPECT_STREQ("a127", argumentList.entries[127]);
    EXPECT_EQ(nullptr, argumentList.entries[128]);

    // A line of any length is copied, not cut.
    std::string huge = "prog /l" + std::string(100000, 'x');
    ASSERT_EQ(2, SplitCommandLineText(huge.c_str()));
    EXPECT_EQ(100002u, std::string(argumentList.entries[1]).size());
}

// The results of GetOption("l:L:") over a command line, in order, up to -1;
// each letter with its argument.
std::vector<std::string> Scan(const char* line) {
    optionState = kOptionStart;
    int count = SplitCommandLineText(line);
    std::vector<std::string> out;
    for (int guard = 0; guard < 20; ++guard) {
        int r = GetOption(count, argumentList.entries, "l:L:");
        if (r == -1) {
            out.push_back("end");
            break;
        }
        std::string item(1, static_cast<char>(r));
        if (optionState.optionArgument != nullptr) {
            item += "=" + std::string(optionState.optionArgument);
        }
        out.push_back(item);
    }
    return out;
}

TEST(GetOption, FindsTheLanguageOptionAsDescribed) {
    struct Case {
        const char* line;
        Strings results;
    };
    const Case kCases[] = {
        {"p", {"end"}},
        {"p /l0409", {"l=0409", "end"}},
        {"p /l 0409", {"l=0409", "end"}},
        {"p /L 0409", {"L=0409", "end"}},
        {"p /L0409", {"L=0409", "end"}},
        {"p -l 0409", {"end"}},
        {"p x /l 0409", {"l=0409", "end"}},
        {"p /x /l 0409", {"?", "end"}},
        {"p // /l 0409", {"end"}},
        {"p / /l 0409", {"end"}},
        {"p /l", {"?", "end"}},
        {"p /: /l1", {"?", "end"}},
        {"p /l0407 /L 0C07", {"l=0407", "L=0C07", "end"}},
        {"p /lL x", {"l=L", "end"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.results, Scan(c.line));
    }
}

// Letters without arguments share one argument; the last may take the next
// entry; errors leave the cursor behind the offending letter.
TEST(GetOption, GroupsLettersAndKeepsScanning) {
    optionState = kOptionStart;
    char a[] = "/ab";
    char b[] = "/cq";
    char c[] = "val";
    char* entries[] = {nullptr, a, b, c, nullptr};
    EXPECT_EQ('a', GetOption(4, entries, "abc:"));
    EXPECT_EQ('b', GetOption(4, entries, "abc:"));
    EXPECT_EQ(nullptr, optionState.optionArgument);
    EXPECT_EQ('c', GetOption(4, entries, "abc:"));
    EXPECT_STREQ("q", optionState.optionArgument);
    EXPECT_EQ(3, optionState.optionIndex);
    EXPECT_EQ(-1, GetOption(4, entries, "abc:"));
    EXPECT_EQ(-1, GetOption(4, entries, "abc:"));
    EXPECT_EQ('/', optionState.switchCharacter);
}

// The bootstrap's options in one scan: the last readable /l wins and an
// unreadable one still counts as given; /s and /v in either case, grouped or
// not, /v's path attached or in the next entry, where it stands kept for the
// log; an unknown letter ends the scan: the rest of its argument is kept as
// not understood and none of its letters counts.
TEST(ReadOptions, ReadsLanguageSilentAndLog) {
    struct Case {
        const char* line;
        bool languageGiven;
        uint32_t id;
        bool silent;
        const char* logPath;  // null: none
        int logArgument;
        size_t logOffset;
        const char* ignored;
    };
    const Case kCases[] = {
        {"setup.exe", false, 0xDEAD, false, nullptr, 0, 0, ""},
        {"setup.exe /l0407", true, 0x0407, false, nullptr, 0, 0, ""},
        {"setup.exe /L 040c", true, 0x040C, false, nullptr, 0, 0, ""},
        {"setup.exe /l0407 /l0409", true, 0x0409, false, nullptr, 0, 0, ""},
        {"setup.exe /lzz", true, 0xDEAD, false, nullptr, 0, 0, ""},
        {"setup.exe /l", false, 0xDEAD, false, nullptr, 0, 0, "l"},
        {"setup.exe 0407", false, 0xDEAD, false, nullptr, 0, 0, ""},
        {"setup.exe /s /l0407", true, 0x0407, true, nullptr, 0, 0, ""},
        {"setup.exe /S", false, 0xDEAD, true, nullptr, 0, 0, ""},
        {"setup.exe /vC:\\a.log", false, 0xDEAD, false, "C:\\a.log", 1, 2, ""},
        {"setup.exe /s /V \"C:\\my logs\\a.log\"", false, 0xDEAD, true, "C:\\my logs\\a.log", 3, 0, ""},
        {"setup.exe /svx.log /v y.log", false, 0xDEAD, true, "y.log", 3, 0, ""},
        {"setup.exe /sv x.log", false, 0xDEAD, true, "x.log", 2, 0, ""},
        {"setup.exe /v", false, 0xDEAD, false, nullptr, 0, 0, "v"},
        {"setup.exe /x /s /l0407", false, 0xDEAD, false, nullptr, 0, 0, "x"},
        {"setup.exe /s /qn /l0407", false, 0xDEAD, true, nullptr, 0, 0, "qn"},
        {"setup.exe /l0407 /x", true, 0x0407, false, nullptr, 0, 0, "x"},
        {"setup.exe product /s", false, 0xDEAD, true, nullptr, 0, 0, ""},
        // The setup program's own options: none of their letters is ours.
        {"setup.exe /s \"/D=C:\\Example Silent\"", false, 0xDEAD, true, nullptr, 0, 0, "D=C:\\Example Silent"},
        {"setup.exe /norestart /s", false, 0xDEAD, false, nullptr, 0, 0, "norestart"},
        {"setup.exe /sD=C:\\Files", false, 0xDEAD, true, nullptr, 0, 0, "D=C:\\Files"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        ASSERT_NE(nullptr, CreateBootstrapState(nullptr));
        bootstrapState->languageId = 0xDEAD;
        SplitCommandLineText(c.line);
        optionState = kOptionStart;
        CommandLineOptions options;
        ReadOptions(&options);
        EXPECT_EQ(c.languageGiven, options.languageGiven);
        EXPECT_EQ(c.id, bootstrapState->languageId);
        EXPECT_EQ(c.silent, options.silent);
        if (c.logPath == nullptr) {
            EXPECT_EQ(nullptr, options.logPath);
        } else {
            ASSERT_NE(nullptr, options.logPath);
            EXPECT_STREQ(c.logPath, options.logPath);
            EXPECT_EQ(c.logArgument, options.logArgument);
            EXPECT_EQ(c.logOffset, options.logOffset);
            EXPECT_EQ(argumentList.entries[options.logArgument] + options.logOffset, options.logPath);
        }
        EXPECT_STREQ(c.ignored, options.ignored);
        ReleaseBootstrapState();
    }
    optionState = kOptionStart;
}

// The rules of the splitting over wide text find the same arguments as
// over the ANSI text (what the log's path is looked up by).
TEST(WalkArguments, FindsTheSameArgumentsInWideText) {
    const char* const kLines[] = {"\"C:\\a b\\s.exe\"/l0409 /v \"x y\" z", "s.exe \t a\t\"b c\"d  ", "s.exe a\"b c", "\"\"",
                                  "\"", "\"unclosed"};
    for (const char* line : kLines) {
        SCOPED_TRACE(line);
        std::vector<std::string> narrow;
        bool narrowSplit = WalkArguments(line, [&](const char* b, const char* e) {
            narrow.emplace_back(b, e);
            return true;
        });
        std::u16string wideLine(line, line + strlen(line));
        std::vector<std::string> wide;
        bool wideSplit = WalkArguments(wideLine.c_str(), [&](const char16_t* b, const char16_t* e) {
            wide.emplace_back(b, e);
            return true;
        });
        EXPECT_EQ(narrowSplit, wideSplit);
        EXPECT_EQ(narrow, wide);
        EXPECT_EQ(narrowSplit ? SplitCommandLineText(line) : 0, static_cast<int>(narrow.size()));
    }
}

// The setup program's command line: the program path quoted only when it
// holds a blank, the format's "%s" taking the installer's path, the tail
// after one blank; refused, never cut, when a piece does not fit.
TEST(BuildCommandLine, QuotesExpandsAndRefusesWhatDoesNotFit) {
    struct Case {
        const char* what;
        std::string format, program, own, tail;
        const char* expected;  // null: refused
    };
    const std::string longTail(480, 't');
    const Case kCases[] = {
        {"plain", "\"/b%s\"", "C:\\T\\KVSETUP.EXE", "C:\\In\\setup.exe", "",
         "C:\\T\\KVSETUP.EXE \"/bC:\\In\\setup.exe\""},
        {"tail appended", "\"/b%s\"", "C:\\T\\KVSETUP.EXE", "C:\\setup.exe", "/s a%sb",
         "C:\\T\\KVSETUP.EXE \"/bC:\\setup.exe\" /s a%sb"},
        {"blank in the program path", "/b%s", "C:\\My Temp\\KVSETUP.EXE", "C:\\s.exe", "",
         "\"C:\\My Temp\\KVSETUP.EXE\" /bC:\\s.exe"},
        {"tab in the program path", "%s", "C:\\a\tb\\K.EXE", "x", "", "\"C:\\a\tb\\K.EXE\" x"},
        {"empty format", "", "C:\\K.EXE", "x", "", "C:\\K.EXE "},
        {"format's own conversions", "%d %% %x", "C:\\K.EXE", "x", "", "C:\\K.EXE 0 % %x"},
        {"arguments too long", "%s", "C:\\K.EXE", "x", longTail + longTail, nullptr},
        {"whole line too long", "%s", "C:\\" + std::string(40, 'p'), "x", longTail, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        char line[512];
        bool built = BuildCommandLine(c.format.c_str(), c.program.c_str(), c.own.c_str(), c.tail.c_str(),
                                      line, sizeof line);
        ASSERT_EQ(c.expected != nullptr, built);
        if (built) {
            EXPECT_STREQ(c.expected, line);
        }
    }
}

}  // namespace

// SplitCommandLineText, GetOption and BuildCommandLine over tables of
// command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"

namespace {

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
    ResetOptionState();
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
    ResetOptionState();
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

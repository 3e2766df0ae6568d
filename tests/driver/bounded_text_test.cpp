// Append and ExpandFormat: what a language library's format becomes, and
// that nothing is written past a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/bounded_text.h"

namespace {

TEST(Append, AddsOnlyWhatFits) {
    char buffer[8] = "abc";
    EXPECT_TRUE(Append(buffer, sizeof buffer, "def"));
    EXPECT_STREQ("abcdef", buffer);
    EXPECT_FALSE(Append(buffer, sizeof buffer, "gh"));
    EXPECT_STREQ("abcdef", buffer) << "unchanged when it does not fit";
    EXPECT_TRUE(Append(buffer, sizeof buffer, "g"));
    EXPECT_STREQ("abcdefg", buffer);
}

// Only "%s", "%d" and "%%" are expanded; the text taken by "%s" is never
// read as a format itself.
TEST(ExpandFormat, ExpandsThreeSequencesAndCutsSafely) {
    struct Case {
        const char* format;
        size_t size;
        bool whole;
        const char* expected;
    };
    const Case kCases[] = {
        {"Cannot start %s (%d).", 64, true, "Cannot start a%n%s (-5)."},
        {"100%% %x %", 64, true, "100% %x %"},
        {"%s%s", 64, true, "a%n%sa%n%s"},
        {"", 64, true, ""},
        {"abc%s", 6, false, "abca%"},
        {"%d%d", 3, false, "-5"},
        {"x", 1, false, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.format);
        char buffer[72];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.whole, ExpandFormat(buffer, c.size, c.format, "a%n%s", -5));
        EXPECT_STREQ(c.expected, buffer);
        EXPECT_EQ('#', buffer[c.size]) << "write past the buffer";
    }
    char untouched = '#';
    EXPECT_FALSE(ExpandFormat(&untouched, 0, "x", "", 0));
    EXPECT_EQ('#', untouched);
}

}  // namespace

// Extraction paths: stored names of every shape map below the target folder
// or are refused.
#include <gtest/gtest.h>

#include "entry_path.h"

// Every stored name, whatever its drive, share or slash form, becomes a path relative to the
// target with forward slashes: drive prefixes and leading separators drop, a UNC server becomes a
// folder, and dots inside a name stay.
TEST(ToolEntryPath, SafeNamesMapBelowTheFolder) {
    struct Case {
        const char* name;
        const char* relative;
    };
    const Case kCases[] = {
        {"SETUP.LNG", "SETUP.LNG"},
        {"C:\\Program Files\\Example\\app.exe", "Program Files/Example/app.exe"},
        {"c:relative.txt", "relative.txt"},
        {"\\\\server\\share\\x.txt", "server/share/x.txt"},
        {"/abs/unix/path", "abs/unix/path"},
        {"dir/sub\\file", "dir/sub/file"},
        {"a..b\\...c", "a..b/...c"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string relative;
        std::string reason;
        EXPECT_TRUE(EntryRelativePath(c.name, &relative, &reason)) << reason;
        EXPECT_EQ(relative, c.relative);
    }
}

TEST(ToolEntryPath, UnsafeNamesAreRefused) {
    // Refused: any .. step or . step, a name ending in a dot or blank, empty parts, a colon past
    // the drive, device names with or without an extension, and control characters; each refusal
    // must give a reason.
    const char* const kNames[] = {
        "..\\evil.txt", "C:\\..\\evil.txt", "a/../../evil", "dir\\..", "...", " . ", "dir\\name.", "name ",
        "C:\\dir\\", "", "C:", "\\", "dir\\a:b", "dir/", "file.txt:stream", "CON", "dir\\nul.txt", "com1", "LPT9.log",
        "tab\there", "dir/./sub", "dir\\\\file",
    };
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        std::string relative;
        std::string reason;
        EXPECT_FALSE(EntryRelativePath(name, &relative, &reason));
        EXPECT_FALSE(reason.empty());
    }
}

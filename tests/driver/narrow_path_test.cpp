// NarrowPath and ReadModulePath for real: folders named outside the ANSI
// code page come out in their short form, and a path without a usable form
// is refused rather than turned into '?'.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "driver/narrow_path.h"

namespace {

DWORD WINAPI NoShortForm(LPCWSTR, LPWSTR, DWORD) { return 0; }
// A short-path function that always returns 0, the failure result, so the Greek folder is left
// with no short form to fall back on.
DWORD WINAPI GreekShortForm(LPCWSTR, LPWSTR shortPath, DWORD size) {
    // Hands back a short form that still holds an Omega, outside the ANSI code page, so NarrowPath
    // must refuse it as well; lstrcpynW cuts the copy to `size` characters including the zero, and
    // the result is the length copied.
    return static_cast<DWORD>(lstrlenW(lstrcpynW(shortPath, L"C:\\\x03A9MEGA~1", static_cast<int>(size))));
}

TEST(NarrowPath, GivesAFormTheAnsiFunctionsOpen) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring greek = std::wstring(temp) + L"qst_\x03A9\x03BC\x03AD\x03B3\x03B1";
    std::wstring plain = std::wstring(temp) + L"qst_plain";
    // A folder that already exists only makes CreateDirectoryW fail, and the cases still find it.
    for (const std::wstring& folder : {greek, plain}) CreateDirectoryW(folder.c_str(), nullptr);
    struct Case {
        const char* what;
        std::wstring path;
        ShortPathFunction shortPath;
        bool found;
    };
    const Case cases[] = {
        {"in the code page: as it is", plain, nullptr, true},
        {"outside: the short form", greek, nullptr, true},
        {"outside, no short form", greek, NoShortForm, false},
        {"outside, a short form outside too", greek, GreekShortForm, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer starts non-empty so that a refused case proves NarrowPath emptied it.
        char narrow[MAX_PATH] = "x";
        EXPECT_EQ(c.found, NarrowPath(c.path.c_str(), narrow, sizeof narrow, c.shortPath));
        if (c.found) {
            // A '?' would mark a lossy conversion; opening the result with an ANSI call proves it
            // names the real folder.
            EXPECT_EQ(nullptr, strchr(narrow, '?')) << narrow;
            EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(narrow)) << narrow;
        } else {
            EXPECT_STREQ("", narrow);
        }
    }
    char tooSmall[4];
    // Four bytes cannot hold the temp path plus "qst_plain", so the call must fail rather than cut
    // the path.
    EXPECT_FALSE(NarrowPath(plain.c_str(), tooSmall, sizeof tooSmall));
    for (const std::wstring& folder : {greek, plain}) RemoveDirectoryW(folder.c_str());
}

TEST(ReadModulePath, NamesThisProgram) {
    char path[MAX_PATH];
    // Preset to a value the call must not need to touch for success.
    DWORD error = 99;
    ASSERT_TRUE(ReadModulePath(nullptr, path, sizeof path, &error));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path)) << path;
}

}  // namespace

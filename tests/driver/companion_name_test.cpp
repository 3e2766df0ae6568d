// The executable name taken after the last backslash, double-byte aware.
#include <gtest/gtest.h>

#include "driver/companion_process.h"

namespace {

// Lead bytes as in the Japanese code page (0x81-0x9F, 0xE0-0xFC).
bool ShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

TEST(ExecutableBaseName, TakesThePartAfterTheLastBackslash) {
    struct Case {
        const char* path;
        bool doubleByte;
        const char* base;
    };
    const Case kCases[] = {
        {"RiDuzero.exe", false, "RiDuzero.exe"},
        {"C:\\Program Files\\Ri\\RiDuzero.exe", false, "RiDuzero.exe"},
        {"C:\\dir\\", false, ""},
        // 0x95 0x5C is one character whose trail byte is a backslash.
        {"C:\\\x95\\RiDuzero.exe", true, "\x95\\RiDuzero.exe"},
        {"C:\\\x95\\RiDuzero.exe", false, "RiDuzero.exe"},
        {"\x95", true, "\x95"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(c.base, ExecutableBaseName(c.path, c.doubleByte ? ShiftJisLead : nullptr));
    }
}

}  // namespace

// SETUP.LNG's [Setup] keys as the setup program takes them: the keys the
// packaging tool writes give the settings, and what it never writes (a
// shortcut without a name, a gap in the numbers, an unknown scope) is
// taken as the program always took it.
#include "setup_keys.h"

#include <gtest/gtest.h>

#include "latin1_codec.h"

namespace {

ProductSettings Read(const std::string& text) {
    return ReadProductSettings(ParseLanguageFile(text), 1252, kLatin1Codec);
}

// What the packaging tool writes, in full.
TEST(SetupKeys, TheToolsKeysGiveTheSettings) {
    ProductSettings settings = Read(
        "[Language]\r\n0409=English\r\n[Setup]\r\nDefault Language=0409\r\nProductName=Example\r\nCodePage=1252\r\n"
        "Scope=user\r\nProductId=Example Corp\\Example\r\nPublisher=Example Corp\r\nProductVersion=1.2.3\r\n"
        "Shortcut1=bin\\app.exe=Example\r\nShortcut2=bin\\Tool Box.exe=Example Tools\r\nDesktopShortcut=1\r\n"
        "License=LICENSE.TXT\r\nRun=bin\\app.exe\r\nURLInfoAbout=https://example.com/\r\n"
        "HelpLink=https://example.com/help?a=1&b=2\r\n");
    EXPECT_EQ(settings.id, L"Example Corp\\Example");
    EXPECT_EQ(settings.publisher, L"Example Corp");
    EXPECT_EQ(settings.version, L"1.2.3");
    EXPECT_EQ(settings.scope, InstallScope::User);
    ASSERT_EQ(settings.shortcuts.size(), 2u);
    EXPECT_EQ(settings.shortcuts[1].target, L"bin\\Tool Box.exe");
    EXPECT_EQ(settings.shortcuts[1].name, L"Example Tools");
    EXPECT_TRUE(settings.desktopShortcut);
    EXPECT_EQ(settings.license, L"LICENSE.TXT");
    EXPECT_EQ(settings.run, L"bin\\app.exe");
    EXPECT_EQ(settings.url, L"https://example.com/");
    EXPECT_EQ(settings.helpUrl, L"https://example.com/help?a=1&b=2");
}

// Keys the tool would not write, each against what the program makes of it.
TEST(SetupKeys, OddKeysAreTakenAsTheProgramAlwaysTookThem) {
    struct Case {
        const char* what;
        const char* section;  // the lines of [Setup]
        size_t shortcuts;
        const wchar_t* id;
        InstallScope scope;
        bool desktop;
    };
    const Case kCases[] = {
        {"nothing", "", 0, L"", InstallScope::Machine, false},
        {"id derived, blanks folded", "ProductName=  My   App \nPublisher= Me \n", 0, L"Me\\My App",
         InstallScope::Machine, false},
        {"empty id derived", "ProductId=\nProductName=App\n", 0, L"App", InstallScope::Machine, false},
        {"keys in any case, the first counts", "SCOPE=User\nscope=machine\nproductid=A\nProductId=B\n", 0, L"A",
         InstallScope::User, false},
        {"unknown scope is machine", "Scope=everyone\nProductId=A\n", 0, L"A", InstallScope::Machine, false},
        {"shortcuts stop at a gap", "Shortcut1=a.exe=A\nShortcut3=c.exe=C\nProductId=A\n", 1, L"A",
         InstallScope::Machine, false},
        {"shortcuts stop at one without a name", "Shortcut1=a.exe=A\nShortcut2=b.exe=\nShortcut3=c.exe=C\nProductId=A\n",
         1, L"A", InstallScope::Machine, false},
        {"a shortcut without a target", "Shortcut1==A\nProductId=A\n", 0, L"A", InstallScope::Machine, false},
        {"a name with '=' splits at the last", "Shortcut1=a=b.exe=A\nProductId=A\n", 1, L"A", InstallScope::Machine,
         false},
        {"desktop only for 1", "DesktopShortcut=yes\nProductId=A\n", 0, L"A", InstallScope::Machine, false},
        {"desktop 1 with blanks", "DesktopShortcut = 1 \nProductId=A\n", 0, L"A", InstallScope::Machine, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ProductSettings settings = Read(std::string("[Setup]\n") + c.section + "[Other]\nScope=user\n");
        EXPECT_EQ(settings.shortcuts.size(), c.shortcuts);
        EXPECT_EQ(settings.id, c.id);
        EXPECT_EQ(settings.scope, c.scope);
        EXPECT_EQ(settings.desktopShortcut, c.desktop);
    }
    EXPECT_EQ(Read("[Setup]\nShortcut1=a=b.exe=A\n").shortcuts[0].target, L"a=b.exe");
}

}  // namespace

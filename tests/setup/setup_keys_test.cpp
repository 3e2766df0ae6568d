// SETUP.LNG's [Setup] keys as the setup program takes them: the keys the
// packaging tool writes give the settings, and what it never writes (a
// shortcut without a name, a gap in the numbers, an unknown scope) is
// taken as the program always took it.
#include "setup_keys.h"

#include <gtest/gtest.h>

#include "latin1_codec.h"

namespace {

// Every test reads settings the same way: parse the text as a language file, then read its [Setup]
// keys with code page 1252 and kLatin1Codec, so bytes outside UTF-8 mode decode by that page.
ProductSettings Read(const std::string& text) {
    return ReadProductSettings(ParseLanguageFile(text), 1252, kLatin1Codec);
}

// What the packaging tool writes, in full.
TEST(SetupKeys, TheToolsKeysGiveTheSettings) {
    // Several keys sit past where a list ends: Path4 and Keep4 follow a missing 3, Associate2 has
    // three parts instead of four, and Prerequisite3 has no '|'. The expectations below show each
    // list cut there, with everything after the break dropped too.
    ProductSettings settings = Read(
        "[Language]\r\n0409=English\r\n[Setup]\r\nDefault Language=0409\r\nProductName=Example\r\nCodePage=1252\r\n"
        "Scope=user\r\nProductId=Example Corp\\Example\r\nPublisher=Example Corp\r\nProductVersion=1.2.3\r\n"
        "Shortcut1=bin\\app.exe=Example\r\nShortcut2=bin\\Tool Box.exe=Example Tools\r\nDesktopShortcut=1\r\n"
        "License=LICENSE.TXT\r\nRun=bin\\app.exe\r\nURLInfoAbout=https://example.com/\r\n"
        "HelpLink=https://example.com/help?a=1&b=2\r\nPath1=bin\\tools\r\nPath2=bin\r\nPath4=lost\r\n"
        "Keep1=*.ini\r\nKeep2=conf\\user?.cfg\r\nKeep4=lost\r\n"
        "Associate1=.exd=Example.Document=Example Document=bin\\app.exe\r\nAssociate2=.x=Y=bin\\app.exe\r\n"
        "StartMenuFolder=Example Tools\r\nPrerequisite1=redist\\runtime.exe|/install /quiet\r\n"
        "Prerequisite2=redist\\b.exe|\r\nPrerequisite3=no bar\r\nPrerequisite4=redist\\lost.exe|\r\n");
    // A ProductId that is present and not blank is taken as written; it is not derived from
    // Publisher and ProductName.
    EXPECT_EQ(settings.id, L"Example Corp\\Example");
    // PATH folders stop at a gap, as shortcuts do.
    EXPECT_EQ(settings.paths, (std::vector<std::wstring>{L"bin\\tools", L"bin"}));
    // The wildcards in Keep values are kept as written, not expanded.
    EXPECT_EQ(settings.keep, (std::vector<std::wstring>{L"*.ini", L"conf\\user?.cfg"}));
    // File types stop at one without its four parts.
    ASSERT_EQ(settings.associations.size(), 1u);
    EXPECT_EQ(settings.associations[0].extension, L".exd");
    EXPECT_EQ(settings.associations[0].progId, L"Example.Document");
    EXPECT_EQ(settings.associations[0].description, L"Example Document");
    EXPECT_EQ(settings.associations[0].program, L"bin\\app.exe");
    EXPECT_EQ(settings.publisher, L"Example Corp");
    EXPECT_EQ(settings.version, L"1.2.3");
    EXPECT_EQ(settings.scope, InstallScope::User);
    // Shortcut2's target keeps its inner blank.
    ASSERT_EQ(settings.shortcuts.size(), 2u);
    EXPECT_EQ(settings.shortcuts[1].target, L"bin\\Tool Box.exe");
    EXPECT_EQ(settings.shortcuts[1].name, L"Example Tools");
    EXPECT_TRUE(settings.desktopShortcut);
    EXPECT_EQ(settings.license, L"LICENSE.TXT");
    EXPECT_EQ(settings.run, L"bin\\app.exe");
    EXPECT_EQ(settings.url, L"https://example.com/");
    EXPECT_EQ(settings.helpUrl, L"https://example.com/help?a=1&b=2");
    EXPECT_EQ(settings.startMenuFolder, L"Example Tools");
    // Prerequisites in order, up to one without its '|'.
    ASSERT_EQ(settings.prerequisites.size(), 2u);
    EXPECT_EQ(settings.prerequisites[0].file, L"redist\\runtime.exe");
    EXPECT_EQ(settings.prerequisites[0].arguments, L"/install /quiet");
    EXPECT_EQ(settings.prerequisites[1].file, L"redist\\b.exe");
    // "redist\\b.exe|" has the bar but nothing after it, so it counts with empty arguments rather
    // than ending the list.
    EXPECT_EQ(settings.prerequisites[1].arguments, L"");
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
    // In "keys in any case", SCOPE=User and productid=A come first, so they win over the later
    // scope=machine and ProductId=B. "desktop only for 1" shows that "yes" gives false, while " 1
    // " with blanks around it gives true.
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
        // Each section is followed by [Other] with Scope=user. The "nothing" case still expects
        // Machine, so keys outside [Setup] never reach the settings.
        ProductSettings settings = Read(std::string("[Setup]\n") + c.section + "[Other]\nScope=user\n");
        EXPECT_EQ(settings.shortcuts.size(), c.shortcuts);
        EXPECT_EQ(settings.id, c.id);
        EXPECT_EQ(settings.scope, c.scope);
        EXPECT_EQ(settings.desktopShortcut, c.desktop);
    }
    // "a=b.exe=A" splits at its last '=': target "a=b.exe", name "A". The case table only counted
    // this shortcut; here its target is checked.
    EXPECT_EQ(Read("[Setup]\nShortcut1=a=b.exe=A\n").shortcuts[0].target, L"a=b.exe");
}

// TextEncoding=UTF-8 makes the values UTF-8 and the name ProductNameUtf8;
// a file without it reads in its code page, as installers made before it.
TEST(SetupKeys, TextsAreUtf8UnderTextEncoding) {
    // A null shortcut means the case has no shortcut to check; the loop skips that check.
    struct Case {
        const char* what;
        const char* section;
        const wchar_t* product;
        const wchar_t* publisher;
        const wchar_t* id;
        const wchar_t* shortcut;
    };
    // Without TextEncoding, Publisher's bytes C3 BC are read in code page 1252 as two characters,
    // U+00C3 U+00BC, and the derived id carries them on. In the bad UTF-8 case, the lone D0
    // becomes one U+FFFD and FF FE become two. The derived id then joins them as publisher,
    // backslash, name. Under TextEncoding=UTF-8, an empty ProductNameUtf8 falls back to
    // ProductName, which is still read in the code page, so E9 becomes é.
    const Case kCases[] = {
        {"made before: the code page", "ProductName=Caf\xE9\nPublisher=M\xFCller\nShortcut1=a.exe=Caf\xE9\n",
         L"Caf\u00E9", L"M\u00FCller", L"M\u00FCller\\Caf\u00E9", L"Caf\u00E9"},
        {"UTF-8: the name beside the code page's",
         "TextEncoding=UTF-8\nProductName=Ship4 ??????\nProductNameUtf8=Ship4 \xD0\xA1\xD1\x82\xD1\x83\xD0\xB4\xD0\xB8\xD1\x8F\n"
         "Publisher=M\xC3\xBCller\nShortcut1=a.exe=\xD0\xA1\xD1\x82\n",
         L"Ship4 \u0421\u0442\u0443\u0434\u0438\u044F", L"M\u00FCller",
         L"M\u00FCller\\Ship4 \u0421\u0442\u0443\u0434\u0438\u044F", L"\u0421\u0442"},
        {"UTF-8 in any case, name from ProductName when ProductNameUtf8 is empty",
         "textencoding=utf-8\nProductName=Caf\xE9\nProductNameUtf8=\nPublisher=M\xC3\xBCller\n", L"Caf\u00E9",
         L"M\u00FCller", L"M\u00FCller\\Caf\u00E9", nullptr},
        {"ProductNameUtf8 alone means nothing", "ProductName=A\nProductNameUtf8=B\nPublisher=M\xC3\xBCller\n", L"A",
         L"M\u00C3\u00BCller", L"M\u00C3\u00BCller\\A", nullptr},
        {"another encoding is the code page", "TextEncoding=UTF-16\nProductName=A\nProductNameUtf8=B\n", L"A", L"", L"A",
         nullptr},
        {"bad UTF-8 is no crash", "TextEncoding=UTF-8\nProductNameUtf8=\xD0\nPublisher=\xFF\xFE\n", L"\uFFFD",
         L"\uFFFD\uFFFD", L"\uFFFD\uFFFD\\\uFFFD", nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // No [Other] section follows here, so the keys run to the end of the text.
        ProductSettings settings = Read(std::string("[Setup]\n") + c.section);
        EXPECT_EQ(settings.product, c.product);
        EXPECT_EQ(settings.publisher, c.publisher);
        EXPECT_EQ(settings.id, c.id);
        // Skipping here also skips the count check, so cases without Shortcut1 are not held to
        // zero shortcuts.
        if (c.shortcut == nullptr) continue;
        ASSERT_EQ(settings.shortcuts.size(), 1u);
        EXPECT_EQ(settings.shortcuts[0].name, c.shortcut);
    }
}

}  // namespace

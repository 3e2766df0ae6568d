// The reference setup program's command line: the program path in front
// without quotes, /b, /s, /v and the last option /D= with blanks.
#include "setup_options.h"
#include "language_file.h"

#include <gtest/gtest.h>

namespace {

// Each line as the bootstrap builds it, and what the setup program reads.
TEST(SetupOptions, ReadsTheBootstrapsLine) {
    const std::wstring program = L"C:\\Users\\Jo Doe\\Temp\\KVSETUP0.TMP\\KVSETUP.EXE";
    struct Case {
        std::wstring line;
        std::wstring installer;
        bool silent;
        std::wstring log;
        std::wstring folder;
        std::vector<std::wstring> unknown = {};
    };
    const Case kCases[] = {
        {program + L" \"/bC:\\My Downloads\\setup.exe\"", L"C:\\My Downloads\\setup.exe", false, L"", L""},
        {program + L" \"/bC:\\s.exe\" /s /D=C:\\Target Dir", L"C:\\s.exe", true, L"", L"C:\\Target Dir"},
        {program + L" \"/bC:\\s.exe\" /S \"/vC:\\log files\\setup.log\" /D=C:\\T  ", L"C:\\s.exe", true,
         L"C:\\log files\\setup.log", L"C:\\T"},
        // A shell quoted the folder; the bootstrap's own /l is left alone.
        {program + L" \"/bC:\\s.exe\" /l0407 \"/D=C:\\Program Files\\Ex ample\"", L"C:\\s.exe", false, L"",
         L"C:\\Program Files\\Ex ample"},
        // /D= takes the rest, even what looks like options; only after a blank.
        {program + L" \"/bC:\\s.exe\" /D=C:\\a /s b", L"C:\\s.exe", false, L"", L"C:\\a /s b"},
        {program + L" \"/bC:\\s.exe\" /vC:\\x/D=y", L"C:\\s.exe", false, L"C:\\x/D=y", L""},
        // As deployment tools write it: '/' between the parts, "..": read as
        // given (NormalisedFolder resolves it), its slashes no options.
        {program + L" \"/bC:\\s.exe\" /s /D=C:/Apps/Example", L"C:\\s.exe", true, L"", L"C:/Apps/Example"},
        {program + L" \"/bC:\\s.exe\" /s /D=C:/A/../s/D=B", L"C:\\s.exe", true, L"", L"C:/A/../s/D=B"},
        // /v with its path in the next argument, as the bootstrap takes it too.
        {program + L" \"/bC:\\s.exe\" /s /v \"C:\\my logs\\a.log\" /D=C:\\T", L"C:\\s.exe", true,
         L"C:\\my logs\\a.log", L"C:\\T"},
        // Started by hand, the program quoted; no installer.
        {L"\"C:\\Other Place\\KVSETUP.EXE\" /s", L"", true, L"", L""},
        {L"", L"", false, L"", L""},
        {program, L"", false, L"", L""},
        // /silent is /s followed by a letter nobody knows: refused, not guessed.
        {program + L" /silent", L"", true, L"", L"", {L"/silent"}},
        // Letters share a slash and are case-blind, as for the bootstrap.
        {program + L" \"/bC:\\s.exe\" /sv C:\\setup.log", L"C:\\s.exe", true, L"C:\\setup.log", L""},
        {program + L" \"/BC:\\s.exe\" /Sl0407 /VC:\\l.txt /d=C:\\T", L"C:\\s.exe", true, L"C:\\l.txt", L"C:\\T"},
        {program + L" \"/bC:\\s.exe\" \"/d=C:\\My Target\"", L"C:\\s.exe", false, L"", L"C:\\My Target"},
        // Nothing is ignored: a stray word, a doubled slash, an unknown
        // letter, a value missing at the end.
        {program + L" \"/bC:\\s.exe\" /s extra //x /q /v", L"C:\\s.exe", true, L"", L"",
         {L"extra", L"//x", L"/q", L"/v"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
        SetupOptions options = ParseSetupCommandLine(c.line, program);
        EXPECT_TRUE(options.installer == c.installer);
        EXPECT_EQ(options.silent, c.silent);
        EXPECT_TRUE(options.logPath == c.log);
        EXPECT_TRUE(options.folder == c.folder);
        EXPECT_TRUE(options.unknown == c.unknown);
    }
}

// /allowdowngrade and /replaceotherscope are words of their own, in any
// case; within a group of letters, shortened or lengthened they are not
// understood.
TEST(SetupOptions, AllowDowngradeIsOneWord) {
    const std::wstring program = L"C:\\Temp\\KVSETUP.EXE";
    struct Case {
        std::wstring arguments;
        bool allow;
        bool silent;
        std::vector<std::wstring> unknown;
        bool replace = false;
    };
    const Case kCases[] = {
        {L" /s /ReplaceOtherScope", false, true, {}, true},
        {L" /replaceotherscope /allowdowngrade", true, false, {}, true},
        {L" /sreplaceotherscope", false, true, {L"/sreplaceotherscope"}},
        {L" /replaceother", false, false, {L"/replaceother"}},
        {L" /s /allowdowngrade", true, true, {}},
        {L" /AllowDowngrade /S /D=C:\\T", true, true, {}},
        {L" /allowdowngrade", true, false, {}},
        {L" /D=C:\\a /allowdowngrade", false, false, {}},  // part of the folder
        {L" /sallowdowngrade", false, true, {L"/sallowdowngrade"}},
        {L" /allowdowngrades", false, false, {L"/allowdowngrades"}},
        {L" /allowdown", false, false, {L"/allowdown"}},
        {L" allowdowngrade", false, false, {L"allowdowngrade"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.arguments.begin(), c.arguments.end()));
        SetupOptions options = ParseSetupCommandLine(program + L" \"/bC:\\s.exe\"" + c.arguments, program);
        EXPECT_EQ(options.allowDowngrade, c.allow);
        EXPECT_EQ(options.replaceOtherScope, c.replace);
        EXPECT_EQ(options.silent, c.silent);
        EXPECT_TRUE(options.unknown == c.unknown);
    }
}

// SETUP.LNG as the profile functions read it, the name's bytes kept as
// stored for the package's code page.
TEST(SetupLanguageFile, ReadsNameAndCodePage) {
    struct Case {
        std::string text;
        std::string name;
        unsigned codePage;
    };
    const Case kCases[] = {
        {"[Language]\r\n0409=English\r\n[Setup]\r\nProductName=Caf\xe9 Cr\xe8me\r\nCodePage=1252\r\n",
         "Caf\xe9 Cr\xe8me", 1252},
        {"[ setup ]\nproductname =  Name with blanks  \ncodepage= 932 \n", "Name with blanks", 932},
        // The first occurrence counts; other sections do not.
        {"[Other]\nProductName=No\n[SETUP]\nProductName=Yes\nProductName=Again\n", "Yes", 0},
        {"[Setup]\nCodePage=12x\nProductName=\n", "", 0},
        {"[Setup]\nCodePage=99999\n", "", 0},
        {"", "", 0},
        {"ProductName=outside any section\n[Setup", "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        SetupLanguageFile file = ParseLanguageFile(c.text);
        EXPECT_EQ(c.name, file.productName);
        EXPECT_EQ(c.codePage, file.codePage);
    }
}

// Whether the bootstrap's language dialog came before us, from its line
// handed on and SETUP.LNG: then the wizard has no welcome page of its own.
TEST(SetupLanguageFile, TellsWhetherTheLanguageDialogWasShown) {
    const std::wstring program = L"C:\\T\\KVSETUP.EXE";
    const std::string two = "[Language]\r\n0409=English\r\n0407=Deutsch\r\n";
    struct Case {
        std::wstring tail;  // after the program and its /b
        std::string file;
        bool shown;
    };
    const Case kCases[] = {
        {L"", two + "[Setup]\r\nWizard97=1\r\n", true},
        {L"/vC:\\a.log /D=C:\\x", two + "[Setup]\r\nWizard97= 1 \r\n", true},
        // The user chose: /l with a value, also in a group or as the next argument.
        {L"/l0407", two + "[Setup]\r\nWizard97=1\r\n", false},
        {L"/vC:\\a.log /L 0409", two + "[Setup]\r\nWizard97=1\r\n", false},
        // Silent: no dialog, and no wizard either.
        {L"/s", two + "[Setup]\r\nWizard97=1\r\n", false},
        // The classic look's dialog has no welcome text; a number read by
        // its leading digits.
        {L"", two + "[Setup]\r\nWizard97=0\r\n", false},
        {L"", two + "[Setup]\r\n", false},
        {L"", two + "[Setup]\r\nWizard97=1x\r\n", true},
        {L"", two + "[Setup]\r\nWizard97=yes\r\n", false},
        // One language offered: the same key twice, in any case, is one.
        {L"", "[Language]\n0409=English\n[Setup]\nWizard97=1\n", false},
        {L"", "[language]\nab=x\nAB=y\n=z\n[Setup]\nWizard97=1\n", false},
        {L"", "[ LANGUAGE ]\n0409=English\n040C=Fran\xe7" "ais\n[Setup]\nWizard97=1\n", true},
        {L"", "[Setup]\nWizard97=1\n[Language (0407)]\n0409=Englisch\n0407=Deutsch\n", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.tail.begin(), c.tail.end()) + " | " + c.file);
        SetupOptions options = ParseSetupCommandLine(program + L" \"/bC:\\s.exe\" " + c.tail, program);
        EXPECT_EQ(LanguageDialogShown(ParseLanguageFile(c.file), options.languageGiven, options.silent), c.shown);
    }
}

// The shipping keys by lower-case name, the first occurrence, as stored.
TEST(SetupLanguageFile, KeepsEveryKeyOfSetup) {
    SetupLanguageFile file = ParseLanguageFile(
        "[Setup]\r\nPublisher= Caf\xe9 Corp \r\nShortcut1=bin\\a.exe=A=B\r\nPUBLISHER=Again\r\n[Other]\r\nRun=x\r\n");
    EXPECT_EQ(file.setup["publisher"], "Caf\xe9 Corp");
    EXPECT_EQ(file.setup["shortcut1"], "bin\\a.exe=A=B");
    EXPECT_EQ(file.setup.count("run"), 0u);
}

}  // namespace

// The shipping options as SETUP.LNG keys: good values become the keys the
// setup program reads, values it could not use are refused at packing time.
#include "ship_options.h"

#include <gtest/gtest.h>

#include "exit_codes.h"
#include "test_pe.h"
#include "tool_test_support.h"

namespace {

// Every option given: one key each, paths with backslashes.
TEST(ShipOptions, BecomeTheSetupProgramsKeys) {
    // Every option is set, so the expected text below also fixes the order of the keys. That order
    // comes from ShipLanguageKeys, not from the order of these assignments: ProductId comes before
    // Publisher, and the Keep keys come before Associate1.
    ShipOptions options;
    options.scope = "user";
    options.publisher = "Example Corp";
    options.id = "Example Corp\\Example";
    options.productVersion = "1.2.3";
    // Both slash forms come out as backslashes ("bin/app.exe" gives "bin\app.exe"), while the name
    // after '=' is kept as given, blanks included.
    options.shortcuts = {"bin/app.exe=Example", "bin\\Tool Box.exe=Example Tools"};
    options.desktopShortcut = true;
    // The License key names the file in upper case: "license.txt" is written as LICENSE.TXT, not
    // as the path given here.
    options.license = "license.txt";
    options.run = "bin/app.exe";
    options.url = "https://example.com/";
    // Only the key's own '=' is added. The '=' signs inside the query are kept, so the value reads
    // back as the whole address.
    options.helpUrl = "https://example.com/help?topic=a=b";
    // List options become numbered keys in the order given, starting at 1: Path1=bin\tools,
    // Path2=bin.
    options.paths = {"bin/tools", "bin"};
    // The four fields are extension, ProgID, description and program. Only the program path has
    // its slashes turned into backslashes.
    options.associations = {".exd=Example.Document=Example Document=bin/app.exe"};
    options.startMenuFolder = "Example Tools";
    // Each command is split into program and arguments joined by '|'. "redist/runtime.exe /install
    // /quiet" gives "redist\runtime.exe|/install /quiet". A quoted program loses its quotes, and a
    // program with no arguments still gets the '|' with nothing after it.
    options.prerequisites = {"redist/runtime.exe /install /quiet", "\"redist\\Runtime Two.exe\" /q", "redist\\x.exe"};
    options.keep = {"*.ini", "conf/user?.cfg"};
    std::string keys, reason;
    ASSERT_TRUE(ShipLanguageKeys(options, &keys, &reason)) << reason;
    EXPECT_EQ(keys,
              "Scope=user\r\nProductId=Example Corp\\Example\r\nPublisher=Example Corp\r\nProductVersion=1.2.3\r\n"
              "Shortcut1=bin\\app.exe=Example\r\nShortcut2=bin\\Tool Box.exe=Example Tools\r\n"
              "DesktopShortcut=1\r\nLicense=LICENSE.TXT\r\nRun=bin\\app.exe\r\nPath1=bin\\tools\r\nPath2=bin\r\n"
              "Keep1=*.ini\r\nKeep2=conf\\user?.cfg\r\n"
              "Associate1=.exd=Example.Document=Example Document=bin\\app.exe\r\nStartMenuFolder=Example Tools\r\n"
              "Prerequisite1=redist\\runtime.exe|/install /quiet\r\nPrerequisite2=redist\\Runtime Two.exe|/q\r\n"
              "Prerequisite3=redist\\x.exe|\r\nURLInfoAbout=https://example.com/\r\n"
              "HelpLink=https://example.com/help?topic=a=b\r\n");
    // Default options produce no keys at all. A false DesktopShortcut and empty lists are left out
    // rather than written as empty values.
    ASSERT_TRUE(ShipLanguageKeys(ShipOptions(), &keys, &reason));
    EXPECT_EQ(keys, "");
#ifndef _WIN32  // (the host's text is UTF-8 here; under Windows, the ANSI code page)
    // Texts beyond any one code page are stored as UTF-8, under the key
    // that says so.
    ShipOptions wide;
    // These option texts hold non-ASCII UTF-8 bytes. In the language keys they are copied byte for
    // byte, and no encoding key is added there.
    wide.publisher = "\xE4\xB8\xAD";
    wide.shortcuts = {"a.exe=\xD0\xA1"};
    wide.startMenuFolder = "\xD0\xA1 \xE4\xB8\xAD";
    ASSERT_TRUE(ShipLanguageKeys(wide, &keys, &reason)) << reason;
    EXPECT_EQ(keys, "Publisher=\xE4\xB8\xAD\r\nShortcut1=a.exe=\xD0\xA1\r\nStartMenuFolder=\xD0\xA1 \xE4\xB8\xAD\r\n");
    // A non-ASCII product name gives two keys: TextEncoding=UTF-8 first, then ProductNameUtf8
    // holding the bytes unchanged.
    ASSERT_TRUE(ShipNameKeys("Ship4 \xD0\xA1", &keys, &reason)) << reason;
    EXPECT_EQ(keys, "TextEncoding=UTF-8\r\nProductNameUtf8=Ship4 \xD0\xA1\r\n");
    // A line break would end the key's line early in the CRLF-separated text, so the name is
    // refused.
    EXPECT_FALSE(ShipNameKeys("A\nB", &keys, &reason));
#endif
    // Pre-releases are taken as given.
    for (const char* version : {"1.0.0-beta1", "2.1-rc.2", "3-x-y.0"}) {
        // "3-x-y.0" is accepted, so hyphens and dots inside the pre-release part are allowed.
        // ProductVersion is written exactly as given, suffix included.
        ShipOptions pre;
        pre.productVersion = version;
        ASSERT_TRUE(ShipLanguageKeys(pre, &keys, &reason)) << version << ": " << reason;
        EXPECT_EQ(keys, std::string("ProductVersion=") + version + "\r\n");
    }
}

// Values the setup program could not use, each alone.
TEST(ShipOptions, RefuseWhatTheSetupProgramCannotUse) {
    // Each case changes one field of default options. The start-menu cases also set one valid
    // shortcut, so the folder value is the only fault; "without shortcuts" leaves it out on
    // purpose.
    struct Case {
        const char* what;
        void (*change)(ShipOptions*);
    };
    // Version parts must fit 0 to 65535 and number at most four: "1.65536" fails on size,
    // "1.2.3.4.5" on count. The same count rule holds with a pre-release suffix. Devices such as
    // CON, NUL, AUX and COM1 are refused as path parts even with an extension, as in NUL.exe.
    const Case kCases[] = {
        {"version with letters", [](ShipOptions* o) { o->productVersion = "1.2b"; }},
        {"version of five parts", [](ShipOptions* o) { o->productVersion = "1.2.3.4.5"; }},
        {"version part too big", [](ShipOptions* o) { o->productVersion = "1.65536"; }},
        {"version empty part", [](ShipOptions* o) { o->productVersion = "1..2"; }},
        {"pre-release empty", [](ShipOptions* o) { o->productVersion = "1.0-"; }},
        {"pre-release empty identifier", [](ShipOptions* o) { o->productVersion = "1.0-beta..1"; }},
        {"pre-release with a blank", [](ShipOptions* o) { o->productVersion = "1.0-beta 1"; }},
        {"pre-release with build data", [](ShipOptions* o) { o->productVersion = "1.0-rc+5"; }},
        {"pre-release without numbers", [](ShipOptions* o) { o->productVersion = "-beta"; }},
        {"pre-release of five parts", [](ShipOptions* o) { o->productVersion = "1.2.3.4.5-rc"; }},
        {"shortcut without name", [](ShipOptions* o) { o->shortcuts = {"bin\\app.exe"}; }},
        {"shortcut empty name", [](ShipOptions* o) { o->shortcuts = {"bin\\app.exe="}; }},
        {"shortcut name with a slash", [](ShipOptions* o) { o->shortcuts = {"app.exe=A/B"}; }},
        {"shortcut out of the folder", [](ShipOptions* o) { o->shortcuts = {"..\\app.exe=A"}; }},
        {"shortcut full path", [](ShipOptions* o) { o->shortcuts = {"C:\\Windows\\app.exe=A"}; }},
        {"desktop without shortcut", [](ShipOptions* o) { o->desktopShortcut = true; }},
        {"path out of the folder", [](ShipOptions* o) { o->paths = {"bin\\..\\.."}; }},
        {"path full", [](ShipOptions* o) { o->paths = {"C:\\Windows"}; }},
        {"path rooted", [](ShipOptions* o) { o->paths = {"\\bin"}; }},
        {"path empty", [](ShipOptions* o) { o->paths = {""}; }},
        {"keep out of the folder", [](ShipOptions* o) { o->keep = {"..\\*.ini"}; }},
        {"keep full", [](ShipOptions* o) { o->keep = {"C:\\*.ini"}; }},
        {"keep empty", [](ShipOptions* o) { o->keep = {""}; }},
        {"type without a dot", [](ShipOptions* o) { o->associations = {"exd=Ex.Doc=Doc=a.exe"}; }},
        {"type with two dots", [](ShipOptions* o) { o->associations = {".e.xd=Ex.Doc=Doc=a.exe"}; }},
        {"type ProgID with a backslash", [](ShipOptions* o) { o->associations = {".exd=Ex\\Doc=Doc=a.exe"}; }},
        {"type ProgID of dots", [](ShipOptions* o) { o->associations = {".exd=..=Doc=a.exe"}; }},
        {"type without description", [](ShipOptions* o) { o->associations = {".exd=Ex.Doc==a.exe"}; }},
        {"type with three parts", [](ShipOptions* o) { o->associations = {".exd=Ex.Doc=a.exe"}; }},
        {"type program outside", [](ShipOptions* o) { o->associations = {".exd=Ex.Doc=Doc=..\\a.exe"}; }},
        {"type program a device", [](ShipOptions* o) { o->associations = {".exd=Ex.Doc=Doc=bin\\CON"}; }},
        {"run out of the folder", [](ShipOptions* o) { o->run = "bin\\..\\..\\x.exe"; }},
        {"run rooted", [](ShipOptions* o) { o->run = "\\x.exe"; }},
        {"run a device", [](ShipOptions* o) { o->run = "bin\\NUL.exe"; }},
        {"run with a dot part", [](ShipOptions* o) { o->run = "bin\\.\\x.exe"; }},
        {"start-menu folder of two parts", [](ShipOptions* o) { o->shortcuts = {"a.exe=A"}; o->startMenuFolder = "A\\B"; }},
        {"start-menu folder with a slash", [](ShipOptions* o) { o->shortcuts = {"a.exe=A"}; o->startMenuFolder = "A/B"; }},
        {"start-menu folder ..", [](ShipOptions* o) { o->shortcuts = {"a.exe=A"}; o->startMenuFolder = ".."; }},
        {"start-menu folder a device", [](ShipOptions* o) { o->shortcuts = {"a.exe=A"}; o->startMenuFolder = "COM1"; }},
        {"start-menu folder ending in a dot", [](ShipOptions* o) { o->shortcuts = {"a.exe=A"}; o->startMenuFolder = "Tools."; }},
        {"start-menu folder without shortcuts", [](ShipOptions* o) { o->startMenuFolder = "Tools"; }},
        {"prerequisite out of the folder", [](ShipOptions* o) { o->prerequisites = {"..\\setup.exe /q"}; }},
        {"prerequisite full path", [](ShipOptions* o) { o->prerequisites = {"C:\\setup.exe"}; }},
        {"prerequisite empty", [](ShipOptions* o) { o->prerequisites = {""}; }},
        {"prerequisite unclosed quote", [](ShipOptions* o) { o->prerequisites = {"\"redist\\a b.exe /q"}; }},
        {"prerequisite quote then text", [](ShipOptions* o) { o->prerequisites = {"\"a.exe\"/q"}; }},
        {"prerequisite a device", [](ShipOptions* o) { o->prerequisites = {"redist\\AUX.exe"}; }},
        {"id of blanks", [](ShipOptions* o) { o->id = "  "; }},
        {"id too long", [](ShipOptions* o) { o->id = std::string(201, 'x'); }},
        {"id of two lines", [](ShipOptions* o) { o->id = "A\r\nB"; }},
        {"publisher of two lines", [](ShipOptions* o) { o->publisher = "A\nB"; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ShipOptions options;
        c.change(&options);
        std::string keys, reason;
        // Refusal is checked without the other options, because each case starts from empty
        // ShipOptions.
        EXPECT_FALSE(ShipLanguageKeys(options, &keys, &reason));
        // Every refusal must also explain itself, so a false result with an empty reason fails the
        // test.
        EXPECT_FALSE(reason.empty());
    }
}

// The licence's encodings: UTF-8 with or without its mark and UTF-16 with
// its mark are stored as UTF-8 without a mark (what the setup program reads
// as UTF-8); what it would show wrongly or cut short is refused.
TEST(ShipOptions, LicenseTextIsStoredAsUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        // A null pointer marks input that must be refused, so it cannot be confused with an
        // accepted empty result.
        const char* stored;  // nullptr: refused
    };
    // The mix of two-, three- and four-byte sequences checks that both UTF-16 cases, including the
    // surrogate pair D83D DE00, convert to exactly these bytes.
    const std::string umlauts = "F\xC3\xBCr M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80\r\n";  // "Für Müller € 😀"
    // The UTF-16 strings carry explicit lengths because of their zero bytes. 36 is the 2-byte mark
    // plus 17 code units of 2 bytes: 13 characters before the emoji, a 2-unit surrogate pair, and
    // CR and LF. The code page 1252 case is refused because a lone 0xFC byte is not valid UTF-8
    // and there is no UTF-16 mark.
    const Case kCases[] = {
        {"UTF-8", umlauts, umlauts.c_str()},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + umlauts, umlauts.c_str()},
        {"UTF-16 LE", std::string("\xFF\xFE" "F\0\xFC\0r\0 \0M\0\xFC\0l\0l\0" "e\0r\0 \0\xAC\x20 \0"
                                  "\x3D\xD8\x00\xDE\r\0\n\0", 36),
         umlauts.c_str()},
        {"UTF-16 BE", std::string("\xFE\xFF\0F\0\xFC\0r\0 \0M\0\xFC\0l\0l\0" "e\0r\0 \x20\xAC\0 "
                                  "\xD8\x3D\xDE\x00\0\r\0\n", 36),
         umlauts.c_str()},
        {"ASCII", "Terms\n", "Terms\n"},
        {"ANSI (code page 1252)", "F\xFCr M\xFCller\r\n", nullptr},
        {"invalid UTF-8 after the mark", "\xEF\xBB\xBF\xC3(", nullptr},
        {"UTF-8 surrogate", "\xED\xA0\x80", nullptr},
        {"NUL inside UTF-8", std::string("Terms\0more", 10), nullptr},
        {"NUL inside UTF-16", std::string("\xFF\xFE" "a\0\0\0b\0", 8), nullptr},
        {"binary data", std::string("MZ\x90\0\3\0\0\0", 8), nullptr},
        {"UTF-16 of odd length", std::string("\xFF\xFE" "a\0b", 5), nullptr},
        {"UTF-16 unpaired high surrogate", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), nullptr},
        {"UTF-16 unpaired low surrogate", std::string("\xFF\xFE\x00\xDE", 4), nullptr},
        {"UTF-16 cut after a high surrogate", std::string("\xFF\xFE\x3D\xD8", 4), nullptr},
        {"empty", "", nullptr},
        {"a mark alone", "\xEF\xBB\xBF", nullptr},
        {"UTF-16 mark alone", "\xFF\xFE", nullptr},
        {"more than 1 MiB", std::string((1u << 20) + 1, 'x'), nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string stored, reason;
        bool accepted = StoredLicenseText(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()), &stored, &reason);
        // An accepted input must match the case's expectation; on a mismatch the reason is
        // printed.
        EXPECT_EQ(accepted, c.stored != nullptr) << reason;
        if (accepted) {
            // Accepted input must come back as the UTF-8 bytes listed in the case, with any mark
            // dropped.
            EXPECT_EQ(stored, c.stored);
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
    // Exactly the most the setup program reads is still taken.
    std::string stored, reason;
    // The limit is inclusive: 1048576 bytes pass here, while the 1048577-byte case above is
    // refused.
    EXPECT_TRUE(StoredLicenseText(std::vector<uint8_t>(1u << 20, 'x'), &stored, &reason)) << reason;

    // The file: a refused one names the option, the file and the reason (exit 3).
    ScratchFolder scratch;
    // A UTF-16 mark followed by one lone byte gives an odd length of 3, which is refused.
    WriteBytes(scratch.Path("license.txt"), {0xFF, 0xFE, 'a'});
    EXPECT_EQ(ReadLicenseFile(scratch.Path("license.txt"), &stored, &reason), EXIT_INPUT);
    // The reason has the form "--license <path>: <cause>", so the user sees which option and which
    // file failed.
    EXPECT_EQ(reason, "--license " + scratch.Path("license.txt") + ": UTF-16 of an odd number of bytes");
    // A file that cannot be read counts as bad input too, with the same exit code as a refused
    // text.
    EXPECT_EQ(ReadLicenseFile(scratch.Path("missing.txt"), &stored, &reason), EXIT_INPUT);
}

// A runtime program whose section data begins inside its headers (the
// rewrite once wrote past its buffer there) is refused as a bad input,
// naming the file; a sound one is branded.
TEST(ShipOptions, BrandProgramRefusesADamagedProgram) {
    ScratchFolder scratch;
    std::vector<uint8_t> image = MakeTestPe(true, MakeSettingsBlock('0'));
    // The sound copy is written before the bytes below are damaged, so good.exe holds the
    // untouched image.
    WriteBytes(scratch.Path("good.exe"), image);
    image[0x58 + 224 + 20] = 0x40;  // the section's data at 0x40
    image[0x58 + 224 + 21] = 0;
    WriteBytes(scratch.Path("KVSETUP.EXE"), image);
    ShipOptions options;
    std::string content, reason;
    EXPECT_EQ(BrandProgram(scratch.Path("good.exe"), options, Brand{"Example", "KVSETUP.EXE"}, &content, &reason),
              EXIT_OK)
        << reason;
    // Branding adds data, so the branded output is longer than the input image.
    EXPECT_GT(content.size(), image.size());
    EXPECT_EQ(BrandProgram(scratch.Path("KVSETUP.EXE"), options, Brand{"Example", "KVSETUP.EXE"}, &content, &reason),
              EXIT_INPUT);
    // The refusal names the damaged file, followed by ": " and the cause.
    EXPECT_NE(reason.find(scratch.Path("KVSETUP.EXE") + ": "), std::string::npos) << reason;
    EXPECT_NE(reason.find("inside the headers"), std::string::npos) << reason;
}

}  // namespace

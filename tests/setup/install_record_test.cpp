// The install record: what it writes reads back the same, and a record
// that would make removal act outside the install folder, on another
// registry key or on a file that is no shortcut is refused.
#include "install_record.h"

#include <gtest/gtest.h>

#include "qstpkg.h"

namespace {

InstallRecord Sample() {
    InstallRecord record;
    record.product = "Example \xC3\xA9";
    record.id = "Example Corp.Example";
    record.machine = false;
    record.registryKey = UninstallKey("Example");
    record.nativeView = true;
    record.files = {{"bin\\app.exe", 0x0123456789abcdefull}, {"Read Me.txt", 1}};
    record.folders = {"", "bin"};
    record.shortcuts = {"C:\\Users\\jo\\Start Menu\\Programs\\Example.lnk"};
    record.paths = {"bin"};
    record.associations = {{".exd", "Example.Document", "bin\\app.exe"}};
    record.startMenuFolders = {"C:\\Users\\jo\\Start Menu\\Programs\\Example Tools"};
    record.prerequisites = {{"redist\\runtime.exe", 3010}, {"redist\\other.exe", 4294967295u}};
    record.settings = {"Read Me.txt"};
    return record;
}

// A record written and read again is the same record.
TEST(InstallRecord, ReadsBackWhatItWrites) {
    InstallRecord read;
    std::string reason;
    ASSERT_TRUE(ParseRecord(RecordText(Sample()), &read, &reason)) << reason;
    InstallRecord expected = Sample();
    EXPECT_EQ(read.product, expected.product);
    EXPECT_EQ(read.id, expected.id);
    EXPECT_FALSE(read.machine);
    EXPECT_TRUE(read.nativeView);
    EXPECT_EQ(read.registryKey, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Example");
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].path, "bin\\app.exe");
    EXPECT_EQ(read.files[0].hash, 0x0123456789abcdefull);
    EXPECT_EQ(read.folders, expected.folders);
    EXPECT_EQ(read.shortcuts, expected.shortcuts);
    EXPECT_EQ(read.paths, expected.paths);
    ASSERT_EQ(read.associations.size(), 1u);
    EXPECT_EQ(read.associations[0].extension, ".exd");
    EXPECT_EQ(read.associations[0].progId, "Example.Document");
    EXPECT_EQ(read.associations[0].program, "bin\\app.exe");
    EXPECT_EQ(read.startMenuFolders, expected.startMenuFolders);
    ASSERT_EQ(read.prerequisites.size(), 2u);
    EXPECT_EQ(read.prerequisites[0].file, "redist\\runtime.exe");
    EXPECT_EQ(read.prerequisites[0].code, 3010u);
    EXPECT_EQ(read.prerequisites[1].code, 4294967295u);
    EXPECT_EQ(read.settings, expected.settings);
}

// Each line that removal must never act on refuses the whole record.
TEST(InstallRecord, RefusesItemsOutsideWhatWasInstalled) {
    const std::string head = "KVSETUP INSTALL RECORD 1\r\n";
    const char* const kBad[] = {
        "file\t0000000000000000\t..\\outside.txt",
        "file\t0000000000000000\tC:\\Windows\\win.ini",
        "file\t0000000000000000\t\\rooted.txt",
        "file\t0000000000000000\tbin\\\\double.txt",
        "file\t000000000000000g\tbin\\app.exe",
        "file\tbin\\app.exe",
        "folder\tbin\\..\\..",
        "folder\tD:",
        "shortcut\tC:\\Users\\jo\\Documents\\report.doc",
        "shortcut\trelative.lnk",
        "shortcut\tC:\\Users\\..\\x.lnk",
        "registry\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run",
        "registry\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A\\B",
        "registry\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
        "scope\teveryone",
        "remove\teverything",
        // Device names in every path field, with extensions, blanks and
        // the superscript digits in UTF-8.
        "file\t0000000000000000\tCON",
        "file\t0000000000000000\tNUL",
        "file\t0000000000000000\tCOM1",
        "file\t0000000000000000\tbin\\AUX.txt",
        "file\t0000000000000000\tbin\\lpt9 .log",
        "file\t0000000000000000\tCOM\xC2\xB9",
        "file\t0000000000000000\tbin\\LPT\xC2\xB3.txt",
        "folder\tPRN",
        "folder\tbin\\CONOUT$",
        "shortcut\tC:\\Users\\jo\\Start Menu\\CON.lnk",
        "shortcut\tC:\\Users\\NUL\\Example.lnk",
        // Streams, control characters, trailing dots, invalid UTF-8.
        "file\t0000000000000000\tbin\\app.exe:hidden",
        "file\t0000000000000000\tbin\\app.exe::$DATA",
        "folder\tbin:s",
        "shortcut\tC:\\Users\\jo\\Example.lnk:x",
        "file\t0000000000000000\tbin\\a\x01.txt",
        "file\t0000000000000000\tbin.\\a.txt",
        "file\t0000000000000000\ta\xC0\xAF.txt",
        "file\t0000000000000000\tbin/../../x.txt",
        "file\t0000000000000000\t\\\\server\\share\\x.txt",
        "shortcut\t\\\\server\\share\\x.lnk",
        // One of each item that names the product and its key.
        "product\tA\r\nproduct\tB",
        "scope\tuser\r\nscope\tmachine",
        "view\tnative\r\nview\tnative",
        "view\t32",
        "id\tA\r\nid\tB",
        "id\t",
        "registry\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A\r\n"
        "registry\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\B",
        "registry\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A/B",
        "file\t0000000000000000\ta.txt\textra",
        "product\tA\rB",
        // PATH folders and file types keep the same rules: no way out of
        // the install folder, no subkey or foreign key below Classes.
        "path\t..\\..\\Windows\\System32",
        "path\tC:\\Windows",
        "path\t",
        "path\tbin\\NUL",
        "path\tbin\tmore",
        "associate\t.exd\tExample.Document\t..\\evil.exe",
        "associate\t.exd\tExample.Document\tCON",
        "associate\t.exd\tExample\\Document\tbin\\app.exe",
        "associate\t.exd\t..\tbin\\app.exe",
        "associate\t.exd\t\tbin\\app.exe",
        "associate\t.exd\tExample Document\tbin\\app.exe",
        "associate\texd\tExample.Document\tbin\\app.exe",
        "associate\t..exd\tExample.Document\tbin\\app.exe",
        "associate\t.\tExample.Document\tbin\\app.exe",
        "associate\t.e\\x\tExample.Document\tbin\\app.exe",
        "associate\t.exd\tExample.Document",
        "associate\t.exd\tExample.Document\tbin\\app.exe\textra",
        // A Start-menu folder is a full path that keeps the rules below its
        // drive; a prerequisite's code a number a process can end with.
        "startmenu\tPrograms\\Example",
        "startmenu\tC:\\Users\\..\\Windows",
        "startmenu\tC:\\",
        "startmenu\t\\\\server\\share\\Example",
        "startmenu\tC:\\Start Menu\\Programs\\CON",
        "prerequisite\t-1\tredist\\runtime.exe",
        "prerequisite\t4294967296\tredist\\runtime.exe",
        "prerequisite\t0x10\tredist\\runtime.exe",
        "prerequisite\t\tredist\\runtime.exe",
        "prerequisite\t0\t..\\runtime.exe",
        "prerequisite\t0",
        // Settings files: inside the install folder, one field.
        "setting\t..\\user.ini",
        "setting\tC:\\Windows\\win.ini",
        "setting\t",
        "setting\tconf\\user.ini\textra",
    };
    for (const char* line : kBad) {
        SCOPED_TRACE(line);
        InstallRecord record;
        std::string reason;
        EXPECT_FALSE(ParseRecord(head + line + "\r\n", &record, &reason));
        EXPECT_FALSE(reason.empty());
    }
    InstallRecord record;
    std::string reason;
    EXPECT_FALSE(ParseRecord("", &record, &reason));
    EXPECT_FALSE(ParseRecord("file\t0000000000000000\ta.txt\r\n", &record, &reason));
    EXPECT_FALSE(ParseRecord("KVSETUP INSTALL RECORD 1 \r\n", &record, &reason));
}

// A record from before PATH folders and file types still reads, with none.
TEST(InstallRecord, ReadsRecordsWithoutActions) {
    InstallRecord record;
    std::string reason;
    ASSERT_TRUE(ParseRecord("KVSETUP INSTALL RECORD 1\r\nproduct\tA\r\nscope\tuser\r\nfolder\t\r\n", &record,
                            &reason))
        << reason;
    EXPECT_TRUE(record.paths.empty());
    EXPECT_TRUE(record.associations.empty());
    EXPECT_FALSE(record.nativeView);
    EXPECT_TRUE(record.settings.empty());
}

// A class is removed only while its command runs a program of the install
// folder: the program is the quoted first part, whatever follows.
TEST(InstallRecord, ReadsTheProgramOfAnOpenCommand) {
    const std::pair<const char*, const char*> kCases[] = {
        {"\"C:\\Ex\\app.exe\" \"%1\"", "C:\\Ex\\app.exe"},
        {"C:\\Ex\\app.exe %1", "C:\\Ex\\app.exe"},
        {"\"C:\\Ex\\app.exe", ""},
        {"\"C:\\Other\\x.exe\" C:\\Ex\\app.exe", "C:\\Other\\x.exe"},
        {"", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(ProgramOfCommand(c.first), c.second) << c.first;
    EXPECT_TRUE(IsInsideFolder(ProgramOfCommand("\"C:\\Ex\\bin\\app.exe\" \"%1\""), "C:\\Ex"));
    EXPECT_FALSE(IsInsideFolder(ProgramOfCommand("\"C:\\Ex\\..\\evil.exe\" \"%1\""), "C:\\Ex"));
}

// PATH edits: the folder goes in once and comes out as a whole element,
// compared without regard to case; every other element keeps its bytes.
TEST(InstallRecord, EditsPathByWholeElements) {
    const std::string ours = "C:\\Program Files\\Ex\\bin";
    struct Case {
        const char* before;
        const char* added;    // WithPathElement(before, ours)
        const char* removed;  // WithoutPathElement(added, ours)
    } const kCases[] = {
        {"", "C:\\Program Files\\Ex\\bin", ""},
        {"C:\\Windows", "C:\\Windows;C:\\Program Files\\Ex\\bin", "C:\\Windows"},
        {"C:\\Windows;", "C:\\Windows;C:\\Program Files\\Ex\\bin", "C:\\Windows"},
        {"%SystemRoot%;;C:\\Tools ", "%SystemRoot%;;C:\\Tools ;C:\\Program Files\\Ex\\bin", "%SystemRoot%;;C:\\Tools "},
        // Already there, in another case: not added twice, and removal
        // takes it (it cannot tell whose it was; the record says ours).
        {"c:\\program files\\ex\\BIN;C:\\Windows", "c:\\program files\\ex\\BIN;C:\\Windows", "C:\\Windows"},
        // A longer folder that begins with ours is another element.
        {"C:\\Program Files\\Ex\\bin2", "C:\\Program Files\\Ex\\bin2;C:\\Program Files\\Ex\\bin",
         "C:\\Program Files\\Ex\\bin2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(WithPathElement(c.before, ours), c.added);
        bool removed = false;
        EXPECT_EQ(WithoutPathElement(c.added, ours, &removed), c.removed);
        EXPECT_TRUE(removed);
    }
    // What the user added after ours stays, byte for byte, and only one
    // copy of ours goes at a time.
    bool removed = false;
    EXPECT_EQ(WithoutPathElement("A;" + ours + ";D:\\Mine;", ours, &removed), "A;D:\\Mine;");
    EXPECT_EQ(WithoutPathElement(ours + ";" + ours, ours, &removed), ours);
    EXPECT_EQ(WithoutPathElement("A;" + ours + "\\;B", ours, &removed), "A;" + ours + "\\;B");
    EXPECT_FALSE(removed);
    EXPECT_EQ(WithoutPathElement("A;;B", "", &removed), "A;;B");
    EXPECT_FALSE(removed);
}

// The reader's line ends: CR LF or LF, empty lines skipped; a record's last
// line may lack its end, a journal's is then cut and left out, and a
// journal cut within its first line holds nothing.
TEST(InstallRecord, ReadsLinesOfRecordAndJournalAlike) {
    struct Case {
        const char* text;
        bool journal;
        bool read;
        size_t lines;
    };
    const Case kCases[] = {
        {"HEAD\r\na\tb\r\n", false, true, 1},
        {"HEAD\na\tb\n\r\n\nc\n", false, true, 2},
        {"HEAD\r\na\tb", false, true, 1},
        {"HEAD", false, true, 0},
        {"HEAD\r\na\tb", true, true, 0},
        {"HEAD\r\na\r\nb", true, true, 1},
        {"", true, true, 0},
        {"HEA", true, true, 0},
        {"HEAD\r", true, true, 0},
        {"", false, false, 0},
        {"HEA", false, false, 0},
        {"HEADER\r\n", true, false, 0},
        {"XHEAD", true, false, 0},
        {"HEAD\r\na\x1b[2Jb\r\n", false, false, 0},
        {"HEAD\r\na\rb\r\n", true, false, 0},
    };
    for (const Case& c : kCases) {
        std::string text = c.text;
        SCOPED_TRACE(text);
        std::vector<TextLine> lines;
        std::string reason;
        EXPECT_EQ(c.read, ReadTextLines(text, "HEAD", c.journal, &lines, &reason));
        EXPECT_EQ(c.read, reason.empty()) << reason;
        EXPECT_EQ(c.lines, lines.size());
    }
    std::vector<TextLine> lines;
    std::string reason;
    EXPECT_FALSE(ReadTextLines(std::string("HEAD\r\na\0b\r\n", 10), "HEAD", false, &lines, &reason));
}

// The SDK's check of a relative path: the extraction engine's rules, with
// the superscript digits of device names in UTF-8 as well.
TEST(InstallRecord, PathsKeepTheEngineRules) {
    struct Case {
        const char* path;
        int result;
    };
    const Case kCases[] = {
        {"bin\\app.exe", QST_OK},
        {"bin/sub/Read Me.txt", QST_OK},
        {"COM10", QST_OK},
        {"CONSOLE.txt", QST_OK},
        {"\xC3\xA9t\xC3\xA9\\caf\xC3\xA9.txt", QST_OK},
        {"auxiliary.txt", QST_OK},
        {".con", QST_OK},
        {"docs\\aux\\x.txt", QST_UNSAFE_NAME},
        {"Prn.txt", QST_UNSAFE_NAME},
        {"conin$", QST_UNSAFE_NAME},
        {"COM\xC2\xB2", QST_UNSAFE_NAME},
        {"lpt\xC2\xB9.dat", QST_UNSAFE_NAME},
        {"COM\xB2", QST_BAD_PATH},
        {"", QST_UNSAFE_NAME},
        {"..", QST_UNSAFE_NAME},
        {"a\\..\\..\\b", QST_UNSAFE_NAME},
        {"C:x", QST_UNSAFE_NAME},
        {"/etc/passwd", QST_UNSAFE_NAME},
        {"a\\", QST_UNSAFE_NAME},
        {"a:b", QST_UNSAFE_NAME},
        {"a\xED\xA0\x80", QST_BAD_PATH},
        {"a\xE0\x80\xAF", QST_BAD_PATH},
        {"a\xC3", QST_BAD_PATH},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.result, QstCheckRelativePath(c.path));
        EXPECT_EQ(c.result == QST_OK, IsRelativeInside(c.path));
    }
    EXPECT_EQ(QST_BAD_ARGUMENT, QstCheckRelativePath(nullptr));
}

// A shortcut of the record goes only from the scope's Start menu (or below)
// or desktop, and only while it points into the install folder.
TEST(InstallRecord, ShortcutRemovalDecision) {
    const std::string programs = "C:\\ProgramData\\Start Menu\\Programs";
    const std::string desktop = "C:\\Users\\Public\\Desktop";
    const std::string folder = "C:\\Program Files\\Example";
    struct Case {
        const char* link;
        const char* target;
        bool removed;
    };
    const Case kCases[] = {
        {"C:\\ProgramData\\Start Menu\\Programs\\Example.lnk", "C:\\Program Files\\Example\\app.exe", true},
        {"c:\\programdata\\start menu\\programs\\Example\\Tool.lnk", "c:\\program files\\example\\bin\\t.exe", true},
        {"C:\\Users\\Public\\Desktop\\Example.lnk", "C:\\Program Files\\Example\\app.exe", true},
        // Another product's shortcut, in the right place or not.
        {"C:\\ProgramData\\Start Menu\\Programs\\Other.lnk", "C:\\Program Files\\Other\\other.exe", false},
        {"C:\\ProgramData\\Start Menu\\Programs\\Other.lnk", "C:\\Program Files\\Example2\\a.exe", false},
        {"C:\\ProgramData\\Start Menu\\Programs\\Other.lnk", "C:\\Program Files\\Example\\..\\Other\\o.exe", false},
        {"C:\\ProgramData\\Start Menu\\Programs\\Other.lnk", "C:\\Program Files\\Example", false},
        {"C:\\ProgramData\\Start Menu\\Programs\\Other.lnk", "", false},
        // Ours by its target, but not in this scope's places.
        {"D:\\Other\\Example.lnk", "C:\\Program Files\\Example\\app.exe", false},
        {"C:\\Users\\Public\\Desktop\\sub\\Example.lnk", "C:\\Program Files\\Example\\app.exe", false},
        {"C:\\ProgramData\\Start Menu\\Programs2\\Example.lnk", "C:\\Program Files\\Example\\app.exe", false},
        {"C:\\ProgramData\\Start Menu\\Programs\\Example.txt", "C:\\Program Files\\Example\\app.exe", false},
        {"C:\\ProgramData\\Start Menu\\Programs\\..\\Example.lnk", "C:\\Program Files\\Example\\app.exe", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
        const char* why = WhyShortcutStays(c.link, c.target, programs, desktop, folder);
        EXPECT_EQ(c.removed, why == nullptr) << why;
    }
    // A scope without a desktop folder removes none from "".
    EXPECT_NE(nullptr, WhyShortcutStays("Example.lnk", folder + "\\app.exe", programs, "", folder));
}

// The install's Start-menu folder goes only from directly inside the
// scope's Programs folder, where the install makes it, and only while the
// record names a shortcut in it.
TEST(InstallRecord, StartMenuFolderRemovalDecision) {
    const std::string programs = "C:\\ProgramData\\Start Menu\\Programs";
    const std::vector<std::string> shortcuts = {"C:\\ProgramData\\Start Menu\\Programs\\Example Tools\\App.lnk",
                                                "C:\\ProgramData\\Start Menu\\Programs\\EXAMPLE\\App.lnk",
                                                "C:\\ProgramData\\Start Menu\\Programs\\Other\\Deeper\\App.lnk"};
    struct Case {
        const char* folder;
        bool removed;
    };
    const Case kCases[] = {
        {"C:\\ProgramData\\Start Menu\\Programs\\Example Tools", true},
        {"c:\\programdata\\start menu\\programs\\Example", true},
        {"C:\\ProgramData\\Start Menu\\Programs\\Other", false},  // no shortcut of ours directly in it
        {"C:\\ProgramData\\Start Menu\\Programs\\Unnamed", false},
        {"C:\\ProgramData\\Start Menu\\Programs", false},
        {"C:\\ProgramData\\Start Menu\\Programs\\Example\\Deeper", false},
        {"C:\\ProgramData\\Start Menu", false},
        {"C:\\ProgramData\\Start Menu\\Programs2\\Example", false},
        {"C:\\ProgramData\\Start Menu\\Programs\\..\\Example", false},
        {"D:\\Example", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.folder);
        const char* why = WhyStartMenuFolderStays(c.folder, shortcuts, programs);
        EXPECT_EQ(c.removed, why == nullptr) << why;
    }
    EXPECT_NE(nullptr, WhyStartMenuFolderStays("C:\\Programs\\Example", {"C:\\Programs\\Example\\A.lnk"}, ""));
}

// The registry key goes only when it is the one of the record's identity
// and its install location is this folder.
TEST(InstallRecord, RegistryRemovalDecision) {
    const std::string folder = "C:\\Program Files\\Example";
    struct Case {
        const char* what;
        const char* id;
        const char* product;
        const char* keyOf;  // the identity whose key the record names
        const char* location;
        bool removed;
    };
    const Case kCases[] = {
        {"ours", "Corp\\Example", "Example", "Corp\\Example", "C:\\Program Files\\Example", true},
        {"ours, location with a trailing separator", "Corp\\Example", "Example", "Corp\\Example",
         "c:\\program files\\example\\", true},
        {"a record from before identities", "", "Example", "Example", "C:\\Program Files\\Example", true},
        {"another product's key", "Corp\\Example", "Example", "Other", "C:\\Program Files\\Other", false},
        {"another product's key and id", "Other", "Example", "Other", "C:\\Program Files\\Other", false},
        {"our key, another folder", "Corp\\Example", "Example", "Corp\\Example", "D:\\Example", false},
        {"our key, no location", "Corp\\Example", "Example", "Corp\\Example", "", false},
        {"our key, a folder below", "Corp\\Example", "Example", "Corp\\Example", "C:\\Program Files\\Example\\bin",
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        InstallRecord record;
        record.id = c.id;
        record.product = c.product;
        record.registryKey = UninstallKey(c.keyOf);
        const char* why = WhyEntryStays(record, c.location, folder);
        EXPECT_EQ(c.removed, why == nullptr) << why;
    }
    InstallRecord none;
    EXPECT_NE(nullptr, WhyEntryStays(none, folder, folder));
}

// An update over an earlier install keeps what only the earlier one made,
// with the hashes it had then; what both made is listed once.
TEST(InstallRecord, AnUpdateTakesOnTheEarlierInstall) {
    InstallRecord earlier;
    earlier.folders = {"", "old"};
    earlier.files = {{"old\\gone.dll", 7}, {"BIN\\APP.EXE", 8}};
    earlier.shortcuts = {"C:\\Start\\Old.lnk", "C:\\Start\\App.lnk"};
    earlier.paths = {"old", "BIN"};
    earlier.startMenuFolders = {"C:\\Start\\Old Tools", "C:\\Start\\TOOLS"};
    earlier.prerequisites = {{"redist\\old.exe", 0}};
    earlier.associations = {{".OLD", "Ex.Old", "old\\x.exe"}, {".EXD", "EX.DOC", "bin\\app.exe"},
                            {".exd", "Ex.Doc1", "bin\\app.exe"}};
    earlier.settings = {"old\\user.ini", "BIN\\APP.INI"};
    InstallRecord update;
    update.folders = {"bin"};
    update.files = {{"bin\\app.exe", 9}};
    update.shortcuts = {"C:\\start\\app.lnk"};
    update.paths = {"bin"};
    update.startMenuFolders = {"C:\\Start\\Tools"};
    update.associations = {{".exd", "Ex.Doc", "bin\\app.exe"}};
    update.settings = {"bin\\app.ini"};
    MergeEarlierInstall(&update, earlier);
    EXPECT_EQ(update.settings, (std::vector<std::string>{"bin\\app.ini", "old\\user.ini"}));
    EXPECT_EQ(update.folders, (std::vector<std::string>{"", "old", "bin"}));
    ASSERT_EQ(update.files.size(), 2u);
    EXPECT_EQ(update.files[0].hash, 9u);
    EXPECT_EQ(update.files[1].path, "old\\gone.dll");
    EXPECT_EQ(update.files[1].hash, 7u);
    EXPECT_EQ(update.shortcuts, (std::vector<std::string>{"C:\\start\\app.lnk", "C:\\Start\\Old.lnk"}));
    EXPECT_EQ(update.paths, (std::vector<std::string>{"bin", "old"}));
    EXPECT_EQ(update.startMenuFolders, (std::vector<std::string>{"C:\\Start\\Tools", "C:\\Start\\Old Tools"}));
    // Which prerequisites ran is this install's note alone.
    EXPECT_TRUE(update.prerequisites.empty());
    ASSERT_EQ(update.associations.size(), 3u);
    EXPECT_EQ(update.associations[0].progId, "Ex.Doc");
    EXPECT_EQ(update.associations[1].progId, "Ex.Old");
    EXPECT_EQ(update.associations[2].progId, "Ex.Doc1");
}

// Folders go deepest first, the install folder last.
TEST(InstallRecord, RemovesFoldersDeepestFirst) {
    std::vector<std::string> order = RemovalOrder({"", "a", "a\\b\\c", "d", "a\\b"});
    EXPECT_EQ(order, (std::vector<std::string>{"a\\b\\c", "a\\b", "a", "d", ""}));
}

// The hash tells contents apart and does not depend on how they are cut.
TEST(InstallRecord, HashesContentInAnyPieces) {
    ContentHash whole, pieces, other;
    whole.Add("hello world", 11);
    pieces.Add("hello", 5);
    pieces.Add(" world", 6);
    other.Add("hello World", 11);
    EXPECT_EQ(whole.Value(), pieces.Value());
    EXPECT_NE(whole.Value(), other.Value());
    EXPECT_EQ(UninstallKey("A\\B"), "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A_5CB");
}

}  // namespace

// The install record: what it writes reads back the same, and a record
// that would make removal act outside the install folder, on another
// registry key or on a file that is no shortcut is refused.
#include "install_record.h"

#include <gtest/gtest.h>

namespace {

InstallRecord Sample() {
    InstallRecord record;
    record.product = "Example \xC3\xA9";
    record.machine = false;
    record.registryKey = UninstallKey("Example");
    record.files = {{"bin\\app.exe", 0x0123456789abcdefull}, {"Read Me.txt", 1}};
    record.folders = {"", "bin"};
    record.shortcuts = {"C:\\Users\\jo\\Start Menu\\Programs\\Example.lnk"};
    return record;
}

// A record written and read again is the same record.
TEST(InstallRecord, ReadsBackWhatItWrites) {
    InstallRecord read;
    std::string reason;
    ASSERT_TRUE(ParseRecord(RecordText(Sample()), &read, &reason)) << reason;
    InstallRecord expected = Sample();
    EXPECT_EQ(read.product, expected.product);
    EXPECT_FALSE(read.machine);
    EXPECT_EQ(read.registryKey, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Example");
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].path, "bin\\app.exe");
    EXPECT_EQ(read.files[0].hash, 0x0123456789abcdefull);
    EXPECT_EQ(read.folders, expected.folders);
    EXPECT_EQ(read.shortcuts, expected.shortcuts);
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
}

// An update over an earlier install keeps what only the earlier one made,
// with the hashes it had then; what both made is listed once.
TEST(InstallRecord, AnUpdateTakesOnTheEarlierInstall) {
    InstallRecord earlier;
    earlier.folders = {"", "old"};
    earlier.files = {{"old\\gone.dll", 7}, {"BIN\\APP.EXE", 8}};
    earlier.shortcuts = {"C:\\Start\\Old.lnk", "C:\\Start\\App.lnk"};
    InstallRecord update;
    update.folders = {"bin"};
    update.files = {{"bin\\app.exe", 9}};
    update.shortcuts = {"C:\\start\\app.lnk"};
    MergeEarlierInstall(&update, earlier);
    EXPECT_EQ(update.folders, (std::vector<std::string>{"", "old", "bin"}));
    ASSERT_EQ(update.files.size(), 2u);
    EXPECT_EQ(update.files[0].hash, 9u);
    EXPECT_EQ(update.files[1].path, "old\\gone.dll");
    EXPECT_EQ(update.files[1].hash, 7u);
    EXPECT_EQ(update.shortcuts, (std::vector<std::string>{"C:\\start\\app.lnk", "C:\\Start\\Old.lnk"}));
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

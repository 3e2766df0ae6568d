// The bootstrap end to end under Wine: installers built with the packaging
// tool, started as a person would, their windows read and answered, and what
// the sample setup program received checked afterwards.
//
// The user locale is German (0407): Wine takes it from LC_ALL of the Unix
// environment that this program runs in (ctest sets it), not from the
// environment block a Windows parent hands its child.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "bootstrap/run_sequence.h"
#include "tests/e2e/installer_run.h"

using namespace e2e;

namespace {

const char kCaption[] = "Quillstone";

std::string WorkDirectory() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string root = JoinPath(BinDirectory(), "e2e-work");
    CreateDirectoryA(root.c_str(), nullptr);
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return JoinPath(root, name);
}

std::string Build(const PackageContents& contents) {
    std::string error;
    std::string installer = MakeInstaller(WorkDirectory(), contents, &error);
    EXPECT_FALSE(installer.empty()) << error;
    return installer;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> Texts(const RunResult& run) {
    std::vector<std::string> texts;
    for (const Message& message : run.messages) texts.push_back(message.text);
    return texts;
}

// Every run ends with nothing left in TEMP and without a crash.
void ExpectCleanEnd(const RunResult& run) {
    EXPECT_TRUE(run.finished) << "the installer did not end in time";
    EXPECT_NE(run.exitCode & 0xF0000000u, 0xC0000000u) << "crashed";
    EXPECT_TRUE(run.leftInTemp.empty()) << "left in TEMP: " << run.leftInTemp.front();
}

// FNV-1a of the bootstrap's settings block (type 260, id 3), as the sample
// setup program reports it for SETUP.PKG.
std::string SettingsBlockHash(const std::string& executable) {
    HMODULE module = LoadLibraryExA(executable.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(260)) : nullptr;
    const unsigned char* bytes = found ? static_cast<const unsigned char*>(LockResource(LoadResource(module, found))) : nullptr;
    DWORD size = found ? SizeofResource(module, found) : 0;
    unsigned long hash = 2166136261u;
    for (DWORD i = 0; bytes && i < size; ++i) hash = ((hash ^ bytes[i]) * 16777619u) & 0xFFFFFFFFu;
    if (module) FreeLibrary(module);
    char text[16];
    snprintf(text, sizeof text, "%08lX", hash);
    return size == 1024 ? text : "no block";
}

std::vector<std::string> FilesSeen(const RunResult& run) {
    std::vector<std::string> files;
    for (const std::string& value : ReportValues(run.report, "file")) files.push_back(value.substr(0, value.find(' ')));
    std::sort(files.begin(), files.end());
    return files;
}

PackageContents Package(const std::vector<std::string>& keys, const std::string& defaultKey, int wizard) {
    PackageContents contents;
    contents.languageFile = LanguageFile(keys, defaultKey, wizard);
    contents.binFiles = RuntimeFiles(keys, wizard != 0);
    return contents;
}

}  // namespace

// The traced run: user locale 0407, a package offering 0409 only, wizard look.
TEST(Installer, TracedRunWithoutLanguageDialog) {
    std::string installer = Build(Package({"0409"}, "0409", 1));
    RunOptions options;
    options.holdWindowUntilSeen = true;
    RunResult run = RunInstaller(installer, WorkDirectory(), options);

    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.messages.empty()) << run.messages.front().text;
    EXPECT_FALSE(run.languageDialog);
    EXPECT_TRUE(run.progressWindow);
    EXPECT_EQ(run.lastGauge, 100);
    EXPECT_EQ(run.progressText.rfind("Example Setup is preparing", 0), 0u) << run.progressText;

    std::string directory = ReportValue(run.report, "directory");
    EXPECT_EQ(Upper(directory), Upper(JoinPath(JoinPath(WorkDirectory(), "temp"), "KVSETUP0.TMP")));
    std::vector<std::string> expected = {"BOOT0409.DLL", "KVSETUP.EXE", "SETUP.LNG",
                                         "SETUP.PKG",    "SETUPLNG.DLL", "SETUPNTR.DLL"};
    EXPECT_EQ(FilesSeen(run), expected);
    EXPECT_EQ(ReportValue(run.report, "commandline"), directory + "\\KVSETUP.EXE \"/b" + installer + "\"");
    EXPECT_EQ(ReportValue(run.report, "settings"), "ok");
    EXPECT_EQ(ReportValue(run.report, "settings.fnv"), SettingsBlockHash(JoinPath(BinDirectory(), "qstboot.exe")));
    EXPECT_EQ(ReportValue(run.report, "settings.head"), "4B56504C5300000053010000");
    EXPECT_EQ(ReportValue(run.report, "language"), "English");
}

// /l fixes the language: no dialog, BOOTLNG.DLL never tried; a language
// whose library is missing stops with B110 at once.
TEST(Installer, LanguageOption) {
    PackageContents contents = Package({"0409", "0407"}, "0409", 0);
    contents.binFiles.push_back("BOOTLNG.DLL");
    std::string installer = Build(contents);
    RunOptions options;
    options.tail = "/l0407";
    RunResult run = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.languageDialog);
    EXPECT_TRUE(run.messages.empty()) << run.messages.front().text;
    EXPECT_EQ(ReportValue(run.report, "language"), "Deutsch");
    std::vector<std::string> expected = {"BOOT0407.DLL", "KVSETUP.EXE", "SETUP.LNG", "SETUP.PKG", "SETUPLNG.DLL"};
    EXPECT_EQ(FilesSeen(run), expected);

    contents = Package({"0409", "0407"}, "0409", 0);
    contents.binFiles.erase(std::find(contents.binFiles.begin(), contents.binFiles.end(), "BOOT0407.DLL"));
    contents.binFiles.push_back("BOOTLNG.DLL");
    installer = Build(contents);
    run = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(Texts(run), std::vector<std::string>{"INTERNAL ERROR B110-14: Cannot decompress BOOT0407.DLL."});
    EXPECT_EQ(run.messages.front().gauge, -1);
    EXPECT_TRUE(run.report.empty());
}

// Two languages: the dialog offers both with the user's own (German)
// preselected; choosing English brings the English libraries, keeping German
// the German ones; Cancel ends quietly with 1.
TEST(Installer, LanguageDialog) {
    std::string installer = Build(Package({"0409", "0407"}, "0409", 1));
    RunOptions options;
    options.chooseLanguage = "English";
    RunResult run = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.languageDialog);
    EXPECT_EQ(run.languages, (std::vector<std::string>{"Deutsch", "English"}));
    EXPECT_EQ(run.preselected, "Deutsch");
    EXPECT_EQ(ReportValue(run.report, "language"), "English");
    std::vector<std::string> files = FilesSeen(run);
    EXPECT_NE(std::find(files.begin(), files.end(), "BOOT0409.DLL"), files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), "BOOT0407.DLL"), files.end());

    // Keeping the preselection keeps the library the dialog came from.
    options.chooseLanguage = "";
    run = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.messages.empty()) << run.messages.front().text;
    EXPECT_EQ(ReportValue(run.report, "language"), "Deutsch");
    files = FilesSeen(run);
    EXPECT_NE(std::find(files.begin(), files.end(), "BOOT0407.DLL"), files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), "BOOT0409.DLL"), files.end());

    options.cancelLanguage = true;
    run = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(run.languageDialog);
    EXPECT_TRUE(run.messages.empty()) << run.messages.front().text;
    EXPECT_FALSE(run.progressWindow);
    EXPECT_TRUE(run.report.empty());
}

// Each message of the failure table from a package made for it: its text,
// and whether the run stops (exit 1), reaches the setup program (its exit
// code, 0 here) or cannot start it (B104, exit 104).
TEST(Installer, FailureMessages) {
    struct Case {
        const char* name;
        PackageContents contents;
        std::string tail;
        std::string chooseLanguage;
        std::vector<std::string> messages;
        DWORD exitCode;
        bool setupRuns;
    };
    auto without = [](PackageContents contents, const std::string& name) {
        auto& files = contents.binFiles;
        files.erase(std::remove(files.begin(), files.end(), name), files.end());
        return contents;
    };
    auto with = [](PackageContents contents, const std::string& name, const std::string& bytes) {
        contents.binFiles.erase(std::remove(contents.binFiles.begin(), contents.binFiles.end(), name),
                                contents.binFiles.end());
        contents.ownFiles[name] = bytes;
        return contents;
    };
    PackageContents classic = Package({"0409"}, "0409", 0);
    PackageContents wizard = Package({"0409"}, "0409", 1);
    PackageContents two = Package({"0409", "0407"}, "0409", 0);
    two.binFiles.push_back("BOOTLNG.DLL");
    PackageContents noLanguageFile = classic;
    noLanguageFile.languageFile.clear();
    noLanguageFile.binFiles.push_back("BOOTLNG.DLL");
    const std::string b104 = "FATAL ERROR B104: Couldn't execute\r\"";
    // A valid resource library without the dialogs of a language library.
    const std::string setupLibrary = ReadBytes(JoinPath(BinDirectory(), BinFileFor("SETUP0407.DLL")));

    const Case cases[] = {
        {"B118 then B110 without a language file", noLanguageFile, "", "",
         {"INTERNAL ERROR B118-14: Cannot decompress SETUP.LNG.", "INTERNAL ERROR B110-14: Cannot decompress BOOT.DLL.",
          "INTERNAL ERROR B110-14: Cannot decompress BOOT.DLL."},
         1, false},
        {"B120", without(wizard, "SETUPNTR.DLL"), "", "", {"INTERNAL ERROR B120-14: Cannot decompress SETUPNTR.DLL."}, 1,
         false},
        {"B110 falls back to BOOTLNG.DLL", without(two, "BOOT0407.DLL"), "", "English",
         {"INTERNAL ERROR B110-14: Cannot decompress BOOT0407.DLL."}, 0, true},
        {"B110 twice, then B112", without(without(classic, "BOOT0409.DLL"), "BOOTLNG.DLL"), "", "",
         {"INTERNAL ERROR B110-14: Cannot decompress BOOT0409.DLL.",
          "INTERNAL ERROR B110-14: Cannot decompress BOOTLNG.DLL.", "INTERNAL ERROR B112: Cannot load BOOTLNG.DLL."},
         1, false},
        {"B112 for a library that is no library", with(classic, "BOOT0409.DLL", "not a library"), "", "",
         {"INTERNAL ERROR B112: Cannot load BOOTLNG.DLL."}, 1, false},
        {"B110 stop for the chosen language", without(two, "BOOT0409.DLL"), "", "English",
         {"INTERNAL ERROR B110-14: Cannot decompress BOOT0409.DLL."}, 1, false},
        {"B114 then the launch failure", without(classic, "KVSETUP.EXE"), "", "",
         {"INTERNAL ERROR B114-14: Cannot decompress KVSETUP.EXE.", b104}, kExitLaunchFailed, false},
        {"B115 goes on", without(classic, "SETUP0409.DLL"), "", "",
         {"INTERNAL ERROR B115-14: Cannot decompress SETUP0409.DLL."}, 0, true},
        {"launch failure of a program that is no program", with(classic, "KVSETUP.EXE", "MZ but not really"), "", "",
         {b104}, kExitLaunchFailed, false},
        {"B112 for the final library", with(classic, "BOOT0409.DLL", "not a library"), "/l0409", "",
         {"INTERNAL ERROR B112-0: Cannot load BOOT0409.DLL."}, 1, false},
        {"B119 for a language library without dialogs", with(two, "BOOT0407.DLL", setupLibrary), "", "",
         {"INTERNAL ERROR B119-%u: Cannot Display Language Selection."}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string installer = Build(c.contents);
        RunOptions options;
        options.tail = c.tail;
        options.chooseLanguage = c.chooseLanguage;
        RunResult run = RunInstaller(installer, WorkDirectory(), options);
        ExpectCleanEnd(run);
        EXPECT_EQ(run.exitCode, c.exitCode);
        ASSERT_EQ(run.messages.size(), c.messages.size()) << (run.messages.empty() ? "" : run.messages[0].text);
        for (size_t i = 0; i < c.messages.size(); ++i) {
            if (c.messages[i] == b104) {
                // String 5: no caption of its own, the command line and the error code.
                EXPECT_EQ(run.messages[i].text.rfind(b104, 0), 0u) << run.messages[i].text;
                EXPECT_NE(run.messages[i].text.find("KVSETUP.EXE \"/b"), std::string::npos);
                EXPECT_NE(run.messages[i].caption, kCaption);
            } else {
                // "%u" stands for a code of the platform's choosing.
                size_t code = c.messages[i].find("%u");
                if (code == std::string::npos) {
                    EXPECT_EQ(run.messages[i].text, c.messages[i]);
                } else {
                    EXPECT_EQ(run.messages[i].text.substr(0, code), c.messages[i].substr(0, code));
                    EXPECT_NE(run.messages[i].text.find(c.messages[i].substr(code + 2)), std::string::npos);
                }
                EXPECT_EQ(run.messages[i].caption, kCaption);
            }
            // B114 and B115 belong to the progress window; the others to no window.
            bool owned = c.messages[i].find("B114") != std::string::npos || c.messages[i].find("B115") != std::string::npos;
            EXPECT_EQ(run.messages[i].ownedByProgressWindow, owned) << run.messages[i].text;
        }
        EXPECT_EQ(!run.report.empty(), c.setupRuns);
    }
}

// The bootstrap without a package: B109 with "no archive found", exit 1.
TEST(Installer, BootstrapWithoutPackage) {
    std::string directory = WorkDirectory();
    RemoveTree(directory);
    CreateDirectoryA(directory.c_str(), nullptr);
    std::string bare = JoinPath(directory, "qstboot.exe");
    ASSERT_TRUE(CopyFileA(JoinPath(BinDirectory(), "qstboot.exe").c_str(), bare.c_str(), FALSE));
    RunResult run = RunInstaller(bare, directory, RunOptions());
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text, "INTERNAL ERROR B109-11: Cannot decompress setup program.");
    EXPECT_EQ(run.messages[0].caption, kCaption);
    EXPECT_FALSE(run.progressWindow);
}

// Messages owned by the progress window show the gauge where the run stands:
// 0 before the setup program, 50 after it.
TEST(Installer, GaugeStandsAtFiftyBetweenTheTwoFiles) {
    PackageContents contents = Package({"0409"}, "0409", 0);
    contents.binFiles.erase(std::find(contents.binFiles.begin(), contents.binFiles.end(), "SETUP0409.DLL"));
    RunResult run = RunInstaller(Build(contents), WorkDirectory(), RunOptions());
    ExpectCleanEnd(run);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].gauge, 50);
    EXPECT_EQ(ReportValue(run.report, "language"), "none");
}

// The tail of the command line is handed on literally; one that does not fit
// the 512-byte command line is refused instead of cut.
TEST(Installer, CommandLineTail) {
    std::string installer = Build(Package({"0409"}, "0409", 0));
    RunOptions options;
    options.tail = "say \"hello  world\" 100%d %s done";
    RunResult run = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(run);
    std::string commandLine = ReportValue(run.report, "commandline");
    std::string expectedEnd = "\"/b" + installer + "\" " + options.tail;
    ASSERT_GE(commandLine.size(), expectedEnd.size());
    EXPECT_EQ(commandLine.substr(commandLine.size() - expectedEnd.size()), expectedEnd);

    options.tail = "/x " + std::string(600, 'a');
    run = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, kExitLaunchFailed);
    EXPECT_TRUE(run.report.empty());
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text.rfind("FATAL ERROR B104", 0), 0u);
    EXPECT_NE(run.messages[0].text.find("Error code = 206."), std::string::npos) << run.messages[0].text;
}

// The registered message: wParam 2 leaves the window shown, 1 hides it, and
// the window answers while the bootstrap waits.
TEST(Installer, RegisteredMessageHidesTheWindow) {
    std::string installer = Build(Package({"0409"}, "0409", 1));
    RunOptions options;
    options.env["KVSETUP_MESSAGE"] = "2,1";
    RunResult run = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(ReportValues(run.report, "message"),
              (std::vector<std::string>{"2 window=found answered=1 visible=1", "1 window=found answered=1 visible=0"}));
}

// ---------------------------------------------------------------- unattended installs

namespace {

// The events of a log without their times ("YYYY-MM-DD HH:MM:SS.mmm ").
std::vector<std::string> LogEvents(const std::string& path) {
    std::vector<std::string> events;
    std::string text = ReadBytes(path);
    size_t position = 0;
    while (position < text.size()) {
        size_t end = text.find("\r\n", position);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(position, end - position);
        events.push_back(line.size() > 24 && line[4] == '-' && line[23] == ' ' ? line.substr(24) : "(no time) " + line);
        position = end + 2;
    }
    return events;
}

// The events that begin with `start`.
std::vector<std::string> EventsBeginning(const std::vector<std::string>& events, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& event : events)
        if (event.rfind(start, 0) == 0) found.push_back(event);
    return found;
}

// The message numbers ("B110") of the messages a silent run logged, in order.
std::vector<std::string> SilentMessageNumbers(const std::vector<std::string>& events) {
    std::vector<std::string> numbers;
    for (const std::string& event : EventsBeginning(events, "message (silent, not shown): ")) {
        size_t b = event.find(" B", 28);
        numbers.push_back(b == std::string::npos ? event : event.substr(b + 1, 4));
    }
    return numbers;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// /s: no window of the bootstrap at any moment (every top-level window of
// the process is looked for throughout the run; the same run without /s
// shows that the look finds the language dialog and the progress window),
// the resolved language without a dialog, /s handed on to the setup
// program, the work directory gone. The log holds the events of both runs,
// appended.
TEST(Unattended, SilentRunShowsNoWindowAndBothRunsAreLogged) {
    std::string installer = Build(Package({"0409", "0407"}, "0409", 1));
    const std::string log = JoinPath(WorkDirectory(), "run.log");
    RunOptions options;
    options.holdWindowUntilSeen = true;
    options.chooseLanguage = "English";
    options.tail = "/v " + Quoted(log);
    RunResult shown = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(shown);
    EXPECT_EQ(shown.exitCode, 0u);
    EXPECT_TRUE(shown.languageDialog);
    EXPECT_TRUE(shown.progressWindow);
    EXPECT_GE(shown.windowClasses.size(), 2u) << "the look for windows finds the bootstrap's";

    options.holdWindowUntilSeen = false;  // nothing to see: the run would wait in vain
    options.env["KVSETUP_DELAY_MS"] = "700";  // more time for a window to show up
    options.tail = "/s /v" + log + " extra";
    RunResult silent = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(silent);
    EXPECT_EQ(silent.exitCode, 0u);
    EXPECT_TRUE(silent.windowClasses.empty()) << silent.windowClasses.front();
    EXPECT_TRUE(silent.messages.empty());
    EXPECT_FALSE(silent.languageDialog);
    EXPECT_EQ(ReportValue(silent.report, "language"), "Deutsch");
    std::string commandLine = ReportValue(silent.report, "commandline");
    EXPECT_NE(commandLine.find("\" /s /v" + log + " extra"), std::string::npos) << commandLine;

    std::vector<std::string> events = LogEvents(log);
    const std::string work = JoinPath(JoinPath(WorkDirectory(), "temp"), "KVSETUP0.TMP");
    // Each event of a run, in the order the run meets them; the first run
    // chose English in the dialog, the second resolved German silently.
    const std::vector<std::vector<std::string>> runs = {
        {"installer " + installer, "arguments: /v " + Quoted(log), "option /v: log " + log,
         "work folder " + work + ", in TEMP", "extracted SETUP.LNG, ", "language 0407 resolved from the user's locale",
         "extracted SETUPNTR.DLL, ", "extracted BOOT0407.DLL, ", "language 0409 chosen in the language dialog",
         "extracted BOOT0409.DLL, ", "extracted KVSETUP.EXE, ", "extracted SETUP0409.DLL as SETUPLNG.DLL, ",
         "starting the setup program: " + work + "\\KVSETUP.EXE \"/b" + installer + "\" /v " + Quoted(log),
         "the setup program ended with exit code 0", "work folder removed: " + work, "exit code 0"},
        {"installer " + installer, "arguments: /s /v" + log + " extra", "option /s: silent",
         "option /v: log " + log, "work folder " + work + ", in TEMP", "extracted SETUP.LNG, ",
         "language 0407 resolved from the user's locale", "extracted SETUPNTR.DLL, ", "extracted BOOT0407.DLL, ",
         "language dialog not shown (silent)", "extracted KVSETUP.EXE, ", "extracted SETUP0407.DLL as SETUPLNG.DLL, ",
         "starting the setup program: ", "the setup program ended with exit code 0", "work folder removed: " + work,
         "exit code 0"},
    };
    size_t at = 0;
    for (const std::vector<std::string>& run : runs) {
        for (const std::string& expected : run) {
            while (at < events.size() && events[at].rfind(expected, 0) != 0) ++at;
            EXPECT_LT(at, events.size()) << "missing, or out of order: " << expected;
        }
    }
    EXPECT_EQ(EventsBeginning(events, "installer ").size(), 2u);
    EXPECT_TRUE(EventsBeginning(events, "(no time)").empty()) << EventsBeginning(events, "(no time)").front();
}

// Every message of the failure table in a silent run: no box, no window,
// the run stops or goes on where the box would have let it (the exit code,
// whether the setup program ran), and each message's number in the log.
TEST(Unattended, SilentMessagesGoToTheLog) {
    struct Case {
        const char* name;
        PackageContents contents;
        std::string tail;
        std::vector<std::string> numbers;
        DWORD exitCode;
        bool setupRuns;
        bool bare = false;   // the bootstrap without a package
        bool cut = false;    // the installer's last byte cut off
    };
    auto without = [](PackageContents contents, const std::string& name) {
        auto& files = contents.binFiles;
        files.erase(std::remove(files.begin(), files.end(), name), files.end());
        return contents;
    };
    PackageContents classic = Package({"0409"}, "0409", 0);
    PackageContents two = Package({"0409", "0407"}, "0409", 0);
    two.binFiles.push_back("BOOTLNG.DLL");
    // Without SETUP.LNG the language key is empty: BOOT.DLL and SETUP.DLL
    // let that run reach the setup program.
    PackageContents noLanguageFile = classic;
    noLanguageFile.languageFile.clear();
    noLanguageFile.ownFiles["BOOT.DLL"] = ReadBytes(JoinPath(BinDirectory(), "BOOT0409.DLL"));
    noLanguageFile.ownFiles["SETUP.DLL"] = ReadBytes(JoinPath(BinDirectory(), BinFileFor("SETUP0409.DLL")));

    Case cases[] = {
        {"no package: B109", classic, "", {"B109"}, kExitStopped, false, true},
        {"damaged package: B109", classic, "", {"B109"}, kExitStopped, false, false, true},
        {"given language without its library: B110", without(two, "BOOT0407.DLL"), "/l0407", {"B110"}, kExitStopped,
         false},
        {"wizard look without pictures: B120", without(Package({"0409"}, "0409", 1), "SETUPNTR.DLL"), "", {"B120"},
         kExitStopped, false},
        {"B118 goes on", noLanguageFile, "", {"B118"}, 0, true},
        // No dialog to choose another language: the resolved one stops.
        {"B110 goes on to BOOTLNG.DLL", without(two, "BOOT0407.DLL"), "", {"B110", "B110"}, kExitStopped, false},
        {"B114 goes on to B104", without(classic, "KVSETUP.EXE"), "", {"B114", "B104"}, kExitLaunchFailed, false},
        {"B115 goes on", without(classic, "SETUP0409.DLL"), "", {"B115"}, 0, true},
    };
    const std::string log = JoinPath(WorkDirectory(), "silent.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string installer = Build(c.contents);
        if (c.bare) {
            ASSERT_TRUE(CopyFileA(JoinPath(BinDirectory(), "qstboot.exe").c_str(), installer.c_str(), FALSE));
        }
        if (c.cut) {
            std::string bytes = ReadBytes(installer);
            ASSERT_TRUE(WriteBytes(installer, bytes.substr(0, bytes.size() - 1)));
        }
        DeleteFileA(log.c_str());
        RunOptions options;
        options.tail = "/s " + c.tail + " /v " + Quoted(log);
        RunResult run = RunInstaller(installer, WorkDirectory(), options);
        ExpectCleanEnd(run);
        EXPECT_TRUE(run.messages.empty()) << run.messages.front().text;
        EXPECT_TRUE(run.windowClasses.empty()) << run.windowClasses.front();
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(!run.report.empty(), c.setupRuns);
        std::vector<std::string> events = LogEvents(log);
        EXPECT_EQ(SilentMessageNumbers(events), c.numbers);
        EXPECT_EQ(EventsBeginning(events, "exit code " + std::to_string(c.exitCode)).size(), 1u);
    }
}

// The setup program's exit code is the installer's, whatever it is; the
// log says it. A log in a folder that does not exist stops nothing.
TEST(Unattended, ExitCodesPassedOnAndAMissingLogFolder) {
    std::string installer = Build(Package({"0409"}, "0409", 0));
    const std::string log = JoinPath(WorkDirectory(), "codes.log");
    for (DWORD code : {0ul, 2ul, 3010ul}) {
        SCOPED_TRACE(code);
        RunOptions options;
        options.env["KVSETUP_EXIT"] = std::to_string(code);
        options.tail = "/S /V " + Quoted(log);
        DeleteFileA(log.c_str());
        RunResult run = RunInstaller(installer, WorkDirectory(), options);
        ExpectCleanEnd(run);
        EXPECT_EQ(run.exitCode, code);
        EXPECT_EQ(ReportValue(run.report, "exit"), std::to_string(code));
        std::vector<std::string> events = LogEvents(log);
        EXPECT_EQ(EventsBeginning(events, "the setup program ended with exit code " + std::to_string(code)).size(), 1u);
        EXPECT_EQ(EventsBeginning(events, "exit code " + std::to_string(code)).size(), 1u);
    }

    const std::string nowhere = JoinPath(JoinPath(WorkDirectory(), "no such folder"), "run.log");
    RunOptions options;
    options.tail = "/v " + Quoted(nowhere);
    options.env["KVSETUP_EXIT"] = "2";
    RunResult run = RunInstaller(installer, WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_TRUE(run.messages.empty()) << run.messages.front().text;
    EXPECT_FALSE(run.report.empty());
    EXPECT_EQ(GetFileAttributesA(JoinPath(WorkDirectory(), "no such folder").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A setup program large enough that its extraction outlasts the creation of
// the progress window beside it: the program is complete when it starts and
// the gauge ends at 100; a missing language library is still reported over
// the window, after the extraction, with the gauge at 50.
TEST(Installer, LargeSetupProgramExtractedBesideTheWindow) {
    PackageContents contents = Package({"0409"}, "0409", 1);
    contents.binFiles.erase(std::find(contents.binFiles.begin(), contents.binFiles.end(), "KVSETUP.EXE"));
    // The sample program with 16 MiB behind its image, half of it noise
    // that does not deflate.
    std::string program = ReadBytes(JoinPath(BinDirectory(), BinFileFor("KVSETUP.EXE")));
    uint32_t noise = 12345;
    for (size_t i = 0; i < (16u << 20); i++) {
        noise = noise * 1103515245u + 12345u;
        program.push_back(i % 2 ? static_cast<char>(noise >> 24) : "setup data "[i / 2 % 11]);
    }
    contents.ownFiles["KVSETUP.EXE"] = program;
    RunOptions options;
    options.holdWindowUntilSeen = true;

    RunResult run = RunInstaller(Build(contents), WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.messages.empty()) << run.messages.front().text;
    EXPECT_EQ(run.lastGauge, 100);
    std::vector<std::string> files = ReportValues(run.report, "file");
    EXPECT_NE(std::find(files.begin(), files.end(), "KVSETUP.EXE " + std::to_string(program.size())), files.end());
    EXPECT_EQ(ReportValue(run.report, "language"), "English");

    contents.binFiles.erase(std::find(contents.binFiles.begin(), contents.binFiles.end(), "SETUP0409.DLL"));
    options.holdWindowUntilSeen = false;  // read from the message box, which waits for its answer
    run = RunInstaller(Build(contents), WorkDirectory(), options);
    ExpectCleanEnd(run);
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text, "INTERNAL ERROR B115-14: Cannot decompress SETUP0409.DLL.");
    EXPECT_TRUE(run.messages[0].ownedByProgressWindow);
    EXPECT_EQ(run.messages[0].gauge, 50);
    EXPECT_EQ(ReportValue(run.report, "language"), "none");
}

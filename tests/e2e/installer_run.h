// Building installers with the packaging tool and running them as a person
// would: start, watch its windows, read every message box, answer the
// language dialog, and collect what the sample setup program reported.
#ifndef TESTS_E2E_INSTALLER_RUN_H
#define TESTS_E2E_INSTALLER_RUN_H

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

// The folder of this test program: the tree's bin, holding qstboot.exe,
// qstpack.exe, the libraries and the sample setup program.
std::string BinDirectory();

// The file in BinDirectory() that a package holds as `name`: the sample
// setup program's outputs are named apart from the shipped ones
// (KVSETUP.EXE is KVSAMPLE.EXE, SETUP<key>.DLL is SAMPLE<key>.DLL); every
// other name is itself.
std::string BinFileFor(const std::string& name);

std::string JoinPath(const std::string& directory, const std::string& name);
bool WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// Deletes a folder with everything in it; true when it is gone.
bool RemoveTree(const std::string& path);
// Names of the files and folders directly in `directory`.
std::vector<std::string> ListDirectory(const std::string& directory);

// What goes into a package: runtime files taken from the bin folder, files
// with contents of our own (a damaged library, say), and the language file.
struct PackageContents {
    std::string languageFile;                       // SETUP.LNG text; empty: none
    std::vector<std::string> binFiles;              // names in the package, from BinDirectory() (BinFileFor)
    std::map<std::string, std::string> ownFiles;    // name -> bytes
    bool stored = false;                            // stored instead of zlib
};

// The language files used by the tests (CR LF lines).
std::string LanguageFile(const std::vector<std::string>& keys, const std::string& defaultKey, int wizard,
                         const std::string& productName = "Example");

// The usual runtime files for the given language keys and look: BOOT<key>.DLL
// and SETUP<key>.DLL per key, KVSETUP.EXE, SETUPNTR.DLL in the wizard look.
std::vector<std::string> RuntimeFiles(const std::vector<std::string>& keys, bool wizard);

// Makes `workDirectory` afresh and builds <workDirectory>\setup.exe from
// qstboot.exe and a package of `contents`, with the packaging tool. Returns
// the installer's path, or "" with `error` set.
std::string MakeInstaller(const std::string& workDirectory, const PackageContents& contents, std::string* error);

struct RunOptions {
    std::string tail;                              // command-line tail
    std::map<std::string, std::string> env;        // extra variables (KVSETUP_...)
    std::string chooseLanguage;                    // entry to pick; "" keeps the preselection
    bool cancelLanguage = false;                   // press Cancel in the language dialog
    // The setup program asks the bootstrap to hide its progress window only
    // once the watch has seen that window with its gauge at 100 and read its
    // text, however late the watch comes round.
    bool holdWindowUntilSeen = false;
    DWORD timeoutMs = 60000;
};

struct Message {
    std::string caption;
    std::string text;
    int gauge;       // the progress window's gauge while the box was up; -1 without one
    bool ownedByProgressWindow;
};

struct RunResult {
    bool finished = false;      // ended before the time-out (else it was killed)
    DWORD exitCode = 0;
    std::vector<Message> messages;
    bool languageDialog = false;
    std::vector<std::string> languages;   // entries of the language dialog
    std::string preselected;              // its selected entry when it appeared
    bool progressWindow = false;
    std::string progressCaption;
    std::string progressText;
    int lastGauge = -1;
    // The class of every top-level window of the installer seen during the
    // run, hidden ones included, once per window.
    std::vector<std::string> windowClasses;
    std::string report;                   // the sample setup program's report; "" when it did not run
    std::vector<std::string> leftInTemp;  // what remained in the installer's TEMP
};

// Runs `installer` with TEMP and TMP set to <workDirectory>\temp (made
// empty first) and the setup program's report at <workDirectory>\report.txt.
RunResult RunInstaller(const std::string& installer, const std::string& workDirectory, const RunOptions& options);

// Lines "key=value" of a report: the values of `key`, in order.
std::vector<std::string> ReportValues(const std::string& report, const std::string& key);
std::string ReportValue(const std::string& report, const std::string& key);

}  // namespace e2e

#endif

// Installers built with the packaging tool and driven through their windows.
#include "tests/e2e/installer_run.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "tests/support/gui_driver.h"
#include "tests/support/process_environment.h"
#include "tests/support/test_files.h"

namespace e2e {

namespace {

const int kListControl = 101;
const int kGaugeControl = 102;

// Runs a console program of the bin folder, output to a file (Wine's own
// background processes may hold a pipe open). Its exit code, or -1.
int RunTool(const std::string& commandLine, const std::string& outputPath, std::string* output) {
    // Setting bInheritHandle here, together with the TRUE inherit argument to CreateProcessA
    // below, is what passes the output file to the child as its stdout and stderr.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS truncates the file, so when MakeInstaller reuses one log for both tool steps,
    // the output returned holds only the latest run's text.
    HANDLE out = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into its command-line buffer, so it gets a writable copy rather
    // than the caller's const string.
    std::string line = commandLine;
    BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The parent's copy of the handle is closed right after the start attempt, on success and
    // failure alike; a started child keeps its own inherited handle.
    CloseHandle(out);
    if (!started) return -1;
    // The code stays at -1 when the two-minute wait runs out: the child is then terminated and -1
    // is returned, as for a failed start.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    else TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    *output = ReadBytes(outputPath);
    return static_cast<int>(code);
}

// Keeps a path with spaces as one argument; quotes inside the text are not escaped.
std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Passed to NoteTopLevel through EnumWindows' LPARAM. The seen set outlives one enumeration, so
// each window of the process is recorded once over the whole run.
struct TopLevelSearch {
    DWORD processId;
    std::set<HWND>* seen;
    std::vector<std::string>* classes;
};

BOOL CALLBACK NoteTopLevel(HWND window, LPARAM data) {
    TopLevelSearch* search = reinterpret_cast<TopLevelSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // insert(...).second is true only the first time a window is met, so repeated enumerations add
    // no duplicate class names.
    if (process == search->processId && search->seen->insert(window).second)
        search->classes->push_back(guidrive::ClassOf(window));
    // Returning TRUE keeps the enumeration going over every top-level window.
    return TRUE;
}

bool HasControl(HWND window, int id, const char* className) {
    HWND control = GetDlgItem(window, id);
    // A null class name checks only that the control exists; otherwise the class must match,
    // case-insensitively.
    return control && (!className || lstrcmpiA(guidrive::ClassOf(control).c_str(), className) == 0);
}

}  // namespace

std::string BinDirectory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string self(path, n);
    return self.substr(0, self.find_last_of('\\'));
}

std::string JoinPath(const std::string& directory, const std::string& name) { return directory + "\\" + name; }

bool WriteBytes(const std::string& path, const std::string& bytes) {
    return guidrive::WriteBytes(guidrive::Wide(path), bytes.data(), bytes.size());
}

std::string ReadBytes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    // Sized from the low 32 bits of the file size, then trimmed to the bytes actually read, so a
    // short or failed read yields fewer bytes. An empty file skips ReadFile, and a missing one
    // gives "".
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty()) ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

std::vector<std::string> ListDirectory(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(JoinPath(directory, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // The "." and ".." entries are skipped, and the sort gives callers a fixed order to
        // compare against.
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool RemoveTree(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // A missing path counts as removed, so clearing a work directory that was never made succeeds.
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    // Attributes are cleared first so read-only, hidden or system entries can be deleted.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileA(path.c_str()) != 0;
    // Errors on children are ignored; the result comes only from the final RemoveDirectoryA, which
    // fails if any child is still there.
    for (const std::string& name : ListDirectory(path)) RemoveTree(JoinPath(path, name));
    return RemoveDirectoryA(path.c_str()) != 0;
}

std::string LanguageFile(const std::vector<std::string>& keys, const std::string& defaultKey, int wizard,
                         const std::string& productName) {
    // Keys missing from this table show under their own key: keys {"0409", "0411"} give
    // "0409=English" and "0411=0411".
    static const std::map<std::string, std::string> names = {
        {"0409", "English"}, {"0407", "Deutsch"}, {"040C", "Francais"}};
    std::string text = "[Language]\r\n";
    for (const std::string& key : keys) text += key + "=" + (names.count(key) ? names.at(key) : key) + "\r\n";
    text += "[Setup]\r\n";
    // The default-language line is written only for a non-empty key.
    if (!defaultKey.empty()) text += "Default Language=" + defaultKey + "\r\n";
    text += "Wizard97=" + std::to_string(wizard) + "\r\n";
    text += "ProductName=" + productName + "\r\n";
    return text;
}

std::string BinFileFor(const std::string& name) {
    if (name == "KVSETUP.EXE") return "KVSAMPLE.EXE";
    // Maps a setup DLL name to its sample in the bin folder: "SETUP0409.DLL" is 13 characters,
    // starts with "SETUP" and has ".DLL" at offset 9, so it becomes "SAMPLE0409.DLL".
    // "BOOT0409.DLL" keeps its name.
    if (name.size() == 13 && name.compare(0, 5, "SETUP") == 0 && name.compare(9, 4, ".DLL") == 0) {
        return "SAMPLE" + name.substr(5);
    }
    return name;
}

std::vector<std::string> RuntimeFiles(const std::vector<std::string>& keys, bool wizard) {
    // For keys {"0409"} with the wizard this gives KVSETUP.EXE, BOOT0409.DLL, SETUP0409.DLL,
    // SETUPNTR.DLL.
    std::vector<std::string> files = {"KVSETUP.EXE"};
    for (const std::string& key : keys) {
        files.push_back("BOOT" + key + ".DLL");
        files.push_back("SETUP" + key + ".DLL");
    }
    if (wizard) files.push_back("SETUPNTR.DLL");
    return files;
}

std::string MakeInstaller(const std::string& workDirectory, const PackageContents& contents, std::string* error) {
    const std::string bin = BinDirectory();
    const std::string in = JoinPath(workDirectory, "in");
    // The work directory is emptied first so files from an earlier build cannot end up in the
    // package.
    RemoveTree(workDirectory);
    CreateDirectoryA(workDirectory.c_str(), nullptr);
    CreateDirectoryA(in.c_str(), nullptr);
    std::string inputs;
    for (const std::string& name : contents.binFiles) {
        if (!CopyFileA(JoinPath(bin, BinFileFor(name)).c_str(), JoinPath(in, name).c_str(), FALSE)) {
            *error = "cannot copy " + name;
            return "";
        }
        inputs += " " + Quote(JoinPath(in, name));
    }
    std::map<std::string, std::string> own = contents.ownFiles;
    // A non-empty language file replaces any SETUP.LNG given among the own files.
    if (!contents.languageFile.empty()) own["SETUP.LNG"] = contents.languageFile;
    // Map order puts the own files after the bin files, sorted by name.
    for (const auto& file : own) {
        WriteBytes(JoinPath(in, file.first), file.second);
        inputs += " " + Quote(JoinPath(in, file.first));
    }
    const std::string tool = Quote(JoinPath(bin, "qstpack.exe"));
    const std::string package = JoinPath(workDirectory, "package.qst");
    const std::string installer = JoinPath(workDirectory, "setup.exe");
    const std::string log = JoinPath(workDirectory, "qstpack.log");
    std::string output;
    std::string method = contents.stored ? " --method stored" : "";
    // Two steps: pack the inputs, then bind the package to qstboot.exe as setup.exe. Any non-zero
    // result, including -1 from a failed start or timeout, ends with the tool's output in the
    // error and an empty path.
    if (RunTool(tool + " create" + method + " -o " + Quote(package) + inputs, log, &output) != 0) {
        *error = "qstpack create failed: " + output;
        return "";
    }
    if (RunTool(tool + " installer -o " + Quote(installer) + " --bootstrap " + Quote(JoinPath(bin, "qstboot.exe")) +
                    " --package " + Quote(package),
                log, &output) != 0) {
        *error = "qstpack installer failed: " + output;
        return "";
    }
    return installer;
}

RunResult RunInstaller(const std::string& installer, const std::string& workDirectory, const RunOptions& options) {
    RunResult result;
    const std::string temp = JoinPath(workDirectory, "temp");
    const std::string reportPath = JoinPath(workDirectory, "report.txt");
    const std::string seenPath = JoinPath(workDirectory, "window-seen");
    // A fresh temp directory per run means leftInTemp lists only what this run left behind.
    RemoveTree(temp);
    CreateDirectoryA(temp.c_str(), nullptr);
    DeleteFileA(reportPath.c_str());
    DeleteFileA(seenPath.c_str());

    std::map<std::string, std::string> variables = options.env;
    // Set after copying options.env, so these entries win over any caller values of the same
    // names.
    variables["TEMP"] = temp;
    variables["TMP"] = temp;
    variables["KVSETUP_REPORT"] = reportPath;
    // The wait-file variable is set only when holding is asked for; the watch below creates that
    // file once the finished progress window has been read.
    if (options.holdWindowUntilSeen) variables["KVSETUP_WAIT_FILE"] = seenPath;
    bool seen = false;
    std::vector<std::wstring> changes;
    for (const auto& variable : variables) changes.push_back(guidrive::Wide(variable.first + "=" + variable.second));

    std::set<HWND> handled;
    std::set<HWND> topLevel;
    // Handed to WatchProgram as its callback. The handled and topLevel sets live outside it, so
    // over all its calls each dialog is answered once and each top-level window is noted once.
    auto watch = [&](DWORD processId) {
        HWND progress = nullptr;
        std::vector<HWND> windows = guidrive::WindowsOf(processId);
        for (HWND window : windows) {
            if (guidrive::ClassOf(window) == guidrive::kDialogClass && HasControl(window, kGaugeControl, nullptr)) {
                progress = window;
                result.progressWindow = true;
                // Read while it is shown; a read that races its destruction yields "".
                std::string caption = guidrive::TextOf(window), text = guidrive::ControlText(window, 101);
                if (!caption.empty()) result.progressCaption = caption;
                if (!text.empty()) result.progressText = text;
                int gauge = guidrive::GaugePosition(GetDlgItem(window, kGaugeControl));
                if (gauge >= 0) result.lastGauge = gauge;
            }
        }
        // The top-level windows are noted before the held window is let go:
        // noted first, a window that came up right after the look would be
        // gone by the next one.
        TopLevelSearch search = {processId, &topLevel, &result.windowClasses};
        EnumWindows(NoteTopLevel, reinterpret_cast<LPARAM>(&search));
        // The seen file is written at most once, after the gauge reached 100 and progress text was
        // captured; a failed write leaves seen false, so later calls try again.
        if (options.holdWindowUntilSeen && !seen && result.lastGauge == 100 && !result.progressText.empty())
            seen = WriteBytes(seenPath, "");
        for (HWND window : windows) {
            if (handled.count(window) || guidrive::ClassOf(window) != guidrive::kDialogClass) continue;
            // The language dialog may hold static texts of id 0xFFFF too: look for its list first.
            if (HasControl(window, kListControl, "ListBox")) {
                HWND list = GetDlgItem(window, kListControl);
                result.languageDialog = true;
                result.languages = guidrive::ListEntries(list);
                int selected = guidrive::SelectedIndex(list);
                // The bounds check keeps a selection index past the entries read from indexing out
                // of range.
                if (selected >= 0 && static_cast<size_t>(selected) < result.languages.size())
                    result.preselected = result.languages[static_cast<size_t>(selected)];
                if (!options.chooseLanguage.empty()) guidrive::SelectEntry(list, options.chooseLanguage);
                // Marked handled before the button press, so a dialog that lingers for another
                // pass is not pressed twice.
                handled.insert(window);
                guidrive::PressButton(window, options.cancelLanguage ? IDCANCEL : IDOK);
            } else if (HasControl(window, guidrive::kMessageBoxTextId, nullptr)) {
                Message message;
                message.caption = guidrive::TextOf(window);
                message.text = guidrive::ControlText(window, guidrive::kMessageBoxTextId);
                // The gauge value when the message came up, or -1 if no progress window was found
                // in this pass.
                message.gauge = progress ? guidrive::GaugePosition(GetDlgItem(progress, kGaugeControl)) : -1;
                message.ownedByProgressWindow = progress && GetWindow(window, GW_OWNER) == progress;
                result.messages.push_back(message);
                handled.insert(window);
                guidrive::PressButton(window, IDOK);
            }
        }
    };
    guidrive::WatchedRun run = guidrive::WatchProgram(guidrive::Wide(installer), guidrive::Wide(options.tail), changes,
                                                      30, options.timeoutMs, watch);
    if (!run.started) return result;
    // Only the timeout exit code counts as unfinished; a run that never started returns the
    // default result.
    result.finished = run.exitCode != guidrive::kTimedOutExit;
    result.exitCode = run.exitCode;
    result.report = ReadBytes(reportPath);
    result.leftInTemp = ListDirectory(temp);
    return result;
}

std::vector<std::string> ReportValues(const std::string& report, const std::string& key) {
    std::vector<std::string> values;
    size_t position = 0;
    while (position < report.size()) {
        // Lines split on CRLF, and a last line without one is still read: "A=1\r\nB=2\r\nA=3" with
        // key "A" gives {"1", "3"}. Matching on key plus "=" keeps "AB=5" out.
        size_t end = report.find("\r\n", position);
        if (end == std::string::npos) end = report.size();
        std::string line = report.substr(position, end - position);
        if (line.compare(0, key.size() + 1, key + "=") == 0) values.push_back(line.substr(key.size() + 1));
        position = end + 2;
    }
    return values;
}

std::string ReportValue(const std::string& report, const std::string& key) {
    std::vector<std::string> values = ReportValues(report, key);
    // Gives "" for a missing key, the same as for a key with an empty value.
    return values.empty() ? "" : values.front();
}

}  // namespace e2e

// Installers in a hostile world, end to end under Wine: damaged installer
// files, two installers at once, a run killed half-way, a TEMP path outside
// the ANSI code page, and libraries named like system ones planted beside
// the installer. Each test builds its installer with the packaging tool and
// the real bootstrap, gives it a TEMP of its own, answers its message boxes
// with OK, and checks that it ends (no crash, no hang) and leaves no work
// directory behind.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "installer_run.h"
#include "tests/support/gui_driver.h"
#include "tests/support/test_files.h"

namespace {

using faults::RunInstaller;
using faults::RunOptions;
using faults::RunResult;
using faults::Narrow;
using faults::Wide;
using faults::WorkDirectoriesIn;

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// Read by the wide name: a name outside the ANSI code page has no
// narrow form that opens it.
std::vector<char> ReadBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::vector<char> bytes(GetFileSize(file, nullptr));
    DWORD got = 0;
    if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const std::vector<char>& bytes) {
    return guidrive::WriteBytes(path, bytes.data(), bytes.size());
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Deletes a folder with its files and sub-folders.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// Starts `commandLine` (the program found from it, or `program`).
bool StartProgram(const wchar_t* program, const std::wstring& commandLine, PROCESS_INFORMATION* process) {
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    return CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, process) != 0;
}

// Runs a tool to its end; its exit code, or -1. Wine gives no exit code of
// a host program (`program`, under Z:), so callers look at its effect.
int RunTool(const std::wstring& commandLine, const wchar_t* program = nullptr) {
    PROCESS_INFORMATION process;
    if (!StartProgram(program, commandLine, &process)) return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// Waits for `path` to exist (or, with `gone`, not to); false after a
// minute, which only a hung run takes.
bool AwaitPath(const std::wstring& path, bool gone = false) {
    for (int i = 0; i < 3000; i++) {
        if ((GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) == gone) return true;
        Sleep(20);
    }
    return false;
}

// The host's name of a Windows path under Wine; empty elsewhere.
std::string HostName(const std::wstring& path) {
    typedef char*(CDECL * UnixNameFunction)(const wchar_t*);
    UnixNameFunction unixName = reinterpret_cast<UnixNameFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(path.c_str()) : nullptr;
    if (name == nullptr) return "";
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Plants `link`, a symbolic link to the folder or file `target`: with the
// platform's own call where it works, else (Wine's does nothing) as a link
// of the host, made with its ln, which Wine shows as a reparse point when
// it leads to a folder and as a plain file when it leads to a file.
bool PlantLink(const std::wstring& target, const std::wstring& link, bool folder) {
    typedef BOOLEAN(WINAPI * CreateLinkFunction)(LPCWSTR, LPCWSTR, DWORD);
    CreateLinkFunction createLink = reinterpret_cast<CreateLinkFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "CreateSymbolicLinkW")));
    if (createLink) createLink(link.c_str(), target.c_str(), folder ? 1 : 0);
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    std::string hostTarget = HostName(target);
    std::string hostFolder = HostName(link.substr(0, link.find_last_of(L'\\')));
    if (hostTarget.empty() || hostFolder.empty()) return false;
    std::wstring name = link.substr(link.find_last_of(L'\\') + 1);
    RunTool(L"ln -s " + Wide(hostTarget) + L" " + Wide(hostFolder) + L"/" + name, L"Z:\\bin\\ln");
    return AwaitPath(link);
}

// Removes a link planted above, never what it leads to.
void RemoveLink(const std::wstring& link) {
    std::string host = HostName(link);
    if (!host.empty()) {
        RunTool(L"rm -f " + Wide(host), L"Z:\\bin\\rm");
        AwaitPath(link, true);
    } else if (!RemoveDirectoryW(link.c_str())) {
        DeleteFileW(link.c_str());
    }
}

std::string ReadText(const std::wstring& path) {
    std::vector<char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Where an entry of the installer's package lies, read from its directory.
struct EntrySpan {
    std::string name;
    size_t record;  // file offset of the entry record
    size_t data;    // file offset of the stored data
    size_t size;    // stored bytes
};

uint32_t BigEndian(const std::vector<char>& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; i++) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The package's base and entries (directory layout, as the tool writes it).
struct PackageMap {
    size_t base = 0;
    size_t headerCrc = 0;
    size_t directory = 0;
    std::vector<EntrySpan> entries;
    const EntrySpan* Find(const std::string& name) const {
        for (const EntrySpan& entry : entries) {
            if (entry.name == name) return &entry;
        }
        return nullptr;
    }
};

PackageMap MapPackage(const std::vector<char>& file) {
    PackageMap map;
    size_t end = file.size() - 10;
    map.base = end - BigEndian(file, end + 6, 4);
    size_t nameLength = BigEndian(file, map.base + 26, 2);
    map.directory = map.base + BigEndian(file, map.base + 28 + nameLength, 4);
    map.headerCrc = map.base + 32 + nameLength;
    size_t at = map.directory;
    while (at < end) {
        uint32_t flags = BigEndian(file, at + 11, 2);
        EntrySpan entry;
        entry.record = at;
        entry.size = BigEndian(file, at + 20, 4);
        at += 36 + ((flags & 4) ? 4 : 0);
        std::string names[3];
        for (std::string& name : names) {
            while (file.at(at) != '\0') name += file.at(at++);
            at++;
        }
        entry.name = names[1].empty() ? names[0] : names[1];
        entry.data = map.base + BigEndian(file, at, 4);
        at += 8;
        map.entries.push_back(entry);
    }
    return map;
}

// A file whose presence keeps a setup program started with its variable
// running: the test lets it end when it has seen what it came for, instead
// of guessing how long the run will take. Removed at the latest when it
// goes out of scope.
class Hold {
public:
    explicit Hold(const std::wstring& path) : path_(path) { guidrive::WriteBytes(path_, "", 0); }
    ~Hold() { Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void Release() { DeleteFileW(path_.c_str()); }
    std::wstring Variable() const { return L"QST_PAYLOAD_HOLD=" + path_; }

private:
    std::wstring path_;
};

// The child process of `parent`, or 0.
DWORD ChildOf(DWORD parent) {
    DWORD child = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && child == 0; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent) child = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return child;
}

// One installer for the whole program: the real bootstrap, the language and
// picture libraries of the build, a one-language SETUP.LNG (no dialog) and
// the measurable setup program with 256 KiB of data behind its image.
class InstallerFaults : public ::testing::Test {
protected:
    static std::wstring bin;
    static std::wstring work;
    static std::wstring installer;
    static std::vector<char> original;

    static void SetUpTestSuite() {
        bin = ProgramFolder();
        wchar_t current[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, current);
        work = std::wstring(current) + L"\\faults-work";
        RemoveTree(work);
        CreateDirectoryW(work.c_str(), nullptr);
        std::wstring stage = work + L"\\stage";
        CreateDirectoryW(stage.c_str(), nullptr);
        for (const wchar_t* name : {L"BOOT0409.DLL", L"SETUPNTR.DLL"}) {
            CopyFileW((bin + L"\\" + name).c_str(), (stage + L"\\" + name).c_str(), FALSE);
        }
        // The sample's texts, under the name the bootstrap looks for.
        CopyFileW((bin + L"\\SAMPLE0409.DLL").c_str(), (stage + L"\\SETUP0409.DLL").c_str(), FALSE);
        const char lng[] = "[Language]\r\n0409=English\r\n[Setup]\r\nDefault Language=0409\r\nWizard97=1\r\n"
                           "ProductName=Fault\r\n";
        WriteBytes(stage + L"\\SETUP.LNG", std::vector<char>(lng, lng + sizeof lng - 1));
        std::vector<char> setup = ReadBytes(bin + L"\\payload_setup.exe");
        uint32_t random = 0x9E3779B9u;
        for (size_t i = 0; i < 256 * 1024; i++) {
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            setup.push_back(i % 4096 < 2048 ? "setup data "[i % 11] : static_cast<char>(random));
        }
        WriteBytes(stage + L"\\KVSETUP.EXE", setup);
        installer = work + L"\\fault.exe";
        ASSERT_NO_FATAL_FAILURE(BuildInstaller(stage, installer));
        original = ReadBytes(installer);
        ASSERT_GT(original.size(), 256u * 1024);
    }

    // Packs the runtime files in `stage` and makes the installer `output`
    // of them with the bootstrap of the build.
    static void BuildInstaller(const std::wstring& stage, const std::wstring& output) {
        std::wstring pack = L"\"" + bin + L"\\qstpack.exe\"";
        std::wstring package = output + L".pkg";
        std::wstring create = pack + L" create -o \"" + package + L"\"";
        for (const wchar_t* name : {L"SETUP.LNG", L"BOOT0409.DLL", L"SETUPNTR.DLL", L"KVSETUP.EXE", L"SETUP0409.DLL"}) {
            create += L" \"" + stage + L"\\" + name + L"\"";
        }
        ASSERT_EQ(0, RunTool(create));
        ASSERT_EQ(0, RunTool(pack + L" installer -b \"" + bin + L"\\qstboot.exe\" -p \"" + package + L"\" -o \"" +
                             output + L"\""));
    }

    // A fresh TEMP folder of this test's own.
    std::wstring FreshFolder(const std::wstring& name) {
        std::wstring folder = work + L"\\" + name;
        RemoveTree(folder);
        CreateDirectoryW(folder.c_str(), nullptr);
        return folder;
    }

    // Options that make the setup program leave a marker file.
    static RunOptions WithMarker(const std::wstring& temp, const std::wstring& marker) {
        RunOptions options;
        options.temp = temp;
        options.extraVariables.push_back(L"QST_PAYLOAD_MARKER=" + marker);
        return options;
    }

    // Starts the installer with TEMP `temp` and a setup program that stays
    // while `hold` exists, and waits until that program runs (its marker
    // `markerName` in the work folder exists).
    void StartHeld(const std::wstring& temp, const wchar_t* markerName, const Hold& hold,
                   PROCESS_INFORMATION* process) {
        std::wstring marker = work + L"\\" + markerName;
        DeleteFileW(marker.c_str());
        RunOptions options = WithMarker(temp, marker);
        options.extraVariables.push_back(hold.Variable());
        ASSERT_TRUE(faults::StartInstaller(installer, options, process));
        ASSERT_TRUE(AwaitPath(marker));
    }
};

std::wstring InstallerFaults::bin;
std::wstring InstallerFaults::work;
std::wstring InstallerFaults::installer;
std::vector<char> InstallerFaults::original;

std::string Describe(const RunResult& result) {
    std::string text = "exit " + std::to_string(result.exitCode) + (result.timedOut ? " (timed out)" : "");
    for (const std::string& box : result.boxes) text += "; box \"" + box + "\"";
    return text;
}

// True when a box text is one of the run sequence's numbered messages, or
// the launch failure of the setup program.
bool IsNumberedMessage(const std::string& box) {
    size_t bar = box.find('|');
    std::string text = box.substr(bar + 1);
    if (text.rfind("FATAL ERROR B104:", 0) == 0) return true;
    return box.substr(0, bar) == "Quillstone" &&
           (text.rfind("INTERNAL ERROR B1", 0) == 0 || text.rfind("ERROR B111:", 0) == 0);
}

// A damaged installer ends with the numbered message of the run sequence
// (or runs correctly), never with a crash or a hang, and removes its work
// directory. Cut points and flipped bytes cover the records, the data of the
// setup program and the other runtime files, and the tail.
TEST_F(InstallerFaults, DamagedInstallerEndsWithItsMessage) {
    PackageMap map = MapPackage(original);
    const EntrySpan* setup = map.Find("KVSETUP.EXE");
    const EntrySpan* lng = map.Find("SETUP.LNG");
    const EntrySpan* boot = map.Find("BOOT0409.DLL");
    const EntrySpan* setupLanguage = map.Find("SETUP0409.DLL");
    ASSERT_TRUE(setup && lng && boot && setupLanguage);
    const size_t size = original.size();

    struct Case {
        const char* what;
        size_t cut;       // new file size, 0: keep
        size_t flip;      // offset of a byte to invert, 0: none
        const char* first;  // expected start of the first message, "" for any
        int exitCode;     // expected exit code (104: the setup program not started), -1 for 0 or 1
    };
    const Case cases[] = {
        {"last byte cut", size - 1, 0, "INTERNAL ERROR B109-", 1},
        {"end record cut", size - 10, 0, "INTERNAL ERROR B109-", 1},
        {"cut inside the directory", map.directory + 40, 0, "INTERNAL ERROR B109-", 1},
        {"cut at the directory", map.directory, 0, "INTERNAL ERROR B109-", 1},
        {"cut inside the setup program's data", setup->data + setup->size / 2, 0, "INTERNAL ERROR B109-", 1},
        {"cut inside the header", map.base + 20, 0, "INTERNAL ERROR B109-", 1},
        {"image alone", map.base, 0, "INTERNAL ERROR B109-11", 1},
        // A base moved into the image's zero padding reads as an empty
        // package (the CRC of zeros is zero): the lookups then fail.
        {"end record's offset", 0, size - 1, "", 1},
        {"end record's magic", 0, size - 10, "INTERNAL ERROR B109-", 1},
        {"header CRC", 0, map.headerCrc + 3, "INTERNAL ERROR B109-6", 1},
        {"header flags", 0, map.base + 12, "INTERNAL ERROR B109-", 1},
        {"stored size of the setup program", 0, setup->record + 23, "INTERNAL ERROR B109-6", 1},
        {"setup program's data, start", 0, setup->data, "INTERNAL ERROR B114-", 104},
        {"setup program's data, middle", 0, setup->data + setup->size / 2, "INTERNAL ERROR B114-", 104},
        {"setup program's data, last byte", 0, setup->data + setup->size - 1, "INTERNAL ERROR B114-", 104},
        {"language file's data", 0, lng->data + lng->size / 2, "INTERNAL ERROR B118-", -1},
        {"language library's data", 0, boot->data + boot->size / 2, "INTERNAL ERROR B110-", 1},
        {"setup program's language library", 0, setupLanguage->data + setupLanguage->size / 2,
         "INTERNAL ERROR B115-", -1},
    };
    std::wstring temp = FreshFolder(L"damaged-temp");
    std::wstring damaged = work + L"\\damaged.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> bytes = original;
        if (c.cut != 0) bytes.resize(c.cut);
        if (c.flip != 0) bytes.at(c.flip) = static_cast<char>(~bytes.at(c.flip));
        ASSERT_TRUE(WriteBytes(damaged, bytes));
        RunResult result = RunInstaller(damaged, RunOptions{temp, {}, L"", 30000});
        ASSERT_TRUE(result.started);
        SCOPED_TRACE(Describe(result));
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(faults::IsCrashCode(result.exitCode));
        if (c.exitCode >= 0) {
            EXPECT_EQ(static_cast<DWORD>(c.exitCode), result.exitCode);
        } else {
            EXPECT_LE(result.exitCode, 1u);
        }
        // Every stop is reported; every message is a numbered one.
        if (result.exitCode == 1) {
            EXPECT_FALSE(result.boxes.empty());
        }
        for (const std::string& box : result.boxes) EXPECT_TRUE(IsNumberedMessage(box)) << box;
        if (c.first[0] != '\0') {
            ASSERT_FALSE(result.boxes.empty());
            EXPECT_EQ(0u, result.boxes[0].find(std::string("Quillstone|") + c.first)) << result.boxes[0];
        }
        EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
    }
}

// Two installers started at the same moment work in two different
// directories and both complete.
TEST_F(InstallerFaults, TwoInstallersAtOnceUseTwoDirectories) {
    std::wstring temp = FreshFolder(L"twice-temp");
    PROCESS_INFORMATION processes[2];
    std::wstring markers[2] = {work + L"\\twice-0.txt", work + L"\\twice-1.txt"};
    // Each setup program stays until both run: the two runs overlap however
    // slowly either starts.
    Hold hold(work + L"\\twice-hold");
    for (int i = 0; i < 2; i++) {
        DeleteFileW(markers[i].c_str());
        RunOptions options = WithMarker(temp, markers[i]);
        options.extraVariables.push_back(hold.Variable());
        ASSERT_TRUE(faults::StartInstaller(installer, options, &processes[i]));
    }
    bool bothRan = AwaitPath(markers[0]) && AwaitPath(markers[1]);
    hold.Release();
    HANDLE handles[2] = {processes[0].hProcess, processes[1].hProcess};
    DWORD waited = WaitForMultipleObjects(2, handles, TRUE, 60000);
    std::vector<std::string> boxes;
    std::vector<HWND> seen;
    for (int i = 0; i < 2; i++) {
        faults::CloseMessageBoxes(processes[i].dwProcessId, &boxes, &seen);
        if (waited == WAIT_TIMEOUT) TerminateProcess(processes[i].hProcess, 1);
    }
    ASSERT_NE(WAIT_TIMEOUT, waited);
    EXPECT_TRUE(bothRan);
    std::string setups[2];
    for (int i = 0; i < 2; i++) {
        DWORD code = 99;
        GetExitCodeProcess(processes[i].hProcess, &code);
        EXPECT_EQ(0u, code);
        CloseHandle(processes[i].hThread);
        CloseHandle(processes[i].hProcess);
        std::vector<char> marker = ReadBytes(markers[i]);
        setups[i].assign(marker.begin(), marker.end());
        // Line 2 of the marker: the setup program's own path, in its
        // work directory.
        setups[i] = setups[i].substr(setups[i].find('\n') + 1);
        EXPECT_NE(std::string::npos, setups[i].find("KVSETUP.EXE")) << setups[i];
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(setups[0], setups[1]);
    EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
}

// An installer killed while its setup program runs leaves its directory;
// the next run, an hour later, clears it.
TEST_F(InstallerFaults, DirectoryOfAKilledRunIsClearedAnHourLater) {
    std::wstring temp = FreshFolder(L"killed-temp");
    Hold hold(work + L"\\killed-hold");
    PROCESS_INFORMATION process;
    ASSERT_NO_FATAL_FAILURE(StartHeld(temp, L"killed.txt", hold, &process));
    HANDLE setup = OpenProcess(SYNCHRONIZE, FALSE, ChildOf(process.dwProcessId));
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The orphaned setup program ends and lets go of its file.
    ASSERT_NE(nullptr, setup);
    hold.Release();
    DWORD ended = WaitForSingleObject(setup, 60000);
    CloseHandle(setup);
    ASSERT_EQ(WAIT_OBJECT_0, ended);

    std::vector<std::wstring> left = WorkDirectoriesIn(temp);
    ASSERT_EQ(1u, left.size());
    std::wstring stale = temp + L"\\" + left[0];
    ASSERT_TRUE(FileExists(stale + L"\\SETUP.LNG"));
    ASSERT_TRUE(guidrive::SetTimesBack(stale, 2 * 3600));

    RunResult result = RunInstaller(installer, RunOptions{temp, {}, L"", 60000});
    EXPECT_EQ(0u, result.exitCode) << Describe(result);
    EXPECT_TRUE(result.boxes.empty()) << Describe(result);
    EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
}

// A TEMP whose path holds characters outside the ANSI code page: the
// installer still works there, through the path's short form, and leaves
// nothing behind.
TEST_F(InstallerFaults, TempOutsideTheAnsiCodePage) {
    std::wstring temp = FreshFolder(L"temp-\x0416\x4E2D-\x03A9");
    ASSERT_NE(temp, Wide(faults::Narrow(temp))) << "the name fits the ANSI code page";
    std::wstring marker = work + L"\\wide.txt";
    DeleteFileW(marker.c_str());
    RunResult result = RunInstaller(installer, WithMarker(temp, marker));
    EXPECT_EQ(0u, result.exitCode) << Describe(result);
    EXPECT_TRUE(result.boxes.empty()) << Describe(result);
    std::vector<char> bytes = ReadBytes(marker);
    std::string text(bytes.begin(), bytes.end());
    std::string setupPath = text.substr(text.find('\n') + 1);
    // The setup program ran in a work directory inside that TEMP.
    wchar_t setupWide[MAX_PATH] = L"";
    MultiByteToWideChar(CP_UTF8, 0, setupPath.c_str(), -1, setupWide, MAX_PATH);
    // Its folder, in whatever form the system reported it, is inside TEMP:
    // KVSETUPn.TMP is gone, so the long form is asked for TEMP itself.
    std::wstring setupFolder(setupWide);
    setupFolder = setupFolder.substr(0, setupFolder.find_last_of(L'\\'));
    std::wstring workName = setupFolder.substr(setupFolder.find_last_of(L'\\') + 1);
    std::wstring tempPart = setupFolder.substr(0, setupFolder.find_last_of(L'\\'));
    wchar_t longPath[MAX_PATH] = L"";
    GetLongPathNameW(tempPart.c_str(), longPath, MAX_PATH);
    EXPECT_EQ(0, _wcsicmp(longPath, temp.c_str())) << setupPath;
    EXPECT_EQ(0, _wcsnicmp(workName.c_str(), L"KVSETUP", 7)) << setupPath;
    EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
}

// A log (/v) named outside the ANSI code page is written under that name,
// not under its lossy ANSI form, attached to its option or apart from it.
TEST_F(InstallerFaults, LogNamedOutsideTheAnsiCodePage) {
    std::wstring folder = FreshFolder(L"log-\x0416\x4E2D");
    std::wstring temp = FreshFolder(L"log-temp");
    std::wstring log = folder + L"\\\x0436\x0443\x0440\x043D\x0430\x043B-\x0142.log";
    ASSERT_NE(log, Wide(faults::Narrow(log))) << "the name fits the ANSI code page";
    const std::wstring kArguments[] = {L"/s /v" + log, L"/s /V \"" + log + L"\""};
    for (const std::wstring& arguments : kArguments) {
        SCOPED_TRACE(faults::Narrow(arguments));
        DeleteFileW(log.c_str());
        RunOptions options = WithMarker(temp, work + L"\\log-setup.txt");
        options.arguments = arguments;
        RunResult result = RunInstaller(installer, options);
        EXPECT_EQ(0u, result.exitCode) << Describe(result);
        EXPECT_TRUE(result.boxes.empty()) << Describe(result);
        std::vector<char> bytes = ReadBytes(log);
        std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(std::string::npos, text.find("exit code 0\r\n")) << text;
        // The one file in the folder: none under the name's ANSI form.
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        std::vector<std::wstring> names;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (found.cFileName[0] != L'.') names.push_back(found.cFileName);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        EXPECT_EQ(std::vector<std::wstring>{log.substr(folder.size() + 1)}, names);
        EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
    }
}

// Fullwidth quotes before /v, which the ANSI command line turns into plain
// ones (best fit) and so splits otherwise than the wide one: the log still
// lands where the ANSI text names it, and nothing is written under the name
// of the wide entry at the same place ("/v", a file at the drive's root).
TEST_F(InstallerFaults, LogAfterFullwidthQuotes) {
    std::wstring folder = FreshFolder(L"log-quotes");
    std::wstring temp = FreshFolder(L"log-quotes-temp");
    std::wstring log = folder + L"\\quotes.log";
    RunOptions options = WithMarker(temp, work + L"\\log-quotes-setup.txt");
    options.arguments = L"/s \uFF02a b\uFF02 /v \"" + log + L"\"";
    RunResult result = RunInstaller(installer, options);
    EXPECT_EQ(0u, result.exitCode) << Describe(result);
    std::vector<char> bytes = ReadBytes(log);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(std::string::npos, text.find("exit code 0\r\n")) << text;
    EXPECT_FALSE(FileExists(L"\\v")) << "written under the name of the option before it";
    EXPECT_FALSE(FileExists(L"/v"));
}

// A virus scanner holds a fresh download for a moment: the installer waits
// for its own file instead of stopping with B109. Held for reading and
// deleting without sharing deletion, the file still starts (the system's
// open shares deletion) but refuses the C runtime's opens until released.
TEST_F(InstallerFaults, OwnFileHeldForAMomentIsWaitedFor) {
    std::wstring folder = FreshFolder(L"held");
    std::wstring temp = FreshFolder(L"held-temp");
    std::wstring copy = folder + L"\\setup.exe";
    ASSERT_TRUE(CopyFileW(installer.c_str(), copy.c_str(), FALSE));
    HANDLE held = CreateFileW(copy.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    FILE* probe = _wfopen(copy.c_str(), L"rb");
    EXPECT_EQ(nullptr, probe) << "the hold does not refuse a plain open";
    if (probe != nullptr) fclose(probe);
    std::wstring marker = work + L"\\held-setup.txt";
    DeleteFileW(marker.c_str());
    PROCESS_INFORMATION process;
    bool started = faults::StartInstaller(copy, WithMarker(temp, marker), &process);
    Sleep(1500);
    CloseHandle(held);
    ASSERT_TRUE(started);
    std::vector<std::string> boxes;
    std::vector<HWND> seen;
    DWORD waited = WAIT_TIMEOUT;
    for (int i = 0; i < 600 && waited == WAIT_TIMEOUT; i++) {
        faults::CloseMessageBoxes(process.dwProcessId, &boxes, &seen);
        waited = WaitForSingleObject(process.hProcess, 100);
    }
    if (waited == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_NE(WAIT_TIMEOUT, waited);
    EXPECT_EQ(0u, code);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(FileExists(marker));
    EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
}

// Libraries named like system ones beside the installer are not loaded.
TEST_F(InstallerFaults, PlantedSystemLibrariesAreNotLoaded) {
    std::wstring folder = FreshFolder(L"planted");
    std::wstring temp = FreshFolder(L"planted-temp");
    std::wstring copy = folder + L"\\setup.exe";
    ASSERT_TRUE(CopyFileW(installer.c_str(), copy.c_str(), FALSE));
    for (const wchar_t* name : {L"version.dll", L"comctl32.dll", L"uxtheme.dll"}) {
        ASSERT_TRUE(CopyFileW((bin + L"\\planted.dll").c_str(), (folder + L"\\" + name).c_str(), FALSE));
    }
    std::wstring marker = work + L"\\planted-setup.txt";
    DeleteFileW(marker.c_str());
    RunResult result = RunInstaller(copy, WithMarker(temp, marker));
    EXPECT_EQ(0u, result.exitCode) << Describe(result);
    EXPECT_TRUE(FileExists(marker));
    // The planted library writes planted-loaded.txt beside itself when loaded.
    std::vector<char> loaded = ReadBytes(folder + L"\\planted-loaded.txt");
    EXPECT_TRUE(loaded.empty()) << std::string(loaded.begin(), loaded.end());
    EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
}

// The stale sweep deletes only what earlier runs left: a link named like a
// work directory, two hours old, is neither entered nor removed; inside a
// stale directory old files go, but a link to a file or to a folder is not
// followed. (Under Wine the links are host links, made with ln.)
TEST_F(InstallerFaults, SweepLeavesLinksAndWhatTheyLeadTo) {
    std::wstring temp = FreshFolder(L"links-temp");
    std::wstring outside = FreshFolder(L"links-outside");
    for (const wchar_t* name : {L"\\linked", L"\\inner"}) CreateDirectoryW((outside + name).c_str(), nullptr);
    const char keep[] = "someone else's";
    std::vector<char> bytes(keep, keep + sizeof keep - 1);
    for (const wchar_t* name : {L"\\linked\\KEEP.TXT", L"\\inner\\KEEP.TXT", L"\\VICTIM.DLL"})
        ASSERT_TRUE(WriteBytes(outside + name, bytes));
    std::wstring stale = temp + L"\\KVSETUP1.TMP";
    CreateDirectoryW(stale.c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(stale + L"\\OLD.DLL", bytes));
    struct Link {
        const wchar_t* target;  // below `outside`
        std::wstring link;
        bool folder;
    };
    const Link links[] = {
        {L"\\linked", temp + L"\\KVSETUP0.TMP", true},
        {L"\\VICTIM.DLL", stale + L"\\FILELINK.DLL", false},
        {L"\\inner", stale + L"\\DIRLINK", true},
    };
    for (const Link& l : links) {
        if (!PlantLink(outside + l.target, l.link, l.folder)) GTEST_SKIP() << "no links on this system";
    }
    ASSERT_TRUE(guidrive::SetTimesBack(outside + L"\\linked", 2 * 3600));
    ASSERT_TRUE(guidrive::SetTimesBack(stale, 2 * 3600));

    RunResult result = RunInstaller(installer, RunOptions{temp, {}, L"", 30000});
    EXPECT_EQ(0u, result.exitCode) << Describe(result);
    EXPECT_TRUE(result.boxes.empty()) << Describe(result);
    for (const wchar_t* name : {L"\\linked\\KEEP.TXT", L"\\inner\\KEEP.TXT", L"\\VICTIM.DLL"}) {
        EXPECT_EQ(keep, ReadText(outside + name)) << Narrow(name);
    }
    EXPECT_TRUE(FileExists(temp + L"\\KVSETUP0.TMP\\KEEP.TXT"));
    EXPECT_FALSE(FileExists(stale + L"\\OLD.DLL"));
    for (const Link& l : links) RemoveLink(l.link);
}

// A run that is still working is never swept, however old its directory:
// a second installer leaves the first one's files alone.
TEST_F(InstallerFaults, LiveRunIsNotSweptHoweverOld) {
    std::wstring temp = FreshFolder(L"live-temp");
    // The first run stays until the second one has been checked.
    Hold hold(work + L"\\live-hold");
    PROCESS_INFORMATION first;
    ASSERT_NO_FATAL_FAILURE(StartHeld(temp, L"live.txt", hold, &first));
    std::vector<std::wstring> live = WorkDirectoriesIn(temp);
    ASSERT_EQ(1u, live.size());
    std::wstring folder = temp + L"\\" + live[0];
    ASSERT_TRUE(guidrive::SetTimesBack(folder, 2 * 3600));

    RunResult second = RunInstaller(installer, RunOptions{temp, {}, L"", 30000});
    EXPECT_EQ(0u, second.exitCode) << Describe(second);
    for (const wchar_t* name : {L"SETUP.LNG", L"SETUP.PKG", L"SETUPLNG.DLL", L"KVSETUP.EXE"}) {
        EXPECT_TRUE(FileExists(folder + L"\\" + name)) << Narrow(name);
    }
    hold.Release();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.hProcess, 30000));
    DWORD code = 99;
    GetExitCodeProcess(first.hProcess, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(first.hThread);
    CloseHandle(first.hProcess);
    EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
}

// The drive probe never touches an entry that exists: a file of the probe's
// old name at the root of the system drive keeps its content.
TEST_F(InstallerFaults, ProbeLeavesAnExistingFileAlone) {
    std::wstring planted = L"C:\\~qsttest.tmp";
    const char text[] = "not the installer's";
    ASSERT_TRUE(WriteBytes(planted, std::vector<char>(text, text + sizeof text - 1)));
    std::wstring temp = FreshFolder(L"probe-temp");
    RunResult result = RunInstaller(installer, RunOptions{temp, {}, L"", 30000});
    EXPECT_EQ(0u, result.exitCode) << Describe(result);
    EXPECT_EQ(text, ReadText(planted));
    DeleteFileW(planted.c_str());
}

// A process racing to replace KVSETUP.EXE in a tight loop, by writing over
// it and by deleting and copying, never gets its program started: each run
// starts the program it extracted and checked, or reports a numbered
// failure.
TEST_F(InstallerFaults, SetupProgramCannotBeSwappedBeforeItsStart) {
    std::wstring temp = FreshFolder(L"race-temp");
    std::wstring replaced = work + L"\\replaced.txt";
    DeleteFileW(replaced.c_str());
    std::wstring racer = bin + L"\\replacer.exe";
    PROCESS_INFORMATION process;
    ASSERT_TRUE(StartProgram(racer.c_str(), L"\"" + racer + L"\" RACE \"" + temp + L"\" 60000", &process));
    RunOptions options{temp, {L"QST_REPLACED_MARKER=" + replaced}, L"", 30000};
    for (int run = 0; run < 6; run++) {
        SCOPED_TRACE(run);
        RunResult result = RunInstaller(installer, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(faults::IsCrashCode(result.exitCode)) << Describe(result);
        for (const std::string& box : result.boxes) EXPECT_TRUE(IsNumberedMessage(box)) << box;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ("", ReadText(replaced));
}

// An installer in a folder whose name the ANSI code page cannot hold
// (Greek, Japanese on a Western system) opens itself and hands its setup
// program a /b path that opens the installer.
TEST_F(InstallerFaults, RunsFromAFolderOutsideTheAnsiCodePage) {
    for (const wchar_t* name : {L"\x03A9\x03BC\x03AD\x03B3\x03B1", L"\x65E5\x672C\x8A9E"}) {
        std::wstring folder = FreshFolder(name);
        SCOPED_TRACE(Narrow(folder));
        ASSERT_NE(folder, Wide(Narrow(folder))) << "the name fits the ANSI code page";
        std::wstring copy = folder + L"\\setup.exe";
        ASSERT_TRUE(CopyFileW(installer.c_str(), copy.c_str(), FALSE));
        std::wstring temp = FreshFolder(std::wstring(name) + L"-temp");
        std::wstring marker = work + L"\\wide-folder.txt";
        DeleteFileW(marker.c_str());
        RunResult result = RunInstaller(copy, WithMarker(temp, marker));
        EXPECT_EQ(0u, result.exitCode) << Describe(result);
        EXPECT_TRUE(result.boxes.empty()) << Describe(result);
        // The marker's first line is the setup program's command line.
        std::string commandLine = ReadText(marker);
        commandLine = commandLine.substr(0, commandLine.find('\n'));
        size_t b = commandLine.find("\"/b");
        ASSERT_NE(std::string::npos, b) << commandLine;
        std::string handed = commandLine.substr(b + 3, commandLine.find('"', b + 3) - b - 3);
        EXPECT_EQ(original, ReadBytes(Wide(handed))) << handed;
        EXPECT_TRUE(WorkDirectoriesIn(temp).empty());

        // The sample setup program, started there itself, reports its
        // folder in a form that names it.
        std::wstring sample = folder + L"\\KVSETUP.EXE";
        ASSERT_TRUE(CopyFileW((bin + L"\\KVSAMPLE.EXE").c_str(), sample.c_str(), FALSE));
        std::wstring report = work + L"\\sample-report.txt";
        DeleteFileW(report.c_str());
        RunOptions options{L"", {L"KVSETUP_REPORT=" + report, L"KVSETUP_MESSAGE="}, L"", 30000};
        RunResult ran = RunInstaller(sample, options);
        EXPECT_EQ(0u, ran.exitCode) << Describe(ran);
        std::string text = ReadText(report);
        size_t at = text.find("directory=");
        ASSERT_NE(std::string::npos, at) << text;
        std::string directory = text.substr(at + 10, text.find('\r', at) - at - 10);
        DWORD attributes = GetFileAttributesA(directory.c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) << directory;
    }
}

// The language and picture libraries only lend their resources: code in
// them (here an entry point that leaves a marker) never runs in the
// installer, and its windows still come up.
TEST_F(InstallerFaults, NoCodeOfTheLibrariesRuns) {
    std::wstring stage = FreshFolder(L"code-stage");
    std::wstring from = work + L"\\stage";
    for (const wchar_t* name : {L"SETUP.LNG", L"KVSETUP.EXE", L"SETUP0409.DLL"})
        ASSERT_TRUE(CopyFileW((from + L"\\" + name).c_str(), (stage + L"\\" + name).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((bin + L"\\planted_language.dll").c_str(), (stage + L"\\BOOT0409.DLL").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((bin + L"\\planted.dll").c_str(), (stage + L"\\SETUPNTR.DLL").c_str(), FALSE));
    std::wstring coded = work + L"\\coded.exe";
    ASSERT_NO_FATAL_FAILURE(BuildInstaller(stage, coded));
    std::wstring ran = work + L"\\library-code-ran.txt";
    DeleteFileW(ran.c_str());
    std::wstring marker = work + L"\\coded-setup.txt";
    DeleteFileW(marker.c_str());
    RunOptions options = WithMarker(FreshFolder(L"code-temp"), marker);
    options.extraVariables.push_back(L"QST_PLANTED_MARKER=" + ran);
    RunResult result = RunInstaller(coded, options);
    EXPECT_EQ(0u, result.exitCode) << Describe(result);
    EXPECT_TRUE(result.boxes.empty()) << Describe(result);
    EXPECT_TRUE(FileExists(marker));
    EXPECT_EQ("", ReadText(ran));
}

// Log-off or shut-down (WM_ENDSESSION with a non-zero first parameter) in
// the language dialog and in the progress window: the real removal takes
// the work folder away, with its held libraries, and the progress window
// with it. Only a running setup program stays (nobody may delete a running
// program), and goes when the run ends.
TEST_F(InstallerFaults, SessionEndRemovesTheWorkFolder) {
    std::wstring stage = FreshFolder(L"session-stage");
    std::wstring from = work + L"\\stage";
    for (const wchar_t* name : {L"BOOT0409.DLL", L"SETUPNTR.DLL", L"KVSETUP.EXE", L"SETUP0409.DLL"})
        ASSERT_TRUE(CopyFileW((from + L"\\" + name).c_str(), (stage + L"\\" + name).c_str(), FALSE));
    const char lng[] = "[Language]\r\n0409=English\r\n0407=Deutsch\r\n[Setup]\r\nDefault Language=0409\r\n"
                       "Wizard97=1\r\n";
    ASSERT_TRUE(WriteBytes(stage + L"\\SETUP.LNG", std::vector<char>(lng, lng + sizeof lng - 1)));
    std::wstring chooser = work + L"\\chooser.exe";
    ASSERT_NO_FATAL_FAILURE(BuildInstaller(stage, chooser));

    struct Case {
        const char* what;
        const std::wstring* program;
        int control;  // of the window that gets the notice: the list, the gauge
    };
    const Case cases[] = {
        {"language dialog", &chooser, 101},
        {"progress window", &installer, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring temp = FreshFolder(L"session-temp");
        std::wstring marker = work + L"\\session.txt";
        DeleteFileW(marker.c_str());
        Hold hold(work + L"\\session-hold");
        RunOptions options = WithMarker(temp, marker);
        options.extraVariables.push_back(hold.Variable());
        PROCESS_INFORMATION process;
        ASSERT_TRUE(faults::StartInstaller(*c.program, options, &process));
        HWND window = guidrive::WaitForWindow(process.dwProcessId, guidrive::kDialogClass, nullptr, 30000, c.control);
        EXPECT_NE(nullptr, window);
        // The progress window comes up before the setup program starts; the
        // notice must reach it while the setup program runs (its marker is
        // written).
        DWORD child = 0;
        if (c.control == 102) {
            EXPECT_TRUE(AwaitPath(marker));
            child = ChildOf(process.dwProcessId);
            EXPECT_NE(0u, child);
        }
        if (window != nullptr) {
            DWORD_PTR answer = 0;
            EXPECT_NE(0, SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_BLOCK, 10000, &answer));
            std::vector<std::wstring> left = WorkDirectoriesIn(temp);
            if (c.control == 101) {
                EXPECT_TRUE(left.empty());
            } else {
                EXPECT_FALSE(IsWindow(window));
                ASSERT_EQ(1u, left.size());
                std::vector<std::wstring> files;
                WIN32_FIND_DATAW found;
                HANDLE search = FindFirstFileW((temp + L"\\" + left[0] + L"\\*").c_str(), &found);
                do {
                    if (found.cFileName[0] != L'.') files.push_back(found.cFileName);
                } while (search != INVALID_HANDLE_VALUE && FindNextFileW(search, &found));
                FindClose(search);
                EXPECT_EQ(std::vector<std::wstring>{L"KVSETUP.EXE"}, files);
                HANDLE setup = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child);
                ASSERT_NE(nullptr, setup);
                TerminateProcess(setup, 0);
                CloseHandle(setup);
                EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 10000));
                EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
            }
        }
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// A TEMP of 241 characters leaves no room for the run's files below it: it
// counts as unset and the run goes to TMP, without a message.
TEST_F(InstallerFaults, TempWithoutRoomForTheRunIsPassedOver) {
    std::wstring temp = FreshFolder(L"long-temp");
    while (temp.size() < 241) {
        temp += L"\\" + std::wstring(std::min<size_t>(40, 241 - temp.size() - 1), L'd');
        CreateDirectoryW(temp.c_str(), nullptr);
    }
    ASSERT_EQ(241u, temp.size());
    std::wstring tmp = FreshFolder(L"long-tmp");
    std::wstring marker = work + L"\\long.txt";
    DeleteFileW(marker.c_str());
    RunOptions options{L"", {L"TEMP=" + temp, L"TMP=" + tmp, L"QST_PAYLOAD_MARKER=" + marker}, L"", 30000};
    RunResult result = RunInstaller(installer, options);
    EXPECT_EQ(0u, result.exitCode) << Describe(result);
    EXPECT_TRUE(result.boxes.empty()) << Describe(result);
    std::string ran = ReadText(marker);
    EXPECT_NE(std::string::npos, ran.find("long-tmp")) << ran;
    EXPECT_TRUE(WorkDirectoriesIn(temp).empty());
    EXPECT_TRUE(WorkDirectoriesIn(tmp).empty());
}

}  // namespace

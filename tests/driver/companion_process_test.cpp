// TerminateCompanionProcess for real: copies of a sleeping program of ours
// named RiDuzero.exe, RIDUZERO.EXE and OTHER.EXE; only the first match in
// snapshot order is ended, and it has exited when the call returns.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/companion_process.h"

namespace {

// Returns the folder of the running test executable by cutting its full path at the last
// backslash. The sleeper program is looked for there; n is the length that GetModuleFileNameA
// reported.
std::string OwnDirectory() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\'));
}

// Builds a folder under the temp path. CreateDirectoryA's result is not checked, so a folder left
// over from an earlier run is simply used again.
std::string MakeDirectory(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp) + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

struct Started {
    PROCESS_INFORMATION info;
    std::string path;
};

// Starts one copy with its path in quotes on its command line, so a blank in the path cannot split
// it. A failed start is only reported, and the caller still gets the Started value.
Started Start(const std::string& path) {
    Started s{};
    s.path = path;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string line = "\"" + path + "\"";
    EXPECT_TRUE(CreateProcessA(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &s.info))
        << path;
    return s;
}

// A zero timeout only polls. WAIT_TIMEOUT means the process handle is not signalled yet, so the
// process is still alive.
bool Running(const Started& s) { return WaitForSingleObject(s.info.hProcess, 0) == WAIT_TIMEOUT; }

// Process ids of the companion's name, in snapshot order.
std::vector<DWORD> CompanionsInSnapshotOrder() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    // Only the name after the last backslash is compared, and case is ignored. So RiDuzero.exe and
    // RIDUZERO.EXE both count here, and OTHER.EXE never does.
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(ExecutableBaseName(entry.szExeFile, nullptr), "RiDuzero.exe") == 0) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return ids;
}

TEST(TerminateCompanionProcess, EndsOnlyTheFirstMatch) {
    const std::string sleeper = OwnDirectory() + "\\driver_sleeper.exe";
    const std::string a = MakeDirectory("qst_companion_a");
    const std::string b = MakeDirectory("qst_companion_b");
    ASSERT_TRUE(CopyFileA(sleeper.c_str(), (a + "\\RiDuzero.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(sleeper.c_str(), (b + "\\RIDUZERO.EXE").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(sleeper.c_str(), (a + "\\OTHER.EXE").c_str(), FALSE));
    std::vector<Started> started = {Start(a + "\\OTHER.EXE"), Start(a + "\\RiDuzero.exe"),
                                    Start(b + "\\RIDUZERO.EXE")};

    // The order is read before the call is made. Exactly two matches are required, so any other
    // RiDuzero.exe running on the machine fails this assertion.
    std::vector<DWORD> order = CompanionsInSnapshotOrder();
    ASSERT_EQ(2u, order.size());
    EXPECT_EQ(1, TerminateCompanionProcess());

    for (Started& s : started) {
        SCOPED_TRACE(s.path);
        // order[0] is the first match in snapshot order, and it is the only one expected to be
        // ended.
        bool first = s.info.dwProcessId == order[0];
        if (first) {
            // Gone by the time the call returns: it waits for the end.
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s.info.hProcess, 0));
            DWORD code = 1;
            GetExitCodeProcess(s.info.hProcess, &code);
            // The ended process must report exit code 0, which also tells it apart from the
            // survivors ended below with code 3.
            EXPECT_EQ(0u, code);
        } else {
            EXPECT_TRUE(Running(s));
            // Survivors are ended here and waited for, up to ten seconds, so that their files can
            // be deleted afterwards.
            TerminateProcess(s.info.hProcess, 3);
            WaitForSingleObject(s.info.hProcess, 10000);
        }
        CloseHandle(s.info.hThread);
        CloseHandle(s.info.hProcess);
    }
    // With none left, the list is still read: 1.
    EXPECT_EQ(1, TerminateCompanionProcess());
    // Files are deleted only after every copy has exited, because the image of a running program
    // cannot be deleted.
    DeleteFileA((a + "\\RiDuzero.exe").c_str());
    DeleteFileA((a + "\\OTHER.EXE").c_str());
    DeleteFileA((b + "\\RIDUZERO.EXE").c_str());
    RemoveDirectoryA(a.c_str());
    RemoveDirectoryA(b.c_str());
}

}  // namespace

// TerminateCompanionProcess with the process-snapshot functions bound at run
// time from KERNEL32.
#include <windows.h>

#include <cstring>

#include "driver/companion_process.h"

namespace {

// The platform's PROCESSENTRY32 (ANSI), spelled out so that nothing of
// tlhelp32.h is needed at link time.
struct ProcessEntry {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH];
};
static_assert(sizeof(ProcessEntry) == 296, "process entry record of the 32-bit platform");

typedef HANDLE(WINAPI* CreateSnapshotFunction)(DWORD, DWORD);
typedef BOOL(WINAPI* ProcessWalkFunction)(HANDLE, ProcessEntry*);

constexpr DWORD kSnapshotProcesses = 2;
constexpr DWORD kProcessAllAccess = 0x1F0FFF;

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

template <typename T>
T Bind(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

int TerminateCompanionProcess() {
    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    if (kernel == nullptr) {
        return 0;
    }
    auto createSnapshot = Bind<CreateSnapshotFunction>(kernel, "CreateToolhelp32Snapshot");
    auto first = Bind<ProcessWalkFunction>(kernel, "Process32First");
    auto next = Bind<ProcessWalkFunction>(kernel, "Process32Next");
    if (createSnapshot == nullptr || first == nullptr || next == nullptr) {
        FreeLibrary(kernel);
        return 0;
    }
    HANDLE snapshot = createSnapshot(kSnapshotProcesses, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    ProcessEntry entry;
    memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    if (!first(snapshot, &entry)) {
        CloseHandle(snapshot);
        return 0;
    }
    do {
        entry.szExeFile[MAX_PATH - 1] = '\0';
        if (lstrcmpiA(ExecutableBaseName(entry.szExeFile, IsLeadByte), "RiDuzero.exe") == 0) {
            HANDLE process = OpenProcess(kProcessAllAccess, FALSE, entry.th32ProcessID);
            if (process != nullptr) {
                TerminateProcess(process, 0);
                CloseHandle(process);
            }
            break;
        }
    } while (next(snapshot, &entry));
    CloseHandle(snapshot);
    return 1;
}

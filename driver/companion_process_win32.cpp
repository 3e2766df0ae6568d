// The Win32 table of CompanionPlatform: the process-snapshot functions and
// the session query bound at run time from KERNEL32.
#include <windows.h>

#include <cstring>

#include "driver/companion_process.h"

namespace {

// The platform's PROCESSENTRY32 (ANSI), spelled out so that nothing of
// tlhelp32.h is needed at link time.
struct ProcessEntry {
    // Process32First needs dwSize set to the record's size before the walk; OpenProcessList sets
    // it after clearing the record.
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
// Nine 4-byte fields and MAX_PATH (260) characters make 296, so the assert holds only where
// ULONG_PTR is 4 bytes.
static_assert(sizeof(ProcessEntry) == 296, "process entry record of the 32-bit platform");

typedef HANDLE(WINAPI* CreateSnapshotFunction)(DWORD, DWORD);
typedef BOOL(WINAPI* ProcessWalkFunction)(HANDLE, ProcessEntry*);
typedef BOOL(WINAPI* SessionFunction)(DWORD, DWORD*);

// The process flag of CreateToolhelp32Snapshot: the snapshot lists processes only.
constexpr DWORD kSnapshotProcesses = 2;

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

template <typename T>
T Bind(HMODULE module, const char* name) {
    // GetProcAddress gives null for a name KERNEL32 does not export; the cast through void* turns
    // its generic function pointer into the wanted type.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The snapshot and its walk; the functions are bound when the list is
// opened. The library loaded for them stays loaded.
struct ProcessList {
    // One static list: OpenProcessList hands out its address, so only one walk can be open at a
    // time.
    HANDLE snapshot;
    ProcessWalkFunction first, next;
    bool started;
    ProcessEntry entry;
} processList;

SessionFunction sessionOf = nullptr;
DWORD ownSession = 0;

void* OpenProcessList() {
    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    if (kernel == nullptr) return nullptr;
    auto createSnapshot = Bind<CreateSnapshotFunction>(kernel, "CreateToolhelp32Snapshot");
    ProcessList& list = processList;
    list.first = Bind<ProcessWalkFunction>(kernel, "Process32First");
    list.next = Bind<ProcessWalkFunction>(kernel, "Process32Next");
    if (createSnapshot == nullptr || list.first == nullptr || list.next == nullptr) {
        FreeLibrary(kernel);
        return nullptr;
    }
    // Without sessions (before Terminal Services) every process is in ours.
    sessionOf = Bind<SessionFunction>(kernel, "ProcessIdToSessionId");
    // When even our own session cannot be read, the query is dropped and InThisSession takes every
    // process for ours.
    if (sessionOf != nullptr && !sessionOf(GetCurrentProcessId(), &ownSession)) sessionOf = nullptr;
    list.snapshot = createSnapshot(kSnapshotProcesses, 0);
    if (list.snapshot == INVALID_HANDLE_VALUE) return nullptr;
    // NextProcess calls Process32First while this is false, then Process32Next.
    list.started = false;
    memset(&list.entry, 0, sizeof list.entry);
    list.entry.dwSize = sizeof list.entry;
    return &list;
}

bool NextProcess(void* handle, uint32_t* id, char* name, size_t size) {
    ProcessList* list = static_cast<ProcessList*>(handle);
    bool found = list->started ? list->next(list->snapshot, &list->entry) : list->first(list->snapshot, &list->entry);
    list->started = true;
    if (!found) return false;
    *id = list->entry.th32ProcessID;
    // lstrcpynA copies at most size - 1 characters and always ends the name with a zero byte.
    lstrcpynA(name, list->entry.szExeFile, static_cast<int>(size));
    return true;
}

void CloseProcessList(void* handle) { CloseHandle(static_cast<ProcessList*>(handle)->snapshot); }

bool InThisSession(uint32_t id) {
    DWORD session = 0;
    // A process whose session cannot be read counts as another session's and is passed over.
    return sessionOf == nullptr || (sessionOf(id, &session) && session == ownSession);
}

// SYNCHRONIZE is what lets AwaitExit wait on the handle; no other right is asked.
void* OpenForEnding(uint32_t id) { return OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id); }
bool Terminate(void* process) { return TerminateProcess(static_cast<HANDLE>(process), 0) != 0; }
void AwaitExit(void* process, uint32_t milliseconds) { WaitForSingleObject(static_cast<HANDLE>(process), milliseconds); }
void CloseProcess(void* process) { CloseHandle(static_cast<HANDLE>(process)); }

// Positional: the order must match the fields of CompanionPlatform.
const CompanionPlatform win32Companion = {
    OpenProcessList, NextProcess, CloseProcessList, IsLeadByte, InThisSession,
    OpenForEnding,   Terminate,   AwaitExit,        CloseProcess,
};

}  // namespace

int TerminateCompanionProcess() { return EndCompanionProcess(&win32Companion); }

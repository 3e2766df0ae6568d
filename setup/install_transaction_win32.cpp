// TransactionFiles over the Windows API, and the held-file check with the
// Restart Manager's word on who holds a file (loaded at run time: the setup
// program starts on systems without it, and Wine may answer nothing).
#include "install_transaction_win32.h"

#include <restartmanager.h>

#include "qstpkg.h"
#include "setup_text.h"

namespace {

typedef DWORD(WINAPI* RmStartSessionFn)(DWORD*, DWORD, WCHAR*);
typedef DWORD(WINAPI* RmRegisterResourcesFn)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
typedef DWORD(WINAPI* RmGetListFn)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
typedef DWORD(WINAPI* RmEndSessionFn)(DWORD);

// The programs holding `path`, as the Restart Manager names them; empty
// when it cannot tell.
std::wstring HolderOf(const std::wstring& path) {
    // From the system folder only: never a planted copy beside the installer.
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    HMODULE library = LoadLibraryW((std::wstring(system) + L"\\rstrtmgr.dll").c_str());
    if (library == nullptr) return std::wstring();
    auto start = reinterpret_cast<RmStartSessionFn>(reinterpret_cast<void*>(GetProcAddress(library, "RmStartSession")));
    auto add = reinterpret_cast<RmRegisterResourcesFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "RmRegisterResources")));
    auto list = reinterpret_cast<RmGetListFn>(reinterpret_cast<void*>(GetProcAddress(library, "RmGetList")));
    auto end = reinterpret_cast<RmEndSessionFn>(reinterpret_cast<void*>(GetProcAddress(library, "RmEndSession")));
    std::wstring holder;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start != nullptr && add != nullptr && list != nullptr && end != nullptr &&
        start(&session, 0, key) == ERROR_SUCCESS) {
        LPCWSTR files[1] = {path.c_str()};
        RM_PROCESS_INFO processes[4];
        UINT needed = 0, count = 4;
        DWORD reasons = 0;
        if (add(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
            list(session, &needed, &count, processes, &reasons) == ERROR_SUCCESS) {
            for (UINT i = 0; i < count && i < 4; i++) {
                processes[i].strAppName[CCH_RM_MAX_APP_NAME] = L'\0';
                if (processes[i].strAppName[0] == L'\0') continue;
                if (!holder.empty()) holder += L", ";
                holder += processes[i].strAppName;
            }
        }
        end(session);
    }
    FreeLibrary(library);
    return holder;
}

}  // namespace

std::wstring Win32TransactionFiles::Full(const std::string& path) const {
    return path.empty() ? folder_ : folder_ + L"\\" + Utf16(path);
}

template <typename Step>
bool Win32TransactionFiles::Run(Step step) {
    QstDisk* disk = nullptr;
    int result = QstDiskOpenW(folder_.c_str(), &disk);
    if (result == QST_OK) {
        result = step(disk);
        QstDiskClose(disk);
    }
    return Done(result);
}

bool Win32TransactionFiles::Done(int result) {
    if (result == QST_OK) return true;
    result_ = result;
    return false;
}

int Win32TransactionFiles::LastResult() { return result_ == QST_OK ? QST_WRITE_FAILED : result_; }

PathKind Win32TransactionFiles::Kind(const std::string& path) {
    int kind = QST_DISK_NONE;
    QstDisk* disk = nullptr;
    if (QstDiskOpenW(folder_.c_str(), &disk) != QST_OK) return PathKind::None;
    if (QstDiskKind(disk, path.c_str(), &kind) != QST_OK) kind = QST_DISK_NONE;
    QstDiskClose(disk);
    switch (kind) {
    case QST_DISK_FILE: return PathKind::File;
    case QST_DISK_FOLDER: return PathKind::Folder;
    case QST_DISK_LINK: return PathKind::Link;
    default: return PathKind::None;
    }
}

// A scanner or indexer that just opened a new file refuses its rename, or
// its folder's, for a moment: the disk asks again.
bool Win32TransactionFiles::Move(const std::string& from, const std::string& to) {
    return Run([&](QstDisk* disk) { return QstDiskMove(disk, from.c_str(), to.c_str()); });
}

bool Win32TransactionFiles::Copy(const std::string& from, const std::string& to) {
    return Run([&](QstDisk* disk) { return QstDiskCopy(disk, from.c_str(), to.c_str()); });
}

// A read-only file of the earlier version is deleted all the same: it is
// replaced. A link is never removed here: none is ours.
bool Win32TransactionFiles::Delete(const std::string& path) {
    return Run([&](QstDisk* disk) {
        int kind = QST_DISK_NONE;
        QstDiskKind(disk, path.c_str(), &kind);
        return kind == QST_DISK_FOLDER ? QstDiskRemoveFolder(disk, path.c_str())
                                       : QstDiskRemoveFile(disk, path.c_str(), nullptr, nullptr);
    });
}

bool Win32TransactionFiles::DeleteAtRestart(const std::string& path) {
    // Only a file reached without a link now; the system deletes it by name.
    if (Kind(path) != PathKind::File) return Done(QST_LINK_IN_TARGET);
    if (MoveFileExW(Full(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return true;
    return Done(GetLastError() == ERROR_ACCESS_DENIED ? QST_ACCESS_DENIED : QST_WRITE_FAILED);
}

bool Win32TransactionFiles::MakeFolder(const std::string& path) {
    return Run([&](QstDisk* disk) { return QstDiskMakeFolder(disk, path.c_str()); });
}

bool Win32TransactionFiles::RemoveFolder(const std::string& path) {
    return Run([&](QstDisk* disk) { return QstDiskRemoveFolder(disk, path.c_str()); });
}

bool Win32TransactionFiles::RemoveTree(const std::string& path) {
    if (Kind(path) != PathKind::Folder) return false;
    return Run([&](QstDisk* disk) { return QstDiskRemoveTree(disk, path.c_str()); });
}

bool Win32TransactionFiles::WriteJournal(const std::string& text, bool append) {
    return Run([&](QstDisk* disk) {
        return QstDiskWriteFile(disk, kJournalName, text.data(), text.size(), append ? QST_DISK_APPEND : 0);
    });
}

namespace {

int AppendText(void* context, const void* bytes, size_t size) {
    if (bytes != nullptr) static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), size);
    return 1;
}

}  // namespace

bool Win32TransactionFiles::ReadJournal(std::string* text) {
    if (Kind(kJournalName) != PathKind::File) return false;
    text->clear();
    // A journal lists each file of a product twice at most; 256 MiB is beyond any.
    return Run([&](QstDisk* disk) { return QstDiskReadFile(disk, kJournalName, 256u << 20, AppendText, text); });
}

bool Win32TransactionFiles::DeleteJournal() {
    return Run([&](QstDisk* disk) { return QstDiskRemoveFile(disk, kJournalName, nullptr, nullptr); });
}

bool FindHeldFile(const std::wstring& folder, const std::vector<std::string>& files, HeldFile* held) {
    Win32TransactionFiles disk(folder);
    for (const std::string& file : files) {
        if (disk.Kind(file) != PathKind::File) continue;
        std::wstring path = disk.Full(file);
        DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT;
        HANDLE handle = CreateFileW(path.c_str(), DELETE | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
        // A read-only file refuses writing, not its renaming aside.
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
            handle = CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
        }
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            continue;
        }
        DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            held->path = file;
            held->holder = HolderOf(path);
            return true;
        }
    }
    return false;
}

// TransactionFiles over the Windows API, and the held-file check with the
// Restart Manager's word on who holds a file (loaded at run time: the setup
// program starts on systems without it, and Wine may answer nothing).
#include "install_transaction_win32.h"

#include <restartmanager.h>

#include "qstpkg.h"

namespace {

std::wstring Wide(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length);
    return result;
}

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
    return path.empty() ? folder_ : folder_ + L"\\" + Wide(path);
}

bool Win32TransactionFiles::Failed() {
    error_ = GetLastError();
    return false;
}

int Win32TransactionFiles::LastResult() {
    switch (error_) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return QST_DISK_FULL;
    case ERROR_ACCESS_DENIED: return QST_ACCESS_DENIED;
    case ERROR_FILENAME_EXCED_RANGE: return QST_BAD_PATH;
    default: return QST_WRITE_FAILED;
    }
}

PathKind Win32TransactionFiles::Kind(const std::string& path) {
    DWORD attributes = GetFileAttributesW(Full(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::None;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

bool Win32TransactionFiles::Move(const std::string& from, const std::string& to) {
    std::wstring source = Full(from), target = Full(to);
    // A scanner or indexer that just opened a new file refuses its rename,
    // or its folder's, for a moment: asked again for up to 2 s.
    for (int tries = 0;; tries++) {
        if (MoveFileExW(source.c_str(), target.c_str(), 0)) return true;
        DWORD error = GetLastError();
        if (tries == 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) return Failed();
        Sleep(100);
    }
}

bool Win32TransactionFiles::Copy(const std::string& from, const std::string& to) {
    std::wstring target = Full(to);
    if (!CopyFileW(Full(from).c_str(), target.c_str(), TRUE)) return Failed();
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
    bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    if (!flushed) Failed();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return flushed;
}

bool Win32TransactionFiles::Delete(const std::string& path) {
    std::wstring full = Full(path);
    DWORD attributes = GetFileAttributesW(full.c_str());
    // A read-only file of the earlier version is deleted all the same: it is replaced.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetFileAttributesW(full.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return RemoveDirectoryW(full.c_str()) || Failed();
    }
    return DeleteFileW(full.c_str()) || Failed();
}

bool Win32TransactionFiles::DeleteAtRestart(const std::string& path) {
    return MoveFileExW(Full(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) || Failed();
}

bool Win32TransactionFiles::MakeFolder(const std::string& path) {
    return CreateDirectoryW(Full(path).c_str(), nullptr) || Failed();
}

bool Win32TransactionFiles::RemoveFolder(const std::string& path) {
    return RemoveDirectoryW(Full(path).c_str()) || Failed();
}

bool Win32TransactionFiles::RemoveTreeW(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            DWORD attributes = found.dwFileAttributes;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveTreeW(child);
            } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryW(child.c_str());  // the link, never what it points to
            } else {
                if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return RemoveDirectoryW(path.c_str()) || Failed();
}

bool Win32TransactionFiles::RemoveTree(const std::string& path) {
    if (Kind(path) != PathKind::Folder) return false;
    return RemoveTreeW(Full(path));
}

bool Win32TransactionFiles::WriteJournal(const std::string& text, bool append) {
    if (Kind(kJournalName) == PathKind::Link || Kind(kJournalName) == PathKind::Folder) {
        error_ = ERROR_ACCESS_DENIED;
        return false;
    }
    HANDLE file = CreateFileW(Full(kJournalName).c_str(), GENERIC_WRITE, 0, nullptr,
                              append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed();
    DWORD written = 0;
    bool done = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                written == text.size() && FlushFileBuffers(file);
    if (!done) Failed();
    CloseHandle(file);
    return done;
}

bool Win32TransactionFiles::ReadJournal(std::string* text) {
    if (Kind(kJournalName) != PathKind::File) return false;
    HANDLE file = CreateFileW(Full(kJournalName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed();
    text->clear();
    char buffer[8192];
    DWORD got = 0;
    // A journal lists each file of a product twice at most; 256 MiB is beyond any.
    while (text->size() < (256u << 20) && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text->append(buffer, got);
    }
    CloseHandle(file);
    return true;
}

bool Win32TransactionFiles::DeleteJournal() { return DeleteFileW(Full(kJournalName).c_str()) || Failed(); }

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

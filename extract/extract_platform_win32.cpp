// The engine's platform surface on Windows: every folder below the root is
// opened (and created) by itself, refused when it is a reparse point, and
// held open without delete sharing for the life of the target, so that no
// other program can rename it or put a link in its place; what lies in a
// held folder is reached through the folder's held path, which therefore
// stays the same. Folders are made and new files created relative to
// their held parent's handle: the system looks up one name in a folder it
// already has open, not the whole path from the drive again. Removal goes
// through a handle opened on the object itself, and only while it is the
// one the call created.
#include <windows.h>
#include <winternl.h>

#include <cerrno>

#include "extract_platform.h"

namespace extract {

struct HeldFolder {
    HANDLE handle;
    NativePath path;
    // The serial number of the folder's volume, when known from its holding
    // (VolumeOf).
    bool volumeKnown = false;
    uint64_t volume = 0;
};

namespace {

int ResultFromError(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return ACCESS_DENIED;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return DISK_FULL;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return BAD_PATH;
    default:
        return WRITE_FAILED;
    }
}

bool Identity(HANDLE handle, uint64_t identity[2], DWORD* attributes) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    identity[0] = information.dwVolumeSerialNumber;
    identity[1] = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    if (attributes != nullptr) *attributes = information.dwFileAttributes;
    return true;
}

// The serial number of the volume that `folder` is on: kept from its
// holding, as under Wine each asking is a round trip to the mount
// manager's process (a dozen requests to the server); asked now only for
// a folder held without it. Not written back: files are created in a
// folder from several threads at once.
uint64_t VolumeOf(const HeldFolder* folder) {
    uint64_t identity[2] = {0, 0};
    if (folder->volumeKnown || !Identity(folder->handle, identity, nullptr)) return folder->volume;
    return identity[0];
}

// The index of the file or folder open at `handle` on its volume, as
// Identity gives it; the system keeps it with the open file (no request
// to Wine's server).
bool IndexOf(HANDLE handle, uint64_t* index) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    static Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    FILE_INTERNAL_INFORMATION internal;
    IO_STATUS_BLOCK status;
    if (query == nullptr || query(handle, &status, &internal, sizeof internal, FileInternalInformation) < 0) return false;
    *index = static_cast<uint64_t>(internal.IndexNumber.QuadPart);
    return true;
}

// The identity of `handle`, open in `folder` or on `folder` itself: the
// folder's volume (what this program made in a folder is on its volume)
// and the index.
void IdentityIn(const HeldFolder* folder, HANDLE handle, uint64_t identity[2]) {
    if (IndexOf(handle, &identity[1])) {
        identity[0] = VolumeOf(folder);
    } else {
        Identity(handle, identity, nullptr);
    }
}

// The attributes of the object open at `handle` (FileBasicInfo), without
// GetFileInformationByHandle's question to the volume for its serial
// number: under Wine a round trip to its mount manager, a process of its
// own, for every call.
bool HandleAttributes(HANDLE handle, DWORD* attributes) {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
    *attributes = basic.FileAttributes;
    return true;
}

// Opens the folder itself, not what a reparse point there leads to. Others
// may read and write in it, but not rename or remove it meanwhile; a folder
// this call made is opened so that the call can remove it again. A handle
// with attribute access alone keeps no share mode (others could rename the
// folder all the same): it asks to list the folder as well.
HANDLE OpenFolder(const NativePath& path, bool made) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | (made ? DELETE : 0),
                       FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A refusal that a scanner's open of the file causes for a moment, to be
// asked again (RetryWhileHeld); else the result of `error`.
int HeldOr(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? HELD_FOR_NOW : ResultFromError(error);
}

// Opens or creates `name` in the folder open at `folder`, as the system's
// own call does under CreateFileW; INVALID_HANDLE_VALUE with the last
// error set. The name is one component that the names table passed: taken
// as it is (no trailing dots or blanks dropped, no device names), which
// the table's rules make the same as CreateFileW would take it.
HANDLE OpenIn(HANDLE folder, const NativePath& name, ACCESS_MASK access, ULONG share, ULONG attributes,
              ULONG disposition, ULONG options) {
    using Create = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                    ULONG, ULONG, ULONG, PVOID, ULONG);
    using ToError = ULONG(NTAPI*)(NTSTATUS);
    // Looked up once: ntdll is in every process, and linking it would need
    // every program that takes the engine's objects to name it.
    static HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    static Create create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
    static ToError toError =
        reinterpret_cast<ToError>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    if (create == nullptr || toError == nullptr || name.empty() || name.size() > 32767 ||
        name.find_first_of(L"\\/") != NativePath::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING string;
    string.Buffer = const_cast<wchar_t*>(name.c_str());
    string.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    string.MaximumLength = string.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &string, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE handle = INVALID_HANDLE_VALUE;
    NTSTATUS result = create(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &status, nullptr,
                             attributes, share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        SetLastError(toError(result));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool MarkForDeletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

bool LoadCodePageCharacters(unsigned number, uint32_t characters[256]) {
    CPINFO info;
    if (!GetCPInfo(number, &info) || info.MaxCharSize != 1) return false;
    for (unsigned byte = 0; byte < 256; byte++) {
        char in = static_cast<char>(byte);
        wchar_t out[2];
        int length = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
        uint32_t c = out[0];
        characters[byte] = length == 1 && !(c >= 0x80 && c <= 0x9F) ? c : kNoCharacter;
    }
    return true;
}

uint32_t UpperCase(uint32_t character) {
    if (character > 0xFFFF) return character;
    wchar_t in = static_cast<wchar_t>(character);
    wchar_t out = in;
    // The invariant locale: the same letters on every system, as file names compare.
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1) != 1) return character;
    return out;
}

HeldFolder* HoldFolderPath(const NativePath& path, int* result) {
    // The root is the caller's choice: a link there is followed. Held as
    // OpenFolder holds, so that it cannot be renamed meanwhile.
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *result = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NO_ENTRY : ResultFromError(error);
        return nullptr;
    }
    DWORD attributes = 0;
    uint64_t identity[2];
    if (!Identity(handle, identity, &attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        *result = WRITE_FAILED;
        return nullptr;
    }
    HeldFolder* folder = new HeldFolder{handle, path};
    folder->volumeKnown = true;
    folder->volume = identity[0];
    return folder;
}

HeldFolder* HoldFolderIn(HeldFolder* parent, const NativePath& name, bool create, bool* created, int* result) {
    NativePath path = JoinNative(parent->path, name);
    *created = false;
    if (create) {
        // Made and held in one call: a folder that this call made is no
        // link, and nobody can rename it from its first moment. Opened so
        // that the call can remove it again.
        HANDLE handle = OpenIn(parent->handle, name, FILE_LIST_DIRECTORY | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               FILE_ATTRIBUTE_NORMAL, FILE_CREATE,
                               FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
        if (handle != INVALID_HANDLE_VALUE) {
            *created = true;
            // Made here, so on the parent's volume: not asked again.
            HeldFolder* made = new HeldFolder{handle, path};
            made->volumeKnown = parent->volumeKnown;
            made->volume = parent->volume;
            return made;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
            *result = ResultFromError(GetLastError());
            return nullptr;
        }
    }
    HANDLE handle = OpenFolder(path, false);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *result = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NO_ENTRY : ResultFromError(error);
        return nullptr;
    }
    // Its attributes alone (HandleAttributes): every folder on the way of a
    // removal of many files comes here.
    DWORD attributes = 0;
    bool known = HandleAttributes(handle, &attributes);
    // Asked by path as well: Wine reports a host's symbolic link as a
    // reparse point there, but not through the handle.
    DWORD byPath = GetFileAttributesW(path.c_str());
    if (!known || byPath == INVALID_FILE_ATTRIBUTES || ((attributes | byPath) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        *result = LINK_IN_TARGET;
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *result = WRITE_FAILED;
    } else {
        // Reached through no reparse point (a mounted folder is one), so
        // on the parent's volume: not asked again.
        HeldFolder* folder = new HeldFolder{handle, path};
        folder->volumeKnown = parent->volumeKnown;
        folder->volume = parent->volume;
        return folder;
    }
    CloseHandle(handle);
    return nullptr;
}

void ReleaseFolder(HeldFolder* folder) {
    CloseHandle(folder->handle);
    delete folder;
}

void FolderIdentity(const HeldFolder* folder, uint64_t identity[2]) {
    IdentityIn(folder, folder->handle, identity);
}

Kind InspectIn(HeldFolder* folder, const NativePath& name) {
    NativePath path = JoinNative(folder->path, name);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::MISSING;
    // The name's attributes and those of the opened object do not always
    // agree on the reparse bit (Wine shows a host link only in the former):
    // either one saying so is enough.
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileInformationByHandle(handle, &information)) attributes |= information.dwFileAttributes;
        CloseHandle(handle);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::LINK;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::FOLDER;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::OTHER;
    return Kind::FILE;
}

FILE* CreateFileIn(HeldFolder* folder, const NativePath& name, uint32_t attributes, uint64_t identity[2],
                   int* result) {
    // FILE_CREATE never opens an existing file, nor the target of a link.
    // The bits are given here, not set afterwards by name: that would be
    // another open of the file.
    DWORD bits = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE);
    HANDLE handle = OpenIn(folder->handle, name, GENERIC_READ | GENERIC_WRITE, 0, bits != 0 ? bits : FILE_ATTRIBUTE_NORMAL,
                           FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *result = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NAME_TAKEN : ResultFromError(error);
        return nullptr;
    }
    IdentityIn(folder, handle, identity);
    FILE* stream = StreamOnNewFileHandle(handle);
    if (stream == nullptr) {
        *result = NO_MEMORY;
        RemoveIn(folder, name, identity, false, nullptr);
    }
    return stream;
}

bool CreationSetsAttributes(uint32_t attributes) { return (attributes & FILE_ATTRIBUTE_ARCHIVE) != 0; }

int RenameIn(HeldFolder* folder, const NativePath& from, const NativePath& to) {
    NativePath target = JoinNative(folder->path, to);
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    NativePath source = JoinNative(folder->path, from);
    int result = RetryWhileHeld([&] {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return static_cast<int>(OK);
        return HeldOr(GetLastError());
    });
    if (result != OK && attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(target.c_str(), attributes);
    return result;
}

void ApplyAttributesIn(HeldFolder* folder, const NativePath& name, uint32_t attributes) {
    SetFileAttributesW(JoinNative(folder->path, name).c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

void RemoveIn(HeldFolder* parent, const NativePath& name, const uint64_t identity[2], bool isFolder,
              HeldFolder* held) {
    if (held != nullptr) {
        // The held folder is the one the call made: removed through its own
        // handle, and only when empty.
        MarkForDeletion(held->handle);
        ReleaseFolder(held);
        return;
    }
    if (parent == nullptr) return;
    HANDLE handle = INVALID_HANDLE_VALUE;
    RetryWhileHeld([&] {
        handle = CreateFileW(JoinNative(parent->path, name).c_str(), DELETE | FILE_READ_ATTRIBUTES |
                             FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT |
                             (isFolder ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr);
        return handle != INVALID_HANDLE_VALUE ? static_cast<int>(OK) : HeldOr(GetLastError());
    });
    if (handle == INVALID_HANDLE_VALUE) return;
    uint64_t now[2];
    DWORD attributes = 0;
    if (Identity(handle, now, &attributes) && now[0] == identity[0] && now[1] == identity[1]) {
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            FILE_BASIC_INFO basic = {};
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
        }
        MarkForDeletion(handle);
    }
    CloseHandle(handle);
}

int WriteFailureIn(HeldFolder* folder, int error, uint64_t size) {
    DWORD system = GetLastError();
    if (error == ENOSPC || system == ERROR_DISK_FULL || system == ERROR_HANDLE_DISK_FULL) return DISK_FULL;
    ULARGE_INTEGER available;
    uint64_t room = size > (1u << 16) ? size : (1u << 16);
    if (GetDiskFreeSpaceExW(folder->path.c_str(), &available, nullptr, nullptr) && available.QuadPart < room) {
        return DISK_FULL;
    }
    if (error == EACCES) return ACCESS_DENIED;
    return WRITE_FAILED;
}

NativePath JoinNative(const NativePath& folder, const NativePath& name) {
    if (folder.empty()) return name;
    wchar_t last = folder.back();
    return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

bool SplitNative(const NativePath& path, NativePath* parent, NativePath* name) {
    NativePath trimmed = path;
    while (trimmed.size() > 3 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
    size_t slash = trimmed.find_last_of(L"\\/");
    size_t start = slash == NativePath::npos ? (trimmed.size() >= 2 && trimmed[1] == L':' ? 2 : 0) : slash + 1;
    *name = trimmed.substr(start);
    if (name->empty() || *name == L"." || *name == L"..") return false;
    if (slash == NativePath::npos) {
        *parent = start == 2 ? trimmed.substr(0, 2) : NativePath(L".");
    } else if (slash == 0 || (slash == 2 && trimmed[1] == L':')) {
        // "C:\" keeps its backslash: "C:" alone would mean the drive's current folder.
        *parent = trimmed.substr(0, slash + 1);
    } else {
        *parent = trimmed.substr(0, slash);
    }
    return true;
}

int NativeName(unsigned codePage, const std::string& component, NativePath* native) {
    native->clear();
    if (component.empty()) return OK;
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, component.data(),
                                     static_cast<int>(component.size()), nullptr, 0);
    if (length <= 0) return BAD_PATH;
    native->resize(static_cast<size_t>(length));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, component.data(), static_cast<int>(component.size()),
                        &(*native)[0], length);
    return OK;
}

NativePath BesideName(const NativePath& name, unsigned n) { return name + L"." + std::to_wstring(n) + L".qsttmp"; }

bool NarrowFileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---------------------------------------------------------------- disk

struct OpenedFile {
    HANDLE handle;
    DWORD attributes;
};

namespace {

int DiskResult(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return NO_ENTRY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return NAME_TAKEN;
    case ERROR_DIR_NOT_EMPTY: return WRITE_FAILED;
    default: return HeldOr(error);
    }
}

// The attributes of `path` as its name and as the object opened at `handle`
// show them together: Wine shows a host's symbolic link as a reparse point
// only by name.
DWORD AttributesOf(const NativePath& path, HANDLE handle) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    DWORD opened = 0;
    if (handle != INVALID_HANDLE_VALUE && HandleAttributes(handle, &opened)) {
        attributes = (attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes) | opened;
    }
    return attributes;
}

// Takes the read-only bit off the open object, so that it can be deleted;
// the earlier attributes, or 0 when there was nothing to take off.
DWORD Writable(HANDLE handle, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return 0;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    return attributes;
}

// Deletes the open object through its handle; the read-only bit is given
// back when that fails.
int DeleteOpened(HANDLE handle, DWORD attributes) {
    DWORD earlier = Writable(handle, attributes);
    if (MarkForDeletion(handle)) return OK;
    DWORD error = GetLastError();
    if (earlier != 0) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = earlier;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    return DiskResult(error);
}

}  // namespace

void PauseMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

int NativeNameUtf8(const std::string& component, NativePath* native) { return NativeName(CP_UTF8, component, native); }

int ListFolderIn(HeldFolder* folder, std::vector<NativePath>* names) {
    names->clear();
    // Read through the held handle: Wine refuses FindFirstFile on a folder
    // that is open for deletion, and the handle needs no path.
    alignas(8) char buffer[1 << 14];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(folder->handle, kind, buffer, sizeof buffer)) {
        kind = FileIdBothDirectoryInfo;
        for (size_t at = 0;;) {
            const FILE_ID_BOTH_DIR_INFO* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            NativePath name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names->push_back(name);
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? OK : DiskResult(error);
}

int MakeFolderIn(HeldFolder* folder, const NativePath& name) {
    return CreateDirectoryW(JoinNative(folder->path, name).c_str(), nullptr) ? OK : DiskResult(GetLastError());
}

int MoveBetween(HeldFolder* fromFolder, const NativePath& from, HeldFolder* toFolder, const NativePath& to) {
    // Without MOVEFILE_REPLACE_EXISTING nothing at `to` is replaced; a link
    // at `from` is renamed itself.
    if (MoveFileExW(JoinNative(fromFolder->path, from).c_str(), JoinNative(toFolder->path, to).c_str(), 0)) return OK;
    return DiskResult(GetLastError());
}

int CopyBetween(HeldFolder* fromFolder, const NativePath& from, HeldFolder* toFolder, const NativePath& to) {
    OpenedFile* source = nullptr;
    int result = OpenFileIn(fromFolder, from, false, &source);
    if (result != OK) return result;
    DWORD bits = source->attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_ARCHIVE);
    HANDLE target = CreateFileW(JoinNative(toFolder->path, to).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                (bits != 0 ? bits : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        result = DiskResult(GetLastError());
        CloseOpened(source);
        return result;
    }
    char buffer[1 << 14];
    size_t got = 0;
    while ((result = ReadOpened(source, buffer, sizeof buffer, &got)) == OK && got > 0) {
        DWORD put = 0;
        if (!WriteFile(target, buffer, static_cast<DWORD>(got), &put, nullptr) || put != got) {
            result = DiskResult(GetLastError());
            break;
        }
    }
    FILETIME created, accessed, written;
    if (result == OK && GetFileTime(source->handle, &created, &accessed, &written)) {
        SetFileTime(target, &created, &accessed, &written);
    }
    if (result == OK && !FlushFileBuffers(target)) result = DiskResult(GetLastError());
    if (result != OK) DeleteOpened(target, bits);
    CloseHandle(target);
    CloseOpened(source);
    return result;
}

int OpenFileIn(HeldFolder* folder, const NativePath& name, bool forRemoval, OpenedFile** file) {
    NativePath path = JoinNative(folder->path, name);
    // Shared for reading only: nobody may write, rename or delete the file
    // between its check and its removal.
    DWORD access = GENERIC_READ | FILE_READ_ATTRIBUTES | (forRemoval ? DELETE | FILE_WRITE_ATTRIBUTES : 0);
    HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return LINK_IN_TARGET;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return WRITE_FAILED;
        return DiskResult(error);
    }
    DWORD attributes = AttributesOf(path, handle);
    int result = OK;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        result = LINK_IN_TARGET;
    } else if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        result = WRITE_FAILED;
    }
    if (result != OK) {
        CloseHandle(handle);
        return result;
    }
    *file = new OpenedFile{handle, attributes};
    return OK;
}

int ReadOpened(OpenedFile* file, void* buffer, size_t size, size_t* got) {
    DWORD read = 0;
    if (!ReadFile(file->handle, buffer, static_cast<DWORD>(size), &read, nullptr)) return DiskResult(GetLastError());
    *got = read;
    return OK;
}

int RemoveOpened(OpenedFile* file) {
    int result = DeleteOpened(file->handle, file->attributes);
    CloseOpened(file);
    return result;
}

void CloseOpened(OpenedFile* file) {
    CloseHandle(file->handle);
    delete file;
}

int WriteFileIn(HeldFolder* folder, const NativePath& name, const std::string& bytes, bool append) {
    NativePath path = JoinNative(folder->path, name);
    Kind kind = InspectIn(folder, name);
    if (kind == Kind::LINK) return LINK_IN_TARGET;
    if (kind == Kind::FOLDER || kind == Kind::OTHER) return WRITE_FAILED;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return DiskResult(GetLastError());
    int result = AttributesOf(path, handle) & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY) ? LINK_IN_TARGET : OK;
    DWORD written = 0;
    if (result == OK && (SetFilePointer(handle, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER ||
                         !WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                         written != bytes.size() || !FlushFileBuffers(handle))) {
        result = DiskResult(GetLastError());
    }
    CloseHandle(handle);
    return result;
}

HeldFolder* HoldFolderForRemoval(HeldFolder* parent, const NativePath& name, int* result) {
    NativePath path = JoinNative(parent->path, name);
    // Listed through this handle (ListFolderIn), removed through it.
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *result = DiskResult(GetLastError());
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) *result = LINK_IN_TARGET;
        return nullptr;
    }
    DWORD attributes = AttributesOf(path, handle);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        *result = LINK_IN_TARGET;
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *result = WRITE_FAILED;
    } else {
        return new HeldFolder{handle, path};
    }
    CloseHandle(handle);
    return nullptr;
}

int RemoveHeldFolder(HeldFolder*, const NativePath&, HeldFolder* folder) {
    int result = MarkForDeletion(folder->handle) ? OK : DiskResult(GetLastError());
    ReleaseFolder(folder);
    return result;
}

int RemoveLinkIn(HeldFolder* folder, const NativePath& name) {
    NativePath path = JoinNative(folder->path, name);
    HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return DiskResult(GetLastError());
    BY_HANDLE_FILE_INFORMATION information;
    bool link = GetFileInformationByHandle(handle, &information) &&
                (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    int result = WRITE_FAILED;
    if (link) {
        result = DeleteOpened(handle, information.dwFileAttributes);
    } else if (AttributesOf(path, INVALID_HANDLE_VALUE) & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Wine opened what a host's link leads to: the link goes by its name,
        // which removes the link itself (a folder link with RemoveDirectory).
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        bool folderLink = GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY;
        result = (folderLink ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) ? OK : DiskResult(GetLastError());
    }
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return result;
}

int RemoveRootFolder(HeldFolder** root, const NativePath& path) {
    uint64_t held[2] = {0, 0}, now[2] = {1, 1};
    FolderIdentity(*root, held);
    // Held without delete sharing: let go first, then opened for deletion
    // and removed only when it is still the same folder and no link.
    ReleaseFolder(*root);
    *root = nullptr;
    HANDLE handle = OpenFolder(path, true);
    if (handle == INVALID_HANDLE_VALUE) return DiskResult(GetLastError());
    DWORD attributes = 0;
    int result = CANCELLED;
    if (Identity(handle, now, &attributes) && now[0] == held[0] && now[1] == held[1] &&
        !(AttributesOf(path, handle) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        result = MarkForDeletion(handle) ? OK : DiskResult(GetLastError());
    }
    CloseHandle(handle);
    if (result != OK) {
        // Not removed: held again, while it is still the folder it was.
        int ignored = OK;
        HeldFolder* again = HoldFolderPath(path, &ignored);
        if (again != nullptr) FolderIdentity(again, now);
        if (again != nullptr && now[0] == held[0] && now[1] == held[1]) {
            *root = again;
        } else if (again != nullptr) {
            ReleaseFolder(again);
        }
    }
    return result;
}

}  // namespace extract

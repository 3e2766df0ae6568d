// What the bootstrap does to entries of the file system that it may not
// have made itself: the drive probe, the claim on a work directory, the
// deletion of plain files and the held files. Each opens the entry once,
// never through a link, checks the open entry, and acts on that handle, so
// that nothing swapped in between is touched.
//
// A link is told by its reparse-point attribute, and, where the platform can
// name the entry behind a handle, by that name: it must be the name the
// entry was opened by. (Wine shows a host symbolic link to a folder only by
// its attribute, and one to a file not at all; it opens both through the
// link, and its final name is the target's.)
#include "driver/held_files.h"
#include "driver/work_files_win32.h"

#include <windows.h>
#include <sddl.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "archive/archive.h"
#include "archive/archive_file.h"
#include "driver/bounded_text.h"

namespace {

typedef DWORD(WINAPI* FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);
typedef BOOL(WINAPI* SetInformationFunction)(HANDLE, int, LPVOID, DWORD);

// FILE_BASIC_INFO and FILE_DISPOSITION_INFO of SetFileInformationByHandle.
struct BasicInformation {
    LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
    DWORD attributes;
};
struct DispositionInformation {
    BOOLEAN deleteFile;
};
constexpr int kFileBasicInfo = 0;
constexpr int kFileDispositionInfo = 4;
constexpr DWORD kPathChars = MAX_PATH + 8;  // room for the "\\?\" prefix

// Both appeared with Windows Vista; bound once at run time.
struct Vista {
    bool bound;
    FinalPathFunction finalPath;
    SetInformationFunction setInformation;
} vista;

const Vista& BindVista() {
    if (!vista.bound) {
        HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
        vista.finalPath = reinterpret_cast<FinalPathFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
        vista.setInformation = reinterpret_cast<SetInformationFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetFileInformationByHandle")));
        vista.bound = true;
    }
    return vista;
}

// The name of the entry behind `handle`, links resolved; false when it
// cannot be read.
bool FinalName(HANDLE handle, wchar_t* name) {
    DWORD n = BindVista().finalPath(handle, name, kPathChars, 0);
    return n != 0 && n < kPathChars;
}

// Whether the entry behind `handle` is the one `path` names itself: its
// final name is its folder's final name and its own last component.
bool NamedByPath(HANDLE handle, const char* path) {
    if (BindVista().finalPath == nullptr) return true;  // before Vista: no file links
    const char* last = strrchr(path, '\\');
    if (last == nullptr || last[1] == '\0') return false;
    char folder[MAX_PATH];
    size_t length = static_cast<size_t>(last - path);
    if (length + 2 > sizeof folder) return false;
    memcpy(folder, path, length);
    folder[length] = '\0';
    if (length == 2 && folder[1] == ':') strcpy(folder + 2, "\\");
    HANDLE parent = CreateFileA(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (parent == INVALID_HANDLE_VALUE) return false;
    wchar_t expected[kPathChars + MAX_PATH];
    bool named = FinalName(parent, expected);
    CloseHandle(parent);
    if (!named) return false;
    size_t used = wcslen(expected);
    if (used > 0 && expected[used - 1] != L'\\') expected[used++] = L'\\';
    if (MultiByteToWideChar(CP_ACP, 0, last + 1, -1, expected + used, static_cast<int>(MAX_PATH)) == 0) return false;
    wchar_t actual[kPathChars];
    return FinalName(handle, actual) &&
           CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, actual, -1, expected, -1) == CSTR_EQUAL;
}

// Whether `handle`, opened by `path`, is a plain folder (or a plain file):
// no reparse point, by its handle or by its name, and no link on the way.
bool IsPlainEntry(HANDLE handle, const char* path, bool folder, BY_HANDLE_FILE_INFORMATION* info) {
    if (!GetFileInformationByHandle(handle, info)) return false;
    DWORD byName = GetFileAttributesA(path);
    if (byName == INVALID_FILE_ATTRIBUTES || ((byName | info->dwFileAttributes) & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return false;
    if (((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) return false;
    return NamedByPath(handle, path);
}

// Opens `path` itself, not what a link leads to where the platform can
// tell them apart.
HANDLE OpenEntry(const char* path, DWORD access, DWORD sharing, bool folder) {
    DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_FLAG_SEQUENTIAL_SCAN);
    return CreateFileA(path, access, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Clears the attributes of the entry behind `handle` and marks it for
// deletion at its closing. False where the platform cannot do that through
// a handle; the caller then closes it and works by name.
bool DeleteThroughHandle(HANDLE handle) {
    SetInformationFunction set = BindVista().setInformation;
    if (set == nullptr) return false;
    BasicInformation basic;
    memset(&basic, 0, sizeof basic);  // zero times: left as they are
    basic.attributes = FILE_ATTRIBUTE_NORMAL;
    set(handle, kFileBasicInfo, &basic, sizeof basic);
    DispositionInformation disposition = {TRUE};
    set(handle, kFileDispositionInfo, &disposition, sizeof disposition);
    return true;
}

int64_t UnixSeconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<int64_t>(value.QuadPart / 10000000ULL) - 11644473600LL;
}

// ---------------------------------------------------------------- holds

struct Hold {
    HANDLE file;
    char path[MAX_PATH];
};
Hold holds[8];

Hold* FindHold(const char* path) {
    for (Hold& hold : holds) {
        if (hold.file != nullptr && lstrcmpiA(hold.path, path) == 0) return &hold;
    }
    return nullptr;
}

// The content CRC of the open file, as the package format computes it:
// the package library's (vector) CRC over views of the file, the views
// joined with zlib's combination, which is exact for that CRC too (it only
// shifts and adds). Reading through a buffer with zlib's own crc32 took a
// fifth of the extraction's time, through views a tenth of that.
bool ContentCrcIs(HANDLE file, uint32_t expected) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return false;
    if (size.QuadPart == 0) return expected == 0;
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return false;
    const ULONGLONG kView = 32u << 20;  // a multiple of the allocation granularity
    uLong crc = 0;
    bool read = true;
    for (ULONGLONG offset = 0; read && offset < static_cast<ULONGLONG>(size.QuadPart); offset += kView) {
        ULONGLONG left = static_cast<ULONGLONG>(size.QuadPart) - offset;
        SIZE_T length = static_cast<SIZE_T>(left < kView ? left : kView);
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                                         static_cast<DWORD>(offset), length);
        read = view != nullptr;
        if (read) {
            crc = crc32_combine(crc, ArchiveCrc(view, length), static_cast<z_off_t>(length));
            UnmapViewOfFile(view);
        }
    }
    CloseHandle(mapping);
    return read && static_cast<uint32_t>(crc) == expected;
}

// 0 when held; else the package library's code: 5 when the content differs,
// 8 when the file cannot be held.
uint32_t HoldWithReason(const char* path, uint32_t crc) {
    ReleaseHeldFile(path);
    Hold* slot = nullptr;
    for (Hold& hold : holds) {
        if (hold.file == nullptr) slot = &hold;
    }
    if (slot == nullptr || !FormatText(slot->path, sizeof slot->path, "%s", path)) return ARCHIVE_WRITE_FAILED;
    // Read sharing only: a writer, a renamer or a deleter is refused as long
    // as this handle is open, and one already at work makes this open fail.
    HANDLE file = OpenEntry(path, GENERIC_READ, FILE_SHARE_READ, false);
    if (file == INVALID_HANDLE_VALUE) return ARCHIVE_WRITE_FAILED;
    BY_HANDLE_FILE_INFORMATION info;
    uint32_t error = !IsPlainEntry(file, path, false, &info) ? ARCHIVE_WRITE_FAILED
                     : !ContentCrcIs(file, crc)              ? ARCHIVE_CONTENT_CRC
                                                             : ARCHIVE_OK;
    if (error != ARCHIVE_OK) {
        CloseHandle(file);
        return error;
    }
    slot->file = file;
    return ARCHIVE_OK;
}

}  // namespace

// ---------------------------------------------------------------- the seam

int ProbeDrive(const char* root) {
    // A folder: a standard user may create one at the root of the system
    // drive, where files are refused. Its name is this process's own; an
    // entry of that name, whoever made it, fails the probe untouched.
    char name[MAX_PATH];
    if (!FormatText(name, sizeof name, "%s~qst%08lX.tmp", root, GetCurrentProcessId())) return 0;
    if (!CreateDirectoryA(name, nullptr)) return 0;
    RemoveDirectoryA(name);
    return 1;
}

void* ClaimDirectory(const char* path, int64_t* created) {
    // Write access without write or delete sharing: while one run holds its
    // folder so, every other claim, and every rename or removal, fails; a
    // search of the folder and work on its files still go ahead.
    HANDLE folder = OpenEntry(path, FILE_ADD_FILE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, true);
    if (folder == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsPlainEntry(folder, path, true, &info)) {
        CloseHandle(folder);
        return nullptr;
    }
    *created = UnixSeconds(info.ftCreationTime);
    return folder;
}

void DropDirectory(void* claim, const char* path) {
    CloseHandle(static_cast<HANDLE>(claim));
    // Opened once more to delete it, and checked once more: whatever took
    // its name in between is left alone.
    HANDLE folder = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, true);
    if (folder == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info;
    bool plain = IsPlainEntry(folder, path, true, &info);
    bool handled = plain && DeleteThroughHandle(folder);
    CloseHandle(folder);
    if (plain && !handled) {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryA(path);
    }
}

int DeletePlainFile(const char* path) {
    ReleaseHeldFile(path);
    HANDLE file = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, false);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    bool plain = IsPlainEntry(file, path, false, &info);
    bool handled = plain && DeleteThroughHandle(file);
    CloseHandle(file);
    if (!plain) return 0;
    if (handled) return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES ? 1 : 0;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) ? 1 : 0;
}

int CreateWorkFolder(const char* path, int privateToUser) {
    if (!privateToUser) return CreateDirectoryA(path, nullptr) ? 1 : 0;
    // Only the current user, the system and the administrators, inherited by
    // everything made inside; nothing from the shared root.
    int created = 0;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    union {
        TOKEN_USER user;
        BYTE bytes[256];
    } owner;
    DWORD size = 0;
    char* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, &owner, sizeof owner, &size) &&
        ConvertSidToStringSidA(owner.user.User.Sid, &sid)) {
        char text[256];
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (FormatText(text, sizeof text, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%s)", sid) &&
            ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor, nullptr)) {
            SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
            created = CreateDirectoryA(path, &attributes) ? 1 : 0;
            LocalFree(descriptor);
        }
        LocalFree(sid);
    }
    CloseHandle(token);
    return created;
}

// ---------------------------------------------------------------- holds

bool HoldFile(const char* path, uint32_t crc) { return HoldWithReason(path, crc) == ARCHIVE_OK; }

bool HoldExtractedEntry(PackageArchive* archive, const char* directory, const char* name) {
    ArchiveEntry* entry = FindEntry(archive, name);
    char path[MAX_PATH];
    uint32_t error = entry == nullptr ? ARCHIVE_NO_ENTRY
                     : !FormatText(path, sizeof path, "%s\\%s", directory, name) ? ARCHIVE_WRITE_FAILED
                                                                                 : HoldWithReason(path, entry->dataCrc);
    SetArchiveError(error);
    return error == ARCHIVE_OK;
}

bool IsFileHeld(const char* path) { return FindHold(path) != nullptr; }

void ReleaseHeldFile(const char* path) {
    Hold* hold = FindHold(path);
    if (hold == nullptr) return;
    CloseHandle(hold->file);
    hold->file = nullptr;
}

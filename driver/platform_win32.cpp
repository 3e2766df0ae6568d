// The Win32 side of the driver's seams (see platform_win32.h): drives, free
// space, environment, files, times and error mode for the work directory;
// the profile functions and the user's locale for the language file;
// GetCommandLineA for the splitting.
#include "driver/platform_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver/command_line.h"
#include "driver/language.h"
#include "driver/narrow_path.h"
#include "driver/work_directory.h"
#include "driver/work_files_win32.h"

namespace {

unsigned DriveType(const char* root) { return GetDriveTypeA(root); }
uint32_t LogicalDrives() { return GetLogicalDrives(); }

typedef BOOL(WINAPI* GetDiskFreeSpaceExAFunction)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                                   PULARGE_INTEGER);
GetDiskFreeSpaceExAFunction getDiskFreeSpaceEx = nullptr;

int FreeSpaceEx(const char* root, uint64_t* available, uint64_t* total, uint64_t* totalFree,
                uint32_t* error) {
    ULARGE_INTEGER a, t, f;
    if (!getDiskFreeSpaceEx(root, &a, &t, &f)) {
        *error = GetLastError();
        return 0;
    }
    *available = a.QuadPart;
    *total = t.QuadPart;
    if (totalFree != nullptr) {
        *totalFree = f.QuadPart;
    }
    return 1;
}

FreeSpaceExFunction FindFreeSpaceEx() {
    HMODULE kernel = GetModuleHandleA("KERNEL32");
    getDiskFreeSpaceEx = kernel != nullptr
                             ? reinterpret_cast<GetDiskFreeSpaceExAFunction>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel, "GetDiskFreeSpaceExA")))
                             : nullptr;
    return getDiskFreeSpaceEx != nullptr ? FreeSpaceEx : nullptr;
}

int FreeSpaceClusters(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* freeClusters, uint32_t* totalClusters) {
    DWORD s, b, f, t;
    if (!GetDiskFreeSpaceA(root, &s, &b, &f, &t)) {
        return 0;
    }
    *sectorsPerCluster = s;
    *bytesPerSector = b;
    *freeClusters = f;
    *totalClusters = t;
    return 1;
}

// TEMP or TMP may name a folder whose path holds characters outside the
// ANSI code page; its ANSI form then holds '?' and names no folder. Its
// short form is returned then. Values that survive the code page are
// returned as they stand.
size_t ReadEnvironment(const char* name, char* buffer, size_t size) {
    DWORD length = GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(size));
    if (length == 0 || length >= size) return length;
    wchar_t wideName[64];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 64) == 0) return length;
    wchar_t wide[MAX_PATH];
    DWORD wideLength = GetEnvironmentVariableW(wideName, wide, MAX_PATH);
    if (wideLength == 0 || wideLength >= MAX_PATH) return length;
    char narrow[MAX_PATH];
    if (!NarrowPath(wide, narrow, sizeof narrow) || strlen(narrow) >= size) return length;
    memcpy(buffer, narrow, strlen(narrow) + 1);
    return strlen(narrow);
}

int64_t CurrentTime() { return static_cast<int64_t>(time(nullptr)); }

unsigned SetProcessErrorMode(unsigned mode) { return SetErrorMode(mode); }

int PathExists(const char* path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path, &data);
    if (find == INVALID_HANDLE_VALUE) {
        return 0;
    }
    FindClose(find);
    return 1;
}

void ForEachEntry(const char* pattern, void (*visit)(const char* name, void* context),
                  void* context) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        visit(data.cFileName, context);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

int SetAttributes(const char* path, uint32_t attributes) {
    return SetFileAttributesA(path, attributes) ? 1 : 0;
}
int SetCurrentDir(const char* path) { return SetCurrentDirectoryA(path) ? 1 : 0; }

const WorkDirectoryPlatform win32WorkDirectory = {
    DriveType,       FindFreeSpaceEx, FreeSpaceClusters, ProbeDrive,     ReadEnvironment,
    CurrentTime,     SetProcessErrorMode, PathExists,    ClaimDirectory, DropDirectory,
    ForEachEntry,    SetAttributes,   DeletePlainFile,   CreateWorkFolder, SetCurrentDir,
    LogicalDrives,
};

size_t ReadString(const char* file, const char* section, const char* key,
                  const char* defaultValue, char* buffer, size_t size) {
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, static_cast<DWORD>(size),
                                    file);
}

int ReadInt(const char* file, const char* section, const char* key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, file));
}

size_t ReadKeys(const char* file, const char* section, char* buffer, size_t size) {
    size_t n = GetPrivateProfileStringA(section, nullptr, "", buffer, static_cast<DWORD>(size), file);
    // A cut list ends with two zero bytes on Windows, but Wine leaves the
    // last byte unwritten; end it here so that no reader runs past it.
    if (size >= 2 && n + 2 >= size) {
        buffer[size - 2] = '\0';
        buffer[size - 1] = '\0';
    }
    return n;
}

uint32_t UserDefaultLocale() { return GetUserDefaultLCID(); }

int RecodeText(uint32_t codePage, const char* text, char* buffer, size_t size) {
    if (size == 0) return 0;
    if (codePage == GetACP()) {
        int written = snprintf(buffer, size, "%s", text);
        return written >= 0 && static_cast<size_t>(written) < size ? 1 : 0;
    }
    wchar_t wide[512];
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, wide, 512);
    if (length <= 0) return 0;
    BOOL inexact = FALSE;
    // No best fit: a letter shown as another letter ("Caf\xe9" as "Cafe" or
    // in Cyrillic) is worse than no name.
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, buffer, static_cast<int>(size),
                                      nullptr, &inexact);
    return written > 0 && !inexact ? 1 : 0;
}

const LanguagePlatform win32Language = {ReadString, ReadInt, ReadKeys, UserDefaultLocale, RecodeText};

}  // namespace

const WorkDirectoryPlatform* Win32WorkDirectoryPlatform() { return &win32WorkDirectory; }
const LanguagePlatform* Win32LanguagePlatform() { return &win32Language; }

int SplitCommandLine() { return SplitCommandLineText(GetCommandLineA()); }

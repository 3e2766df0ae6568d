// A library planted beside an installer under a system library's name
// (version.dll, comctl32.dll ...), or packed as a language or picture
// library. When its code runs, it appends its own name to
// planted-loaded.txt in its folder, or to the file QST_PLANTED_MARKER names,
// which the test looks for.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return TRUE;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash == nullptr) return TRUE;
    char name[MAX_PATH];
    int length = WideCharToMultiByte(CP_ACP, 0, slash + 1, -1, name, sizeof name, nullptr, nullptr);
    wcscpy(slash + 1, L"planted-loaded.txt");
    wchar_t named[MAX_PATH];
    DWORD n2 = GetEnvironmentVariableW(L"QST_PLANTED_MARKER", named, MAX_PATH);
    if (n2 != 0 && n2 < MAX_PATH) wcscpy(path, named);
    HANDLE marker = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) {
        DWORD written;
        if (length > 1) WriteFile(marker, name, static_cast<DWORD>(length - 1), &written, nullptr);
        WriteFile(marker, "\r\n", 2, &written, nullptr);
        CloseHandle(marker);
    }
    return TRUE;
}

// A stand-in for a runtime's installer, run by the install as a
// prerequisite:
//   exit_with MARKER CODE [MILLISECONDS]
// writes the file MARKER (its own command line in it, so that a test sees
// what it was given), waits MILLISECONDS when given (a test then sees the
// install while it runs) and exits with CODE (decimal).
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 4) return 2;
    HANDLE marker = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return 2;
    const wchar_t* line = GetCommandLineW();
    DWORD written = 0;
    WriteFile(marker, line, static_cast<DWORD>(wcslen(line) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(marker);
    if (argc == 4) Sleep(wcstoul(argv[3], nullptr, 10));
    return static_cast<int>(wcstoul(argv[2], nullptr, 10));
}

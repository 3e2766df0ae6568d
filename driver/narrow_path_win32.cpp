// NarrowPath and ReadModulePath.
#include "driver/narrow_path.h"

#include <windows.h>

#include <type_traits>

// The header spells these types without <windows.h>.
static_assert(std::is_same<DWORD, unsigned long>::value, "DWORD as narrow_path.h spells it");
static_assert(std::is_same<HMODULE, HINSTANCE__*>::value, "HMODULE as narrow_path.h spells it");
static_assert(std::is_same<ShortPathFunction, decltype(&GetShortPathNameW)>::value,
              "GetShortPathNameW's type as narrow_path.h spells it");

namespace {

// `wide` in the ANSI code page, when every character converts and it fits.
// No best fit: it would turn an Omega into an O, naming another file.
bool ToAnsi(const wchar_t* wide, char* narrow, size_t size) {
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow, static_cast<int>(size), nullptr,
                                &lossy);
    return n != 0 && !lossy;
}

}  // namespace

bool NarrowPath(const wchar_t* wide, char* narrow, size_t size, ShortPathFunction shortPath) {
    if (size == 0) return false;
    if (ToAnsi(wide, narrow, size)) return true;
    wchar_t shortForm[MAX_PATH];
    DWORD n = (shortPath != nullptr ? shortPath : GetShortPathNameW)(wide, shortForm, MAX_PATH);
    if (n != 0 && n < MAX_PATH && ToAnsi(shortForm, narrow, size)) return true;
    narrow[0] = '\0';
    return false;
}

bool ReadModulePath(HMODULE module, char* path, size_t size, DWORD* error) {
    // Long enough for any path the platform gives; its short form may still
    // fit where the long one does not.
    static wchar_t wide[32768];
    DWORD n = GetModuleFileNameW(module, wide, sizeof wide / sizeof wide[0]);
    if (n == 0 || n >= sizeof wide / sizeof wide[0]) {
        *error = n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        if (size > 0) path[0] = '\0';
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    if (NarrowPath(wide, path, size)) return true;
    *error = GetLastError();
    return false;
}

// The C interface's platform part on Windows: every path in UTF-16, so that
// names outside the ANSI code page work.
#include <windows.h>

#include "qstpkg.h"
#include "sdk_platform.h"

namespace qstsdk {

namespace {

int FromMultiByte(const char* text, UINT codePage, NativePath* path) {
    path->clear();
    if (*text == '\0') return QST_OK;
    int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) return QST_BAD_PATH;
    path->resize(static_cast<size_t>(length));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, &(*path)[0], length);
    path->resize(static_cast<size_t>(length) - 1);
    return QST_OK;
}

// The ANSI form of `path`, or false when a character does not map exactly.
bool ToAnsi(const NativePath& path, std::string* narrow) {
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) return false;
    narrow->resize(static_cast<size_t>(length));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, &(*narrow)[0], length, nullptr, &lossy);
    narrow->resize(static_cast<size_t>(length) - 1);
    return !lossy;
}

}  // namespace

int NarrowToNative(const char* text, NativePath* path) { return FromMultiByte(text, CP_ACP, path); }

int WideToNative(const wchar_t* text, NativePath* path) {
    *path = text;
    return QST_OK;
}

int NativeToLibrary(const NativePath& path, std::string* narrow) {
    if (ToAnsi(path, narrow)) return QST_OK;
    // The short form of every component is plain ASCII where the volume
    // keeps short names.
    DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (length == 0) return QST_BAD_PATH;
    NativePath shortPath(length, L'\0');
    length = GetShortPathNameW(path.c_str(), &shortPath[0], length);
    if (length == 0 || length >= shortPath.size()) return QST_BAD_PATH;
    shortPath.resize(length);
    return ToAnsi(shortPath, narrow) ? QST_OK : QST_BAD_PATH;
}

unsigned EntryCodePage() { return GetACP(); }

}  // namespace qstsdk

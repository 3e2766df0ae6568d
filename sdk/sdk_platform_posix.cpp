// The C interface's platform part on POSIX systems: paths are bytes, wide
// paths are turned into UTF-8.
#include "qstpkg.h"
#include "sdk_platform.h"

namespace qstsdk {

// The bytes are taken as they stand, with no check or conversion, so this never fails; text must
// not be null.
int NarrowToNative(const char* text, NativePath* path) {
    *path = text;
    return QST_OK;
}

int WideToNative(const wchar_t* text, NativePath* path) {
    path->clear();
    for (const wchar_t* p = text; *p != L'\0'; p++) {
        uint32_t c = static_cast<uint32_t>(*p);
        // Each wchar_t is read as one whole code point, so a surrogate half is refused rather than
        // joined with its pair. On failure, path keeps whatever was already appended.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return QST_BAD_PATH;
        // Example: U+00E9 (0xE9) is below 0x800, so it becomes 0xC0|0x03 = 0xC3, then 0x80|0x29 =
        // 0xA9.
        if (c < 0x80) {
            *path += static_cast<char>(c);
        } else if (c < 0x800) {
            *path += static_cast<char>(0xC0 | (c >> 6));
            *path += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *path += static_cast<char>(0xE0 | (c >> 12));
            *path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *path += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *path += static_cast<char>(0xF0 | (c >> 18));
            *path += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *path += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *path += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return QST_OK;
}

int NativeToLibrary(const NativePath& path, std::string* narrow) {
    *narrow = path;
    return QST_OK;
}

// This is a constant, whatever the process locale is.
unsigned EntryCodePage() { return 1252; }

}  // namespace qstsdk

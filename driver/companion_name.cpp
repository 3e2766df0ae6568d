// Base-name search of executable paths in a code page with double-byte
// characters; no platform calls.
#include "driver/companion_process.h"

const char* ExecutableBaseName(const char* path, bool (*isLeadByte)(unsigned char)) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') {
            ++p;  // skip the trail byte, which may equal '\\'
        } else if (*p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

// Bounded formatting (see bounded_text.h).
#include "driver/bounded_text.h"

#include <cstdarg>
#include <cstdio>

bool FormatText(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n >= 0 && static_cast<size_t>(n) < size;
}

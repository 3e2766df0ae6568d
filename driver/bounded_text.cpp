// Bounded formatting and the invariant name comparison (see bounded_text.h).
#include "driver/bounded_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool FormatText(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    // vsnprintf returns the length the whole result would have, so it fits only when that is below
    // size: for size 8 and an 8-character result, n is 8 and the text is cut to 7 characters.
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool Append(char* buffer, size_t size, const char* text) {
    size_t used = strlen(buffer), add = strlen(text);
    // Equality is refused too, keeping one byte for the zero.
    if (used + add >= size) return false;
    memcpy(buffer + used, text, add + 1);
    return true;
}

bool ExpandFormat(char* buffer, size_t size, const char* format, const char* text, long number) {
    if (size == 0) return false;
    size_t used = 0;
    buffer[0] = '\0';
    for (const char* p = format; *p; ++p) {
        char piece[32];
        const char* add = piece;
        piece[0] = *p;
        piece[1] = '\0';
        if (p[0] == '%' && p[1] == 's') {
            add = text;
            ++p;
        } else if (p[0] == '%' && p[1] == 'd') {
            snprintf(piece, sizeof piece, "%ld", number);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            // piece already holds the first '%'; skipping the second emits one.
            ++p;
        }
        size_t length = strlen(add);
        if (used + length >= size) {
            // For example, with size 10 and used 6, a 6-character piece copies only 3 bytes, and
            // byte 9 takes the zero.
            size_t room = size - 1 - used;
            memcpy(buffer + used, add, room);
            buffer[size - 1] = '\0';
            return false;
        }
        memcpy(buffer + used, add, length + 1);
        used += length;
    }
    return true;
}

bool SameNameIgnoringCase(const char* a, const char* b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a != '\0' && fold(*a) == fold(*b); ++a, ++b) {
    }
    // Both ends reached together means equal length; a mismatch or a shorter `a` fails here.
    return *a == '\0' && *b == '\0';
}

// Formatting into fixed buffers: a result that does not fit is a failure,
// never a write past the end. Portable.
#ifndef DRIVER_BOUNDED_TEXT_H
#define DRIVER_BOUNDED_TEXT_H

#include <cstddef>

// snprintf into `buffer` of `size` bytes. True when the whole result fit;
// false when it did not (the text is then cut, still zero-ended) or on a
// formatting error.
bool FormatText(char* buffer, size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#endif

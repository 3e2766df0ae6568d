// Formatting into fixed buffers: a result that does not fit is a failure,
// never a write past the end; and the comparison of names. Portable.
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

// Appends `text` to the string in `buffer`; false, and `buffer` unchanged,
// when it does not fit.
bool Append(char* buffer, size_t size, const char* text);

// Expands a format that comes from a language library, which is never
// handed to a printf-style function: "%s" takes `text`, "%d" takes `number`
// (signed decimal), "%%" is one '%'; any other '%' sequence is copied as it
// stands. False when the result does not fit (`buffer` then holds as much
// as fits) or when `size` is 0.
bool ExpandFormat(char* buffer, size_t size, const char* format, const char* text, long number);

// Whether `a` and `b` are equal without regard to the case of the letters
// A to Z: the same in every locale (a Turkish dotted capital I is not an
// i). For names of ASCII letters and digits: files, language keys.
bool SameNameIgnoringCase(const char* a, const char* b);

#endif

// A reader of profile (INI) files of our own, with the semantics of the
// platform's profile functions as the language file needs them: section
// and key names compared without regard to (ASCII) case, the first match
// wins, blanks around names and values ignored, a value in matching quotes
// taken without them, lines ended by CR LF or LF, lines starting with ';'
// ignored. A missing file, section or key yields the default.
// Portable: the Linux tests read the language file through it, and the
// Windows tests compare it with the platform's own functions.
#ifndef TESTS_DRIVER_PROFILE_FILE_H
#define TESTS_DRIVER_PROFILE_FILE_H

#include <cstddef>
#include <cstdint>

// Copies the value of `key` (or `defaultValue`, null meaning empty) into
// `buffer`, cut to size-1 characters and always zero-ended when size > 0.
// Returns the characters copied.
size_t ReadProfileString(const char* file, const char* section, const char* key,
                         const char* defaultValue, char* buffer, size_t size);

// The value of `key` read as a decimal integer (leading blanks, optional
// sign, digits; no digits gives 0), or `defaultValue` when the key is
// missing or its value is empty.
int ReadProfileInt(const char* file, const char* section, const char* key, int defaultValue);

// Lists the keys of `section` in file order, each ended by a zero byte, the
// list ended by one more. When the list does not fit, the key that
// overflows is cut and the list still ends with two zero bytes; the result
// is then size-2. Otherwise returns the length without the final zero.
// An absent section gives an empty list ("\0"). size < 2 writes at most
// one zero byte and returns 0.
size_t ReadProfileKeys(const char* file, const char* section, char* buffer, size_t size);

// The recoding of a system whose code page shows only the ASCII letters of
// any other code page: `text` copied when it is all ASCII and fits, else 0.
int RecodeAsciiOnly(uint32_t codePage, const char* text, char* buffer, size_t size);

#endif

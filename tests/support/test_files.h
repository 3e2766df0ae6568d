// File chores of the Windows tests: writing a file whole, and making a file
// or folder look older than it is. Win32 only.
#ifndef TESTS_SUPPORT_TEST_FILES_H
#define TESTS_SUPPORT_TEST_FILES_H

#include <cstddef>
#include <string>

namespace guidrive {

// Creates or replaces `path` with `size` bytes; true when all were written.
bool WriteBytes(const std::wstring& path, const void* bytes, size_t size);

// Sets the creation, last-access and last-write times of a file or folder
// to `seconds` before now; false when it cannot be opened or set.
bool SetTimesBack(const std::wstring& path, long long seconds);

}  // namespace guidrive

#endif

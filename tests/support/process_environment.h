// Environment blocks for starting a program under test with variables of
// its own (TEMP, TMP, what the sample setup program reads), and the ANSI
// code page conversions that go with them. Win32 only.
#ifndef TESTS_SUPPORT_PROCESS_ENVIRONMENT_H
#define TESTS_SUPPORT_PROCESS_ENVIRONMENT_H

#include <string>
#include <vector>

namespace guidrive {

// This process's environment as a UTF-16 block (CreateProcess with
// CREATE_UNICODE_ENVIRONMENT), with each "NAME=value" of `changes` in place
// of the variable of that name, whatever its case.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::wstring>& changes);

// Widening and narrowing through the ANSI code page.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace guidrive

#endif

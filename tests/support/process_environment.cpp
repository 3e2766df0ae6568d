/*
 * Builds UTF-16 environment blocks and ANSI conversions for starting programs under test;
 * EnvironmentWith's block goes straight to CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
 */
#include "tests/support/process_environment.h"

#include <windows.h>

#include <cwchar>

namespace guidrive {

std::vector<wchar_t> EnvironmentWith(const std::vector<std::wstring>& changes) {
    std::vector<wchar_t> block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* s = strings; s != nullptr && *s != L'\0'; s += wcslen(s) + 1) {
        bool replaced = false;
        for (const std::wstring& change : changes) {
            size_t equals = change.find(L'=');
            // The name and its '=' are compared ignoring case, so "TEMP=x" replaces "temp=y" but
            // not "TEMPDIR=y".
            if (equals != std::wstring::npos && _wcsnicmp(s, change.c_str(), equals + 1) == 0) replaced = true;
        }
        if (!replaced) block.insert(block.end(), s, s + wcslen(s) + 1);
    }
    if (strings != nullptr) FreeEnvironmentStringsW(strings);
    for (const std::wstring& change : changes) block.insert(block.end(), change.c_str(), change.c_str() + change.size() + 1);
    // The extra zero closes the block after the last string's own terminator.
    block.push_back(L'\0');
    return block;
}

std::wstring Wide(const std::string& text) {
    // n counts the terminator, so the string gets n-1 characters; a failed count of 0 gives an
    // empty string.
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace guidrive

// The default install folder per scope.
#include "install_folder.h"

#include <cwctype>

namespace {

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (towlower(a[i]) != towlower(b[i])) return false;
    }
    return true;
}

std::wstring WithoutTrailingSlash(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

}  // namespace

InstallScope ScopeNamed(const std::wstring& text) {
    return SameIgnoringCase(text, L"user") ? InstallScope::User : InstallScope::Machine;
}

std::wstring DefaultInstallFolder(const std::wstring& root, InstallScope scope, const SystemFolders& folders) {
    size_t last = root.find_last_of(L"\\/");
    std::wstring name = last == std::wstring::npos ? root : root.substr(last + 1);
    if (scope == InstallScope::User) {
        if (folders.localAppData.empty() || name.empty()) return root;
        return WithoutTrailingSlash(folders.localAppData) + L"\\Programs\\" + name;
    }
    if (folders.programFiles.empty()) return root;
    // "<drive>:\<first>\rest": only the first folder is looked at.
    if (root.size() < 4 || root[1] != L':' || root[2] != L'\\') return root;
    size_t end = root.find(L'\\', 3);
    std::wstring first = root.substr(3, end == std::wstring::npos ? std::wstring::npos : end - 3);
    if (!SameIgnoringCase(first, L"Program Files") && !SameIgnoringCase(first, L"Program Files (x86)")) return root;
    std::wstring rest = end == std::wstring::npos ? std::wstring() : root.substr(end);
    return WithoutTrailingSlash(folders.programFiles) + rest;
}

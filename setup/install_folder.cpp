// The default install folder per scope, the form of a folder given by
// hand, and the names no file can have.
#include "install_folder.h"

#include <cctype>
#include <cwctype>
#include <vector>

namespace {

// Compares letter by letter through towlower, so strings of different lengths never match. It
// serves both the scope name and the two "Program Files" folder names.
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (towlower(a[i]) != towlower(b[i])) return false;
    }
    return true;
}

// Drops every trailing '\\' or '/' but stops at three characters. A drive root such as "C:\" keeps
// its separator, while "C:\Apps\\" becomes "C:\Apps".
std::wstring WithoutTrailingSlash(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

}  // namespace

InstallScope ScopeNamed(const std::wstring& text) {
    // Only "user", in any case, gives User. An empty, padded or misspelt text gives Machine.
    return SameIgnoringCase(text, L"user") ? InstallScope::User : InstallScope::Machine;
}

std::wstring DefaultInstallFolder(const std::wstring& root, InstallScope scope, const SystemFolders& folders) {
    // name is the text after the last separator. It is the whole root when there is no separator,
    // and empty when the root ends in one.
    size_t last = root.find_last_of(L"\\/");
    std::wstring name = last == std::wstring::npos ? root : root.substr(last + 1);
    if (scope == InstallScope::User) {
        // With no local application data folder, or no last folder name (root "C:\Apps\"), the
        // stored root is used unchanged.
        if (folders.localAppData.empty() || name.empty()) return root;
        return WithoutTrailingSlash(folders.localAppData) + L"\\Programs\\" + name;
    }
    if (folders.programFiles.empty()) return root;
    // "<drive>:\<first>\rest": only the first folder is looked at.
    if (root.size() < 4 || root[1] != L':' || root[2] != L'\\') return root;
    // end is the separator after the first folder. For root "D:\Program Files (x86)\Example\Bin"
    // and programFiles "C:\Program Files", first is "Program Files (x86)" and rest is
    // "\Example\Bin", giving "C:\Program Files\Example\Bin". A root of just "C:\Program Files"
    // gives the system folder itself.
    size_t end = root.find(L'\\', 3);
    std::wstring first = root.substr(3, end == std::wstring::npos ? std::wstring::npos : end - 3);
    if (!SameIgnoringCase(first, L"Program Files") && !SameIgnoringCase(first, L"Program Files (x86)")) return root;
    std::wstring rest = end == std::wstring::npos ? std::wstring() : root.substr(end);
    return WithoutTrailingSlash(folders.programFiles) + rest;
}

std::wstring NormalisedFolder(const std::wstring& given) {
    std::wstring path = given;
    // Separators are unified first, so every later test only needs to look for '\\'.
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    // The part no ".." takes away: "C:" or "\\\\server\\share".
    std::wstring root;
    size_t at;
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') {
        // The drive root is kept without its separator, and parts are read from index 3. The
        // separator is added back when the parts are joined.
        root = path.substr(0, 2);
        at = 3;
    } else if (path.size() >= 3 && path.compare(0, 2, L"\\\\") == 0 && path[2] != L'\\') {
        size_t server = path.find(L'\\', 2);
        // With no separator after the server, nothing after it, or an empty share name
        // ("\\\\server\\\\x"), there is no share to stand on.
        if (server == std::wstring::npos || server + 1 >= path.size() || path[server + 1] == L'\\') return std::wstring();
        size_t share = path.find(L'\\', server + 1);
        root = path.substr(0, share);
        std::wstring first = path.substr(2, server - 2);
        if (first == L"?" || first == L"." || root.substr(server + 1) == L"..") return std::wstring();
        // Parts start at the separator after the share. The empty first part this yields is
        // skipped by the loop.
        at = share == std::wstring::npos ? path.size() : share;
    } else {
        return std::wstring();
    }
    std::vector<std::wstring> parts;
    while (at < path.size()) {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos) end = path.size();
        std::wstring part = path.substr(at, end - at);
        at = end + 1;
        // Empty parts come from doubled or trailing separators. Dropping them turns a run of
        // separators into one.
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            // A ".." with nothing left above it is dropped, so the path never climbs past the
            // drive or share.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::wstring result = root;
    for (const std::wstring& part : parts) result += L"\\" + part;
    // A drive alone is its root ("C:\\"), never "C:", the drive's current folder.
    if (parts.empty() && root.size() == 2) result += L"\\";
    return result;
}

bool NamesDevice(const std::string& path) {
    // Each part between separators is tested on its own: "logs\\COM1.log" is true through its
    // second part.
    size_t start = 0;
    for (;;) {
        size_t end = path.find_first_of("\\/", start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The name before its extension, blanks at its end dropped, as the
        // system reads it.
        std::string base = part.substr(0, part.find('.'));
        while (!base.empty() && base.back() == ' ') base.pop_back();
        std::string upper;
        for (char c : base) upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
        static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
        bool device = false;
        for (const char* name : kDevices) device = device || upper == name;
        // For "LPT10" the stem is "LPT" and digit is "10". That is two characters and none of the
        // listed sequences, so it is not numbered.
        std::string stem = upper.substr(0, 3);
        std::string digit = upper.size() > 3 ? upper.substr(3) : std::string();
        // The digit part must be one ASCII digit from 1 to 9 or exactly one of the three two-byte
        // sequences. "COM0" and "COM" alone do not count.
        bool numbered = (stem == "COM" || stem == "LPT") &&
                        ((digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
                         digit == "\xC2\xB2" || digit == "\xC2\xB3");
        if (device || numbered) return true;
        // The last part has been checked with no match, so no part names a device.
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// Safe relative paths for extraction: nothing a package holds may lead the
// tool to write outside the folder it extracts into.
#include "entry_path.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

bool IsDeviceName(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    for (char& c : base) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (base == device) return true;
    }
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '0' && base[3] <= '9';
}

}  // namespace

bool EntryRelativePath(const std::string& name, std::string* relative, std::string* reason) {
    std::string rest = name;
    if (rest.size() >= 2 && rest[1] == ':' && isalpha(static_cast<unsigned char>(rest[0]))) rest.erase(0, 2);
    if (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) {
        *reason = "the name ends in a separator: a folder, not a file";
        return false;
    }
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i <= rest.size(); i++) {
        char c = i < rest.size() ? rest[i] : '\\';
        if (c != '\\' && c != '/') {
            current += c;
            continue;
        }
        if (!current.empty() && current != ".") parts.push_back(current);
        current.clear();
    }
    if (parts.empty()) {
        *reason = "the name holds no file name";
        return false;
    }
    relative->clear();
    for (const std::string& part : parts) {
        if (part.find_first_not_of(". ") == std::string::npos) {
            *reason = part == ".." ? "the name climbs out of the folder with \"..\""
                                   : "the name holds a component of dots and blanks only";
            return false;
        }
        if (part.back() == '.' || part.back() == ' ') {
            *reason = "a name component ends in a dot or a blank";
            return false;
        }
        for (unsigned char c : part) {
            if (c == ':' || c < 0x20) {
                *reason = c == ':' ? "a name component holds ':'" : "the name holds a control character";
                return false;
            }
        }
        if (IsDeviceName(part)) {
            *reason = "the name holds the device name \"" + part + "\"";
            return false;
        }
        if (!relative->empty()) *relative += '/';
        *relative += part;
    }
    return true;
}

// Safe relative paths for extraction, and the clash rules for a package's
// names: nothing a package holds may lead the tool to write outside the
// folder it extracts into, or to write one file over another.
#include "entry_path.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_file.h"

namespace {

bool IsDeviceName(const std::string& component) {
    // Windows takes the part before the first dot, without the blanks and dots that end it.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    for (char& c : base) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (base == device) return true;
    }
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    // Digits, and the superscript digits 1, 2, 3 of the ANSI code pages.
    unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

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
            if (c < 0x20) {
                *reason = "the name holds a control character";
                return false;
            }
            if (strchr(":<>\"|?*", c) != nullptr) {
                *reason = std::string("a name component holds '") + static_cast<char>(c) +
                          "', which Windows file names cannot hold";
                return false;
            }
        }
        if (IsDeviceName(part)) {
            *reason = "the name holds the device name " + Quoted(part);
            return false;
        }
        if (!relative->empty()) *relative += '/';
        *relative += part;
    }
    return true;
}

bool CheckEntryNames(const std::vector<EntryNames>& names, const CodePage& codePage, std::string* reason) {
    std::map<std::u32string, size_t> paths;  // extraction paths
    std::map<std::u32string, size_t> full;   // every long and short name
    std::map<std::u32string, size_t> bare;   // names without a folder
    auto clash = [&](size_t i, size_t j, const std::string& what) {
        *reason = names[i].display + ": the entry name " + Quoted(names[i].longName) + " " + what + " " +
                  Quoted(names[j].longName) + (names[j].display.empty() ? "" : " (" + names[j].display + ")");
        return false;
    };
    for (size_t i = 0; i < names.size(); i++) {
        const EntryNames& entry = names[i];
        std::string relative;
        std::string why;
        if (!EntryRelativePath(entry.longName, &relative, &why)) {
            *reason = entry.display + ": the entry name " + Quoted(entry.longName) + " is refused: " + why;
            return false;
        }
        if (entry.longName.size() > kMaxRecordString || entry.shortName.size() > kMaxRecordString) {
            *reason = entry.display + ": the entry name is longer than " + std::to_string(kMaxRecordString) +
                      " characters";
            return false;
        }
        auto path = paths.emplace(codePage.Fold(relative), i);
        if (!path.second) return clash(i, path.first->second, "is extracted to the same file as");
        for (const std::string* form : {&entry.longName, &entry.shortName}) {
            if (form->empty()) continue;
            std::u32string key = codePage.Fold(*form);
            auto known = full.emplace(key, i);
            if (!known.second && known.first->second != i) return clash(i, known.first->second, "is also the name of");
            if (form->find('\\') == std::string::npos) {
                auto hidden = bare.emplace(key, i);
                if (!hidden.second && hidden.first->second != i) {
                    return clash(i, hidden.first->second, "is also the name of");
                }
            }
        }
    }
    // A name with a folder is found by its file name alone when a bare entry has that name.
    for (size_t i = 0; i < names.size(); i++) {
        for (const std::string* form : {&names[i].longName, &names[i].shortName}) {
            size_t slash = form->rfind('\\');
            if (slash == std::string::npos) continue;
            auto hiding = bare.find(codePage.Fold(form->substr(slash + 1)));
            if (hiding != bare.end() && hiding->second != i) {
                return clash(i, hiding->second, "is found under its file name as the bare entry");
            }
        }
    }
    return true;
}

// 8.3 short names: the form the format stores beside each long name.
#include "short_names.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// isalnum can accept bytes at or above 0x80 in some locales, so only ASCII letters and digits
// pass; the explicit zero test is needed because strchr would otherwise match the string's
// terminating NUL.
bool IsShortNameChar(unsigned char c) {
    if (isalnum(c)) return c < 0x80;
    return c != 0 && strchr("$%'-_@~`!(){}^#&", c) != nullptr;
}

std::string Upper(const std::string& text) {
    std::string result = text;
    for (char& c : result) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return result;
}

// Characters kept in a generated name: allowed ones in upper case, the ones a
// long name may hold but a short one may not as '_', spaces and dots dropped.
std::string Filter(const std::string& text) {
    std::string result;
    for (unsigned char c : text) {
        if (c == ' ' || c == '.') continue;
        result += IsShortNameChar(c) ? static_cast<char>(toupper(c)) : '_';
    }
    return result;
}

// Builds candidate number `number` for one component, for example "Program Files" with 1 gives
// "PROGRA~1", "readme.markdown" with 2 gives "README~2.MAR", and "a.b.c" with 1 gives "AB~1.C",
// since only the last dot starts the extension.
std::string Generate(const std::string& component, unsigned number) {
    std::string trimmed = component;
    while (!trimmed.empty() && trimmed[0] == '.') trimmed.erase(0, 1);
    size_t dot = trimmed.rfind('.');
    std::string base = Filter(dot == std::string::npos ? trimmed : trimmed.substr(0, dot));
    std::string extension = dot == std::string::npos ? "" : Filter(trimmed.substr(dot + 1)).substr(0, 3);
    // A base left empty by filtering, as with "  .txt", becomes "_", so the result never starts
    // with '~'.
    if (base.empty()) base = "_";
    std::string suffix = "~" + std::to_string(number);
    // The base shrinks as the number grows: "~10" leaves 5 base characters, and a suffix of 8 or
    // more characters leaves none.
    size_t keep = suffix.size() < 8 ? 8 - suffix.size() : 0;
    std::string result = base.substr(0, keep) + suffix;
    if (!extension.empty()) result += "." + extension;
    return result;
}

// Empty components are kept: a leading backslash or a doubled one yields "", and an empty name
// yields one empty component.
std::vector<std::string> Split(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('\\', start);
        parts.push_back(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

bool IsDrive(const std::string& component) {
    return component.size() == 2 && component[1] == ':' && isalpha(static_cast<unsigned char>(component[0]));
}

}  // namespace

// Only the first dot splits base from extension, so "A.B.C" fails because '.' is not an allowed
// character, and "README." and ".TXT" fail on an empty extension or base.
bool IsShortNameComponent(const std::string& component) {
    size_t dot = component.find('.');
    std::string base = component.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : component.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string::npos && extension.empty()) return false;
    for (unsigned char c : base + extension) {
        if (!IsShortNameChar(c)) return false;
    }
    return true;
}

std::vector<std::string> MakeShortNames(const std::vector<std::string>& longNames) {
    // Keyed by the upper-case long path prefix, so one folder written in any case maps to the same
    // short form in every later name.
    std::map<std::string, std::string> shortOf;       // upper long path -> short path
    // Keyed by the parent's short path; the set holds the short components already taken there.
    std::map<std::string, std::set<std::string>> used;  // short folder -> short names in it
    std::vector<std::string> result;
    result.reserve(longNames.size());
    for (const std::string& longName : longNames) {
        std::string longPath;
        std::string shortPath;
        bool first = true;
        for (const std::string& component : Split(longName)) {
            std::string longKey = longPath + (first ? "" : "\\") + Upper(component);
            std::string shortComponent;
            auto known = shortOf.find(longKey);
            if (known != shortOf.end()) {
                shortComponent = known->second;
            } else if (component.empty() || (first && IsDrive(component))) {
                shortComponent = component;
            } else {
                std::set<std::string>& siblings = used[shortPath];
                shortComponent = Upper(component);
                // A name that is already 8.3 keeps its upper-case form unless a sibling took it.
                // Otherwise numbering starts at 1, so "Program Files" then "Program Foo" in one
                // folder get PROGRA~1 and PROGRA~2, in input order.
                if (!IsShortNameComponent(component) || siblings.count(shortComponent) != 0) {
                    for (unsigned number = 1;; number++) {
                        shortComponent = Generate(component, number);
                        if (siblings.count(shortComponent) == 0) break;
                    }
                }
                siblings.insert(shortComponent);
                shortOf[longKey] = shortComponent;
            }
            longPath = longKey;
            shortPath += (first ? "" : "\\") + shortComponent;
            first = false;
        }
        result.push_back(shortPath);
    }
    return result;
}

// SETUP.LNG's sections "Setup" and "Language" from the file's bytes.
#include "language_file.h"

#include <cctype>
#include <cstdlib>
#include <set>

namespace {

// Drops leading blanks and tabs, and trailing blanks, tabs and CR, so a CR LF line loses its CR. A
// line of only "\r" yields "": the end search gives npos, and npos - 0 + 1 wraps to 0.
std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// Compares ASCII letters without regard to case and is true only when both strings end together,
// so "setup" matches "Setup" but "Setups" does not. The unsigned char casts keep bytes above 127
// from reaching tolower as negative values.
bool SameName(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return i == a.size() && b[i] == '\0';
}

}  // namespace

SetupLanguageFile ParseLanguageFile(const std::string& bytes) {
    SetupLanguageFile file;
    // haveName and haveCodePage make the first occurrence of each key count; later lines with the
    // same name are ignored.
    bool inSetup = false, inLanguage = false, haveName = false, haveCodePage = false;
    // The language names are lowered into a set, so "EN=" and "en=" count as one language.
    std::set<std::string> languages;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = Trimmed(bytes.substr(start, end - start));
        // When the last line has no LF, end is bytes.size(), start moves past the end and the loop
        // stops.
        start = end + 1;
        // Each header resets both flags, so keys below an unknown section, or below "[Setup" with
        // no ']', are skipped.
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            std::string section = close == std::string::npos ? std::string() : Trimmed(line.substr(1, close - 1));
            inSetup = close != std::string::npos && SameName(section, "Setup");
            inLanguage = close != std::string::npos && SameName(section, "Language");
            continue;
        }
        size_t equals = line.find('=');
        if ((!inSetup && !inLanguage) || equals == std::string::npos) continue;
        std::string key = Trimmed(line.substr(0, equals));
        std::string value = Trimmed(line.substr(equals + 1));
        std::string lower = key;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // In [Language] only the key matters; its value is ignored and an empty key is not
        // counted.
        if (inLanguage) {
            if (!lower.empty()) languages.insert(lower);
            continue;
        }
        // emplace leaves an existing key alone, so the map keeps the first value under the lowered
        // name.
        file.setup.emplace(lower, value);
        if (!haveName && SameName(key, "ProductName")) {
            file.productName = value;
            haveName = true;
        } else if (!haveCodePage && SameName(key, "CodePage")) {
            char* rest = nullptr;
            // Base 10 only, for example "1252" gives 1252. "12a" leaves rest at 'a' and is
            // rejected, as is anything above 65535.
            unsigned long number = strtoul(value.c_str(), &rest, 10);
            // An empty value would pass the *rest check, because strtoul leaves rest at the
            // terminator, hence the empty test.
            if (!value.empty() && *rest == '\0' && number <= 65535) file.codePage = static_cast<unsigned>(number);
            // Set even when the value is rejected, so a later valid CodePage line cannot replace a
            // bad first one.
            haveCodePage = true;
        }
    }
    file.languages = languages.size();
    return file;
}

bool LanguageDialogShown(const SetupLanguageFile& file, bool languageGiven, bool silent) {
    // The lookup uses the lowered name because ParseLanguageFile stores [Setup] keys in lower
    // case.
    auto wizard = file.setup.find("wizard97");
    // A number as the profile functions read one: its leading digits.
    bool wizardLook = wizard != file.setup.end() && strtol(wizard->second.c_str(), nullptr, 10) != 0;
    return wizardLook && file.languages >= 2 && !languageGiven && !silent;
}

// The clash rules for a package's names, over the extraction engine's name
// rules: nothing a package holds may lead the tool to write outside the
// folder it extracts into, or to write one file over another.
#include "entry_path.h"

#include <map>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "extract/extract.h"
#include "tool_platform.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool EntryRelativePath(const std::string& name, std::string* relative, std::string* reason) {
    std::vector<std::string> components;
    if (!extract::SplitRelativeName(extract::WithoutAnchor(name), &components, reason)) return false;
    relative->clear();
    for (const std::string& component : components) {
        if (!relative->empty()) *relative += '/';
        *relative += component;
    }
    return true;
}

bool CheckEntryNames(const std::vector<EntryNames>& names, const CodePage& codePage, std::string* reason) {
    std::map<std::u32string, size_t> paths;  // extraction paths
    std::map<std::u32string, size_t> full;   // every long and short name
    std::map<std::u32string, size_t> bare;   // names without a folder
    // Stored names are bytes of the code page; messages speak the terminal's text.
    auto shown = [&](const std::string& stored) { return UnicodeToHostText(codePage.Decode(stored)); };
    auto clash = [&](size_t i, size_t j, const std::string& what) {
        *reason = names[i].display + ": the entry name " + Quoted(shown(names[i].longName)) + " " + what + " " +
                  Quoted(shown(names[j].longName)) + (names[j].display.empty() ? "" : " (" + names[j].display + ")");
        return false;
    };
    for (size_t i = 0; i < names.size(); i++) {
        const EntryNames& entry = names[i];
        std::string relative;
        std::string why;
        if (!EntryRelativePath(entry.longName, &relative, &why)) {
            *reason = entry.display + ": the entry name " + Quoted(shown(entry.longName)) + " is refused: " + shown(why);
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

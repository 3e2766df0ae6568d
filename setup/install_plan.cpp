// The install's portable decisions (install_plan.h).
#include "install_plan.h"

#include <set>

#include "exit_codes.h"
#include "install_transaction.h"
#include "qstpkg.h"

std::vector<std::string> FilesToCheck(const std::vector<std::string>& productFiles,
                                      const std::vector<RecordFile>& dropped, bool sameFolder,
                                      const std::vector<std::string>& rewritten) {
    // The lists are joined as given, with no duplicates removed. A file that is both a product
    // file and rewritten appears twice.
    std::vector<std::string> touched = productFiles;
    if (sameFolder) {
        // Dropped files of the earlier version only count when it shares this folder. In another
        // folder, the new install does not touch them.
        for (const RecordFile& file : dropped) touched.push_back(file.path);
    }
    touched.insert(touched.end(), rewritten.begin(), rewritten.end());
    return touched;
}

std::vector<std::string> FoldersToCreate(const std::vector<std::string>& files, bool folderThere,
                                         const std::function<bool(const std::string& folder)>& exists,
                                         const std::function<std::string(const std::string& name)>& key) {
    std::vector<std::string> created;
    // "" stands for the install folder itself and always comes first, because every other folder
    // is made inside it.
    if (!folderThere) created.push_back("");
    std::set<std::string> seen;
    for (const std::string& file : files) {
        // Each prefix up to a backslash is a folder on the file's way. For "a\\b\\c.txt" that is
        // "a", then "a\\b", so outer folders come before inner ones.
        for (size_t slash = file.find('\\'); slash != std::string::npos; slash = file.find('\\', slash + 1)) {
            std::string folder = file.substr(0, slash);
            // seen holds key(folder), so "Data" and "DATA" are asked about once. The spelling met
            // first is the one created.
            if (!seen.insert(key(folder)).second) continue;
            if (!exists(folder)) created.push_back(folder);
        }
    }
    return created;
}

RemovalOutcome OutcomeOfRemoval(int result) {
    // Any result not listed, including an unknown code, counts as Failed.
    switch (result) {
    case QST_OK: return RemovalOutcome::Removed;
    case QST_NO_ENTRY: return RemovalOutcome::NotThere;
    case QST_CANCELLED: return RemovalOutcome::KeptChanged;
    default: return RemovalOutcome::Failed;
    }
}

int ExitCodeOf(int result) {
    switch (result) {
    case QST_OK: return EXIT_INSTALLED;
    case QST_CANCELLED: return EXIT_CANCELLED;
    case QST_WRITE_FAILED:
    case QST_ACCESS_DENIED:
    case QST_DISK_FULL:
    case QST_LINK_IN_TARGET:
    // Write, access, space, link and path failures all map to the one code for a target folder
    // problem.
    case QST_BAD_PATH: return EXIT_TARGET;
    case QST_NO_MEMORY: return EXIT_MEMORY;
    case TRANSACTION_FOREIGN_JOURNAL: return EXIT_FOREIGN_JOURNAL;
    // Any result not listed, including an unknown one, is reported as a damaged package.
    default: return EXIT_DAMAGED;
    }
}

namespace {

// Folds only ASCII a-z. Other bytes, including UTF-8 ones, compare as unsigned values.
int Folded(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c); }

// Walks pattern and text together. '?' consumes any one character but not the end, and '*' also
// runs across '\\'.
bool Matches(const char* text, const char* pattern) {
    for (; *pattern != '\0'; pattern++, text++) {
        if (*pattern == '*') {
            // Every place where the rest could start, the end included.
            for (const char* rest = text;; rest++) {
                // For "*.ini" against "app.ini", the rest is tried at "app.ini", "pp.ini" and so
                // on until ".ini" matches.
                if (Matches(rest, pattern + 1)) return true;
                if (*rest == '\0') return false;
            }
        }
        if (*text == '\0' || (*pattern != '?' && Folded(*pattern) != Folded(*text))) return false;
    }
    return *text == '\0';
}

}  // namespace

bool IsSettingsFile(const std::string& path, const std::vector<std::string>& patterns) {
    size_t slash = path.find_last_of('\\');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const std::string& pattern : patterns) {
        bool bare = pattern.find('\\') == std::string::npos;
        // An empty pattern is skipped. A pattern with a backslash is matched against the whole
        // relative path, a bare one against the name after the last backslash.
        if (!pattern.empty() && Matches((bare ? name : path).c_str(), pattern.c_str())) return true;
    }
    return false;
}

std::vector<std::string> SettingsFiles(const std::vector<std::string>& files, const std::vector<std::string>& patterns,
                                       const InstallRecord& earlier) {
    std::vector<std::string> settings;
    for (const std::string& file : files) {
        // A file the earlier record lists as a setting stays one, even when no pattern names it
        // any more. The names compare without regard to case.
        if (IsSettingsFile(file, patterns) || ListsName(earlier.settings, file)) settings.push_back(file);
    }
    return settings;
}

std::vector<RecordFile> ChangedSettings(const std::vector<std::string>& settings, const InstallRecord& earlier,
                                        const std::function<bool(const std::string& file, uint64_t* hash)>& hashOf) {
    std::vector<RecordFile> changed;
    for (const std::string& file : settings) {
        for (const RecordFile& installed : earlier.files) {
            // Only the first record entry with the same name, ignoring case, decides. The break
            // ends the search whether the file hashed or not.
            if (!ListsName({installed.path}, file)) continue;
            uint64_t now = 0;
            // A file that cannot be hashed, or hashes to the recorded value, is left out and so is
            // replaced. A file absent from the earlier record is never in the result.
            if (hashOf(installed.path, &now) && now != installed.hash) changed.push_back(installed);
            break;
        }
    }
    return changed;
}

EarlierCopy WhatBecomesOfEarlier(bool found, bool sameFolder) {
    return !found ? EarlierCopy::None : sameFolder ? EarlierCopy::Upgrade : EarlierCopy::Move;
}

OtherScope DecideOtherScope(bool found, bool silent, bool replaceSwitch) {
    if (!found) return OtherScope::None;
    if (!silent) return OtherScope::Ask;  // as /allowdowngrade: the wizard still asks
    return replaceSwitch ? OtherScope::Replace : OtherScope::Refuse;
}

// The user's own install in the other scope can always be removed. A machine-wide one needs an
// elevated run.
bool MayRemoveOtherScope(bool otherMachine, bool elevated) { return !otherMachine || elevated; }

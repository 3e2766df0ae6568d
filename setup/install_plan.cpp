// The install's portable decisions (install_plan.h).
#include "install_plan.h"

#include <set>

#include "exit_codes.h"
#include "install_transaction.h"
#include "qstpkg.h"

std::vector<std::string> FilesToCheck(const std::vector<std::string>& productFiles,
                                      const std::vector<RecordFile>& dropped, bool sameFolder,
                                      const std::vector<std::string>& rewritten) {
    std::vector<std::string> touched = productFiles;
    if (sameFolder) {
        for (const RecordFile& file : dropped) touched.push_back(file.path);
    }
    touched.insert(touched.end(), rewritten.begin(), rewritten.end());
    return touched;
}

std::vector<std::string> FoldersToCreate(const std::vector<std::string>& files, bool folderThere,
                                         const std::function<bool(const std::string& folder)>& exists,
                                         const std::function<std::string(const std::string& name)>& key) {
    std::vector<std::string> created;
    if (!folderThere) created.push_back("");
    std::set<std::string> seen;
    for (const std::string& file : files) {
        for (size_t slash = file.find('\\'); slash != std::string::npos; slash = file.find('\\', slash + 1)) {
            std::string folder = file.substr(0, slash);
            if (!seen.insert(key(folder)).second) continue;
            if (!exists(folder)) created.push_back(folder);
        }
    }
    return created;
}

RemovalOutcome OutcomeOfRemoval(int result) {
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
    case QST_BAD_PATH: return EXIT_TARGET;
    case QST_NO_MEMORY: return EXIT_MEMORY;
    case TRANSACTION_FOREIGN_JOURNAL: return EXIT_FOREIGN_JOURNAL;
    default: return EXIT_DAMAGED;
    }
}

// The install's decisions that need no system: which files the install
// touches (and so must find free of other programs before it writes), which
// folders it creates, and what a removal's result means for a file of the
// record (the keep-if-changed rule). Portable; the Windows side asks the
// disk and acts (install_run.cpp, uninstaller.cpp).
#ifndef SETUP_INSTALL_PLAN_H
#define SETUP_INSTALL_PLAN_H

#include <functional>
#include <string>
#include <vector>

#include "install_record.h"

// Every file the install replaces or removes, relative, UTF-8: the
// product's files, the earlier version's files this one drops when it goes
// into the same folder (changed or not: a held one cannot even be read to
// tell), and the files the registration rewrites.
std::vector<std::string> FilesToCheck(const std::vector<std::string>& productFiles,
                                      const std::vector<RecordFile>& dropped, bool sameFolder,
                                      const std::vector<std::string>& rewritten);

// The folders the install makes for `files` (relative, '\\' between
// components), outermost first in the order met: "" for the install folder
// itself when `folderThere` is false, then each folder on a file's way that
// `exists` denies. Each folder is asked once, as the system compares names:
// `key` gives the form two names that are one folder share (upper case).
std::vector<std::string> FoldersToCreate(const std::vector<std::string>& files, bool folderThere,
                                         const std::function<bool(const std::string& folder)>& exists,
                                         const std::function<std::string(const std::string& name)>& key);

// What the removal of one file of the record came to, from the C
// interface's result (RemoveOurFile): a file whose content changed since
// the install is kept, never removed.
enum class RemovalOutcome { Removed, NotThere, KeptChanged, Failed };
RemovalOutcome OutcomeOfRemoval(int result);

#endif

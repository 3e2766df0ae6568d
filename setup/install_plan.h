// The install's decisions that need no system: which files the install
// touches (and so must find free of other programs before it writes), which
// folders it creates, and what a removal's result means for a file of the
// record (the keep-if-changed rule). Portable; the Windows side asks the
// disk and acts (install_run.cpp, uninstaller.cpp).
#ifndef SETUP_INSTALL_PLAN_H
#define SETUP_INSTALL_PLAN_H

#include <cstdint>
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

// True when the product's file `path` (relative, '\\') is one of the
// settings files `patterns` name (qstpack installer --keep): relative to
// the install folder, '?' one character, '*' any run of them, a bare
// pattern (no '\\') by the file's name alone, without regard to ASCII case.
bool IsSettingsFile(const std::string& path, const std::vector<std::string>& patterns);

// The settings files among the product's `files`: those `patterns` name,
// and those the earlier install's record (`earlier`) marks as settings.
std::vector<std::string> SettingsFiles(const std::vector<std::string>& files, const std::vector<std::string>& patterns,
                                       const InstallRecord& earlier);

// Of `settings` (SettingsFiles), those an upgrade into the same folder
// leaves as they are because the user changed them: listed in the earlier
// record with the hash it wrote, and hashed now (`hashOf`: false when the
// file is gone, not plain or unreadable, and then it is replaced) to
// another value. Each with the earlier record's hash, which the new record
// keeps, so that removal keeps the file too. An unchanged one is upgraded.
std::vector<RecordFile> ChangedSettings(const std::vector<std::string>& settings, const InstallRecord& earlier,
                                        const std::function<bool(const std::string& file, uint64_t* hash)>& hashOf);

// What becomes of the product's install found in this scope: none, an
// upgrade in its folder, or a move (another folder: the new install
// completes, then the earlier copy is removed as its uninstaller would).
enum class EarlierCopy { None, Upgrade, Move };
EarlierCopy WhatBecomesOfEarlier(bool found, bool sameFolder);

// The product's install in the other scope (per-user against machine-wide):
// none; the wizard asks (replace it or cancel), switch or not; a silent
// run replaces it with /replaceotherscope, else refuses (EXIT_OTHER_SCOPE). Replace removes it
// after this install completes, when `elevated` or it is the user's own
// (MayRemoveOtherScope); else it stays, and the log and the wizard say so.
enum class OtherScope { None, Ask, Replace, Refuse };
OtherScope DecideOtherScope(bool found, bool silent, bool replaceSwitch);
bool MayRemoveOtherScope(bool otherMachine, bool elevated);

#endif

// The install's portable decisions: the files checked for another program's
// hold, the folders the install makes, the keep-if-changed rule of a
// removal, the exit code of a result, the settings files an upgrade
// keeps, and what becomes of the product's other installs.
#include "install_plan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "exit_codes.h"
#include "install_transaction.h"
#include "qstpkg.h"

namespace {

std::vector<RecordFile> Dropped() {
    RecordFile old;
    old.path = "old.dll";
    old.hash = 7;
    return {old};
}

// The earlier version's files count only when they are in the same folder;
// the registration's files always do.
TEST(InstallPlan, FilesToCheckTakeTheDroppedOnesOnlyInTheSameFolder) {
    std::vector<std::string> product = {"app.exe", "bin\\a.dll"}, rewritten = {"uninstall.exe", "uninstall.dat"};
    EXPECT_EQ(FilesToCheck(product, Dropped(), true, rewritten),
              (std::vector<std::string>{"app.exe", "bin\\a.dll", "old.dll", "uninstall.exe", "uninstall.dat"}));
    EXPECT_EQ(FilesToCheck(product, Dropped(), false, rewritten),
              (std::vector<std::string>{"app.exe", "bin\\a.dll", "uninstall.exe", "uninstall.dat"}));
}

std::string Upper(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return key;
}

// Folders in the order met, each asked once whatever its case, the install
// folder itself first when it is missing.
TEST(InstallPlan, FoldersToCreateAskEachFolderOnce) {
    std::vector<std::string> files = {"app.exe", "bin\\a.dll", "BIN\\b.dll", "bin\\sub\\c.dll", "doc\\x.txt"};
    std::multiset<std::string> asked;
    auto exists = [&](const std::string& folder) {
        asked.insert(folder);
        return folder == "doc";
    };
    EXPECT_EQ(FoldersToCreate(files, false, exists, Upper), (std::vector<std::string>{"", "bin", "bin\\sub"}));
    EXPECT_EQ(asked, (std::multiset<std::string>{"bin", "bin\\sub", "doc"}));
    EXPECT_EQ(FoldersToCreate({"app.exe"}, true, exists, Upper), std::vector<std::string>());
}

TEST(InstallPlan, AChangedFileIsKeptAndAFailureIsNoRemoval) {
    struct Case {
        int result;
        RemovalOutcome outcome;
    } cases[] = {
        {QST_OK, RemovalOutcome::Removed},
        {QST_NO_ENTRY, RemovalOutcome::NotThere},
        {QST_CANCELLED, RemovalOutcome::KeptChanged},
        {QST_LINK_IN_TARGET, RemovalOutcome::Failed},
        {QST_ACCESS_DENIED, RemovalOutcome::Failed},
        {QST_INVALID_HANDLE, RemovalOutcome::Failed},
    };
    for (const Case& c : cases) EXPECT_EQ(OutcomeOfRemoval(c.result), c.outcome) << c.result;
}

TEST(InstallPlan, ResultsGiveTheDocumentedExitCodes) {
    struct Case {
        int result;
        int exitCode;
    } cases[] = {
        {QST_OK, 0},           {QST_CANCELLED, 1},      {QST_WRITE_FAILED, 3},   {QST_ACCESS_DENIED, 3},
        {QST_DISK_FULL, 3},    {QST_LINK_IN_TARGET, 3}, {QST_BAD_PATH, 3},       {QST_DAMAGED_DATA, 4},
        {QST_UNSAFE_NAME, 4},  {QST_NAME_CLASH, 4},     {QST_NO_MEMORY, 5},      {TRANSACTION_FOREIGN_JOURNAL, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(ExitCodeOf(c.result), c.exitCode) << c.result;
}


// Settings patterns: relative to the install folder, a bare one by the
// file's name at any depth, '?' and '*' (across '\\' too), case-blind.
TEST(InstallPlan, SettingsPatternsMatchAsTheToolsPatterns) {
    struct Case {
        const char* path;
        const char* pattern;
        bool matches;
    };
    const Case kCases[] = {
        {"app.ini", "*.ini", true},
        {"conf\\deep\\APP.INI", "*.ini", true},       // bare: by name, at any depth
        {"conf\\app.ini", "conf\\*.ini", true},
        {"other\\app.ini", "conf\\*.ini", false},
        {"conf\\deep\\app.ini", "conf\\*.ini", true},  // '*' runs across folders
        {"conf\\user1.cfg", "conf\\user?.cfg", true},
        {"conf\\user12.cfg", "conf\\user?.cfg", false},
        {"conf\\user.cfg", "conf\\user?.cfg", false},
        {"app.ini.bak", "*.ini", false},
        {"app.ini", "app.ini", true},
        {"bin\\app.ini", "\\app.ini", false},
        {"app.ini", "", false},
        {"a", "*", true},
        {"abc", "a*c*", true},
        {"abd", "a*c", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " ~ " + c.pattern);
        EXPECT_EQ(IsSettingsFile(c.path, {c.pattern}), c.matches);
    }
}

// An upgrade leaves a settings file only when the user changed it: one
// unchanged, gone, unreadable, new in this version or no settings file at
// all is written as any other. A file the earlier record marks stays one.
TEST(InstallPlan, AnUpgradeKeepsOnlyTheSettingsTheUserChanged) {
    InstallRecord earlier;
    earlier.files = {{"app.ini", 1}, {"conf\\user.cfg", 2}, {"conf\\gone.ini", 3}, {"conf\\locked.ini", 4},
                     {"bin\\app.exe", 5}, {"marked.dat", 6}};
    earlier.settings = {"MARKED.DAT"};
    std::map<std::string, uint64_t> now = {{"app.ini", 10}, {"conf\\user.cfg", 2}, {"bin\\app.exe", 50},
                                           {"marked.dat", 60}, {"conf\\new.ini", 70}};
    auto hashOf = [&](const std::string& file, uint64_t* hash) {
        auto found = now.find(file);
        if (found == now.end()) return false;
        *hash = found->second;
        return true;
    };
    std::vector<std::string> files = {"app.ini", "conf\\user.cfg", "conf\\gone.ini", "conf\\locked.ini",
                                      "bin\\app.exe", "marked.dat", "conf\\new.ini"};
    std::vector<std::string> settings = SettingsFiles(files, {"*.ini", "conf\\*.cfg"}, earlier);
    EXPECT_EQ(settings, (std::vector<std::string>{"app.ini", "conf\\user.cfg", "conf\\gone.ini", "conf\\locked.ini",
                                                  "marked.dat", "conf\\new.ini"}));
    std::vector<RecordFile> kept = ChangedSettings(settings, earlier, hashOf);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].path, "app.ini");
    EXPECT_EQ(kept[0].hash, 1u);  // the install's hash: removal keeps it too
    EXPECT_EQ(kept[1].path, "marked.dat");
    EXPECT_EQ(kept[1].hash, 6u);
    // Without patterns or marks, nothing is a settings file.
    EXPECT_TRUE(SettingsFiles(files, {}, InstallRecord()).empty());
}

// The earlier copy in this scope, and the other scope's install.
TEST(InstallPlan, MoveAndOtherScopeDecisions) {
    EXPECT_EQ(WhatBecomesOfEarlier(false, false), EarlierCopy::None);
    EXPECT_EQ(WhatBecomesOfEarlier(true, true), EarlierCopy::Upgrade);
    EXPECT_EQ(WhatBecomesOfEarlier(true, false), EarlierCopy::Move);
    struct Case {
        bool found, silent, replaceSwitch;
        OtherScope decision;
    };
    const Case kCases[] = {
        {false, true, false, OtherScope::None},   {false, false, true, OtherScope::None},
        {true, false, false, OtherScope::Ask},    {true, false, true, OtherScope::Ask},
        {true, true, false, OtherScope::Refuse},  {true, true, true, OtherScope::Replace},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.found << c.silent << c.replaceSwitch);
        EXPECT_EQ(DecideOtherScope(c.found, c.silent, c.replaceSwitch), c.decision);
    }
    // A machine-wide install goes only with administrator rights.
    EXPECT_TRUE(MayRemoveOtherScope(false, false));
    EXPECT_FALSE(MayRemoveOtherScope(true, false));
    EXPECT_TRUE(MayRemoveOtherScope(true, true));
}

}  // namespace

// The install's portable decisions: the files checked for another program's
// hold, the folders the install makes, the keep-if-changed rule of a
// removal, and the exit code of a result.
#include "install_plan.h"

#include <gtest/gtest.h>

#include <cctype>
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

}  // namespace

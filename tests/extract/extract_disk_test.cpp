// The disk below one root (qstpkg.h's QstDisk*, extract_disk.h): links put
// where folders and files of ours were are never followed, a file is
// removed only when it is still the one its check read, a tree's removal
// never enters a link, and the one retry policy asks again only for a
// refusal that may pass.
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extract/extract_disk.h"
#include "qstpkg.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A root holding the folder "bin" and the file "app.txt" of ours, and an
// outside folder with files of the same names.
class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("qst-disk-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        root_ = base_ / "root";
        outside_ = base_ / "outside";
        Write(root_ / "bin" / "a.dll", "ours");
        Write(root_ / "app.txt", "ours");
        Write(outside_ / "a.dll", "theirs");
        Write(outside_ / "app.txt", "theirs");
        Write(outside_ / "sub" / "b.dll", "theirs");
        ASSERT_EQ(QstDiskOpenW(root_.wstring().c_str(), &disk_), QST_OK);
    }
    void TearDown() override {
        if (disk_ != nullptr) QstDiskClose(disk_);
        std::error_code ignored;
        fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(base_, ignored);
    }
    // The outside folder as SetUp made it.
    void ExpectOutsideUntouched() {
        EXPECT_EQ(Read(outside_ / "a.dll"), "theirs");
        EXPECT_EQ(Read(outside_ / "app.txt"), "theirs");
        EXPECT_EQ(Read(outside_ / "sub" / "b.dll"), "theirs");
    }

    fs::path base_, root_, outside_;
    QstDisk* disk_ = nullptr;
};

int Collect(void* context, const void* bytes, size_t size) {
    if (bytes != nullptr) static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), size);
    return 1;
}

// The check of the uninstaller: the content read must be "ours".
struct ContentCheck {
    std::string seen;
    std::string wanted = "ours";
    std::function<void()> during;  // what happens while the file is read
};

int CheckContent(void* context, const void* bytes, size_t size) {
    ContentCheck* check = static_cast<ContentCheck*>(context);
    if (bytes != nullptr) {
        check->seen.append(static_cast<const char*>(bytes), size);
        return 1;
    }
    if (check->during) check->during();
    return check->seen == check->wanted;
}

// Every call meets a link where the folder "bin" or the file "app.txt" of
// ours was, put there after the disk was opened: none reaches the outside
// folder, and each says so.
TEST_F(DiskTest, LinksInPlaceOfFoldersAndFilesAreNeverFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "links are the host's here: attack_links_e2e.sh puts them in a Wine drive";
#endif
    fs::remove_all(root_ / "bin");
    fs::remove(root_ / "app.txt");
    fs::create_directory_symlink(outside_, root_ / "bin");
    fs::create_symlink(outside_ / "app.txt", root_ / "app.txt");
    std::string bytes;
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const Case kCases[] = {
        {"remove a file through the link", [&] { return QstDiskRemoveFile(disk_, "bin\\a.dll", nullptr, nullptr); }},
        {"remove the file link", [&] { return QstDiskRemoveFile(disk_, "app.txt", nullptr, nullptr); }},
        {"remove a file below the link, checked",
         [&] {
             ContentCheck check;
             check.wanted = "theirs";
             return QstDiskRemoveFile(disk_, "bin\\a.dll", CheckContent, &check);
         }},
        {"remove the folder link as a folder", [&] { return QstDiskRemoveFolder(disk_, "bin"); }},
        {"remove an empty folder through it", [&] { return QstDiskRemoveFolder(disk_, "bin\\sub"); }},
        {"remove the tree at the link", [&] { return QstDiskRemoveTree(disk_, "bin"); }},
        {"remove a tree through it", [&] { return QstDiskRemoveTree(disk_, "bin\\sub"); }},
        {"make a folder through it", [&] { return QstDiskMakeFolder(disk_, "bin\\new"); }},
        {"move a file out through it", [&] { return QstDiskMove(disk_, "bin\\a.dll", "moved.dll"); }},
        {"move a file in through it", [&] { return QstDiskMove(disk_, "bin2", "bin\\bin2"); }},
        {"copy the file link", [&] { return QstDiskCopy(disk_, "app.txt", "copy.txt"); }},
        {"copy into it", [&] { return QstDiskCopy(disk_, "bin2", "bin\\copy"); }},
        {"write through the file link", [&] { return QstDiskWriteFile(disk_, "app.txt", "x", 1, 0); }},
        {"append through the folder link", [&] { return QstDiskWriteFile(disk_, "bin\\a.dll", "x", 1, QST_DISK_APPEND); }},
        {"read through the file link", [&] { return QstDiskReadFile(disk_, "app.txt", 100, Collect, &bytes); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), QST_LINK_IN_TARGET);
        ExpectOutsideUntouched();
        EXPECT_TRUE(fs::is_symlink(root_ / "bin"));
        EXPECT_TRUE(fs::is_symlink(root_ / "app.txt"));
    }
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(fs::exists(outside_ / "new"), false);
    for (const char* path : {"bin", "app.txt", "bin\\a.dll", "bin\\sub\\b.dll"}) {
        int kind = -1;
        EXPECT_EQ(QstDiskKind(disk_, path, &kind), QST_OK);
        EXPECT_EQ(kind, QST_DISK_LINK) << path;
    }
}

// Names that would lead outside the root are refused before anything is
// opened.
TEST_F(DiskTest, UnsafePathsAreRefused) {
    for (const char* path : {"..\\outside\\a.dll", "bin\\..\\..\\outside\\a.dll", "/tmp/x", "\\x", "C:x", "bin\\",
                             "bin\\\\a.dll", "CON", "bin\\a.dll:stream", "bin\\a.dll."}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(QstDiskRemoveFile(disk_, path, nullptr, nullptr), QST_UNSAFE_NAME);
        EXPECT_EQ(QstDiskRemoveTree(disk_, path), QST_UNSAFE_NAME);
        EXPECT_EQ(QstDiskMakeFolder(disk_, path), QST_UNSAFE_NAME);
    }
    ExpectOutsideUntouched();
    EXPECT_EQ(Read(root_ / "bin" / "a.dll"), "ours");
}

// The check reads the whole content from the file that is then removed; a
// file whose content differs stays, and so does one that another took the
// place of while it was checked.
TEST_F(DiskTest, RemovesOnlyTheFileItsCheckRead) {
    Write(root_ / "bin" / "big.dll", std::string(200000, 'x'));
    Write(root_ / "bin" / "changed.dll", "changed by the user");
    Write(root_ / "bin" / "swapped.dll", "ours");
    Write(root_ / "other.dll", "not checked");
    fs::permissions(root_ / "bin" / "a.dll", fs::perms::owner_read);  // read-only goes too
    struct Case {
        const char* path;
        std::string wanted;
        bool swap;
        int result;
        bool remains;
    };
    const Case kCases[] = {
        {"bin\\a.dll", "ours", false, QST_OK, false},
        {"bin\\big.dll", std::string(200000, 'x'), false, QST_OK, false},
        {"bin\\changed.dll", "ours", false, QST_CANCELLED, true},
        {"bin\\swapped.dll", "ours", true, QST_CANCELLED, true},
        {"bin\\missing.dll", "ours", false, QST_NO_ENTRY, false},
        {"bin", "ours", false, QST_WRITE_FAILED, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        ContentCheck check;
        check.wanted = c.wanted;
        std::string leaf = c.path;
        for (char& ch : leaf) ch = ch == '\\' ? '/' : ch;
        fs::path native = root_ / leaf;
        // The attacker renames another file over the name once the content
        // has been read: the removal must see that it is not the file read.
        std::error_code refused;
        if (c.swap) check.during = [&] { fs::rename(root_ / "other.dll", native, refused); };
        int result = QstDiskRemoveFile(disk_, c.path, CheckContent, &check);
#ifdef _WIN32
        // The open file shares reading only: the rename is refused, and the
        // file checked is the file removed.
        if (c.swap) {
            EXPECT_TRUE(refused);
            EXPECT_EQ(result, QST_OK);
            EXPECT_FALSE(fs::exists(native));
            continue;
        }
#endif
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(fs::exists(native), c.remains);
        if (c.swap) {
            EXPECT_FALSE(refused);
            EXPECT_EQ(Read(native), "not checked");
        }
    }
}

// A tree of ours goes whole; the links inside go as links, and what they
// lead to stays, however deep.
TEST_F(DiskTest, RemoveTreeNeverEntersALink) {
#ifdef _WIN32
    GTEST_SKIP() << "links are the host's here: attack_links_e2e.sh puts them in a Wine drive";
#endif
    Write(root_ / "tree" / "a.txt", "ours");
    Write(root_ / "tree" / "deep" / "er" / "b.txt", "ours");
    fs::permissions(root_ / "tree" / "deep" / "er" / "b.txt", fs::perms::owner_read);
    fs::create_directory_symlink(outside_, root_ / "tree" / "to-folder");
    fs::create_directory_symlink(outside_ / "sub", root_ / "tree" / "deep" / "to-sub");
    fs::create_symlink(outside_ / "a.dll", root_ / "tree" / "deep" / "to-file");
    fs::create_symlink(base_ / "nowhere", root_ / "tree" / "dangling");
    EXPECT_EQ(QstDiskRemoveTree(disk_, "tree"), QST_OK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "tree")));
    ExpectOutsideUntouched();
    EXPECT_EQ(Read(root_ / "bin" / "a.dll"), "ours");
    // A link at the tree's own place is not removed as a tree.
    fs::create_directory_symlink(outside_, root_ / "tree");
    EXPECT_EQ(QstDiskRemoveTree(disk_, "tree"), QST_LINK_IN_TARGET);
    ExpectOutsideUntouched();
}

// A list removed in one call, its folders held between files: each file
// gets the result it would get alone, also when an attacker, between the
// listing and the removal, puts a link in place of a file, of a folder not
// reached yet, or of a folder the list holds: nothing outside is touched.
// On Windows the held folder cannot be renamed at all; POSIX lets it be
// renamed, and its files then go from the folder of ours that was opened.
// (Under Wine the links are the host's: attack_links_e2e.sh plants them.)
TEST_F(DiskTest, RemoveFilesHoldsFoldersAndStillRefusesLinks) {
#ifdef _WIN32
    const bool links = false;
#else
    const bool links = true;
#endif
    for (const char* name : {"bin/b.dll", "bin/c.dll", "bin/sub/b.dll", "deep/er/e.dll", "deep/er/f.dll"}) {
        Write(root_ / name, "ours");
    }
    Write(root_ / "bin" / "changed.dll", "changed by the user");
    Write(outside_ / "er" / "f.dll", "theirs");
    auto link = [&](const char* ours, const fs::path& theirs, bool folder) {
        if (!links) return;
        fs::remove_all(root_ / ours);
        folder ? fs::create_directory_symlink(theirs, root_ / ours) : fs::create_symlink(theirs, root_ / ours);
    };
    std::error_code heldRename;
    struct Case {
        const char* path;
        int result;
        std::function<void()> during;  // the attacker, while this file is checked
    };
    const Case kCases[] = {
        {"app.txt", QST_OK, nullptr},
        {"bin\\a.dll", QST_OK, nullptr},
        {"bin\\b.dll", QST_OK,
         [&] {
             link("bin/c.dll", outside_ / "a.dll", false);
             link("bin/sub", outside_ / "sub", true);
         }},
        {"bin\\c.dll", links ? QST_LINK_IN_TARGET : QST_OK, nullptr},
        {"bin\\sub\\b.dll", links ? QST_LINK_IN_TARGET : QST_OK, nullptr},
        {"bin\\changed.dll", QST_CANCELLED, nullptr},
        {"bin\\missing.dll", QST_NO_ENTRY, nullptr},
        {"..\\outside\\a.dll", QST_UNSAFE_NAME, nullptr},
        {"deep\\er\\e.dll", QST_OK,
         [&] {
             fs::rename(root_ / "deep", base_ / "moved", heldRename);
             if (!heldRename && links) fs::create_directory_symlink(outside_, root_ / "deep");
         }},
        {"deep\\er\\f.dll", QST_OK, nullptr},
    };
    const size_t n = std::size(kCases);
    std::vector<ContentCheck> checks(n);
    std::vector<void*> contexts(n);
    std::vector<const char*> paths(n);
    for (size_t i = 0; i < n; i++) {
        checks[i].during = kCases[i].during;
        contexts[i] = &checks[i];
        paths[i] = kCases[i].path;
    }
    std::vector<int> results(n, -1);
    EXPECT_EQ(QstDiskRemoveFiles(disk_, n, paths.data(), CheckContent, contexts.data(), results.data()),
              links ? QST_LINK_IN_TARGET : QST_CANCELLED);
    for (size_t i = 0; i < n; i++) EXPECT_EQ(results[i], kCases[i].result) << kCases[i].path;
    ExpectOutsideUntouched();
    EXPECT_EQ(Read(outside_ / "er" / "f.dll"), "theirs");
    EXPECT_EQ(fs::is_symlink(root_ / "bin" / "c.dll"), links);
#ifdef _WIN32
    EXPECT_TRUE(heldRename);  // held without delete sharing
    EXPECT_FALSE(fs::exists(root_ / "deep" / "er" / "f.dll"));
#else
    EXPECT_FALSE(heldRename);
#endif
    EXPECT_EQ(Read(root_ / "bin" / "changed.dll"), "changed by the user");
    EXPECT_FALSE(fs::exists(root_ / "bin" / "a.dll"));
    EXPECT_FALSE(fs::exists(base_ / "moved" / "er" / "f.dll"));

    // Arguments: nothing is done for a null among the paths.
    const char* withNull[] = {"bin\\changed.dll", nullptr};
    EXPECT_EQ(QstDiskRemoveFiles(disk_, 2, withNull, nullptr, nullptr, results.data()), QST_BAD_ARGUMENT);
    EXPECT_TRUE(fs::exists(root_ / "bin" / "changed.dll"));
    EXPECT_EQ(QstDiskRemoveFiles(nullptr, 1, withNull, nullptr, nullptr, results.data()), QST_INVALID_HANDLE);
    EXPECT_TRUE(fs::exists(root_ / "bin" / "changed.dll"));
    EXPECT_EQ(QstDiskRemoveFiles(disk_, 0, nullptr, nullptr, nullptr, nullptr), QST_OK);
}

// Folders removed in one call, deepest first, the folders above them held
// between paths: each gets the result it would get alone, the folder
// removed is never one the list still holds, and a link in place of a
// folder stays, as does what it leads to.
TEST_F(DiskTest, RemoveFoldersDeepestFirst) {
    for (const char* folder : {"a/b/c", "a/b/d", "a/e"}) fs::create_directories(root_ / folder);
    Write(root_ / "a" / "e" / "kept.txt", "the user's");
    struct Case {
        const char* path;
        int result;
    };
    std::vector<Case> cases = {
        {"a\\b\\c", QST_OK}, {"a\\b\\d", QST_OK},          {"a\\b\\missing", QST_NO_ENTRY},
        {"a\\b", QST_OK},     {"a\\e", QST_WRITE_FAILED}, {"a", QST_WRITE_FAILED},
    };
#ifndef _WIN32
    fs::create_directory_symlink(outside_ / "sub", root_ / "a" / "link");
    cases.insert(cases.begin() + 4, {"a\\link", QST_LINK_IN_TARGET});
#endif
    std::vector<const char*> paths;
    for (const Case& c : cases) paths.push_back(c.path);
    std::vector<int> results(cases.size(), -1);
    EXPECT_EQ(QstDiskRemoveFolders(disk_, paths.size(), paths.data(), results.data()), QST_NO_ENTRY);
    for (size_t i = 0; i < cases.size(); i++) EXPECT_EQ(results[i], cases[i].result) << cases[i].path;
    EXPECT_FALSE(fs::exists(root_ / "a" / "b"));
    EXPECT_EQ(Read(root_ / "a" / "e" / "kept.txt"), "the user's");
    ExpectOutsideUntouched();
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(root_ / "a" / "link"));
#endif
}

// The transaction's own steps: folders made, files copied and moved
// without replacing, the journal written, appended and read, empty folders
// and finally the root removed.
TEST_F(DiskTest, TransactionStepsAndTheRootItself) {
    EXPECT_EQ(QstDiskMakeFolder(disk_, "stage"), QST_OK);
    EXPECT_EQ(QstDiskMakeFolder(disk_, "stage"), QST_WRITE_FAILED);
    EXPECT_EQ(QstDiskMakeFolder(disk_, "none\\deeper"), QST_NO_ENTRY);
    EXPECT_EQ(QstDiskCopy(disk_, "app.txt", "stage\\app.txt"), QST_OK);
    EXPECT_EQ(QstDiskCopy(disk_, "app.txt", "stage\\app.txt"), QST_WRITE_FAILED);
    EXPECT_EQ(Read(root_ / "stage" / "app.txt"), "ours");
    EXPECT_EQ(QstDiskMove(disk_, "stage\\app.txt", "app.txt"), QST_WRITE_FAILED);  // never replaces
    EXPECT_EQ(QstDiskMove(disk_, "bin", "stage\\bin"), QST_OK);                    // a folder whole
    EXPECT_EQ(Read(root_ / "stage" / "bin" / "a.dll"), "ours");
    EXPECT_EQ(QstDiskWriteFile(disk_, "journal", "one\n", 4, 0), QST_OK);
    EXPECT_EQ(QstDiskWriteFile(disk_, "journal", "two\n", 4, QST_DISK_APPEND), QST_OK);
    std::string text;
    EXPECT_EQ(QstDiskReadFile(disk_, "journal", 100, Collect, &text), QST_OK);
    EXPECT_EQ(text, "one\ntwo\n");
    EXPECT_EQ(QstDiskReadFile(disk_, "journal", 7, Collect, &text), QST_BAD_PATH);
    EXPECT_EQ(QstDiskWriteFile(disk_, "journal", "new", 3, 0), QST_OK);
    EXPECT_EQ(Read(root_ / "journal"), "new");

    EXPECT_EQ(QstDiskRemoveFolder(disk_, "stage"), QST_WRITE_FAILED);  // not empty
    EXPECT_EQ(QstDiskRemoveFolder(disk_, ""), QST_WRITE_FAILED);
    for (const char* path : {"stage", "journal", "app.txt"}) {
        int kind = 0;
        QstDiskKind(disk_, path, &kind);
        EXPECT_EQ(kind == QST_DISK_FOLDER ? QstDiskRemoveTree(disk_, path) : QstDiskRemoveFile(disk_, path, nullptr, nullptr),
                  QST_OK)
            << path;
    }
    // The root goes only while it is the folder that was opened.
    std::error_code refused;
    fs::rename(root_, base_ / "moved", refused);
#ifdef _WIN32
    EXPECT_TRUE(refused);  // held without delete sharing
#else
    ASSERT_FALSE(refused);
    fs::create_directory(root_);
    EXPECT_EQ(QstDiskRemoveFolder(disk_, ""), QST_CANCELLED);
    EXPECT_TRUE(fs::exists(root_));
    EXPECT_TRUE(fs::exists(base_ / "moved"));
    QstDiskClose(disk_);
    ASSERT_EQ(QstDiskOpenW(root_.wstring().c_str(), &disk_), QST_OK);
#endif
    EXPECT_EQ(QstDiskRemoveFolder(disk_, ""), QST_OK);
    EXPECT_FALSE(fs::exists(root_));
    int kind = -1;
    EXPECT_EQ(QstDiskRemoveFile(disk_, "app.txt", nullptr, nullptr), QST_NO_ENTRY);
    EXPECT_EQ(QstDiskKind(disk_, "app.txt", &kind), QST_OK);
    EXPECT_EQ(kind, QST_DISK_NONE);
}

// The one retry policy: asked again, a pause apart, only while the answer
// is a refusal that may pass, and at most kHeldTries times.
TEST(DiskRetry, AsksAgainOnlyWhileHeld) {
    struct Case {
        const char* what;
        int refusal;         // what each refused try gives
        unsigned refusals;   // how many tries are refused before OK
        int result;
        unsigned pauses;
    };
    const unsigned n = extract::kHeldTries;
    const Case kCases[] = {
        {"free at once", extract::HELD_FOR_NOW, 0, extract::OK, 0},
        {"held for three tries", extract::HELD_FOR_NOW, 3, extract::OK, 3},
        {"free at the last try", extract::HELD_FOR_NOW, n - 1, extract::OK, n - 1},
        {"held throughout", extract::HELD_FOR_NOW, n + 5, extract::WRITE_FAILED, n - 1},
        {"denied throughout", extract::ACCESS_DENIED, n + 5, extract::ACCESS_DENIED, n - 1},
        {"missing: not asked again", extract::NO_ENTRY, n + 5, extract::NO_ENTRY, 0},
        {"full disk: not asked again", extract::DISK_FULL, n + 5, extract::DISK_FULL, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        struct Fake {
            unsigned pauses = 0;
            unsigned waited = 0;
        } fake;
        extract::RetryPolicy policy;
        policy.wait = [](void* context, unsigned milliseconds) {
            static_cast<Fake*>(context)->pauses++;
            static_cast<Fake*>(context)->waited += milliseconds;
        };
        policy.context = &fake;
        unsigned tries = 0;
        int result = extract::RetryWhileHeld([&] { return tries++ < c.refusals ? c.refusal : extract::OK; }, policy);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(fake.pauses, c.pauses);
        EXPECT_EQ(fake.waited, c.pauses * extract::kHeldPauseMs);
        EXPECT_EQ(tries, c.pauses + 1);
    }
}

}  // namespace

// The install transaction over a disk in memory: a commit that fails, is
// cancelled or is killed at any one of its steps leaves the earlier install
// exactly as it was (after the next run's recovery for a kill), and a
// completed one leaves the new install and nothing of ours.
#include "install_transaction.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "qstpkg.h"

namespace {

struct Killed {};

// The token this product's registry entry holds for the folder.
const std::string kToken = "0123456789abcdef0123456789abcdef";

std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string Parent(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Folders hold "/" as content; links "@". Every change is one step: the
// step `failAt` fails as a full disk would, the step `killAt` ends the run
// (a journal write then leaves half its text).
class MemoryDisk : public TransactionFiles {
public:
    std::map<std::string, std::string> entries;  // lower-case path -> content
    std::string journal;
    std::string written;  // every journal text, for what was planned
    bool hasJournal = false;
    int steps = 0, failAt = -1, killAt = -1;

    MemoryDisk() { entries[""] = "/"; }
    void File(const std::string& path, const std::string& content) { entries[Lower(path)] = content; }
    void Folder(const std::string& path) { entries[Lower(path)] = "/"; }

    PathKind Kind(const std::string& path) override {
        auto found = entries.find(Lower(path));
        if (found == entries.end()) return PathKind::None;
        return found->second == "/" ? PathKind::Folder : found->second == "@" ? PathKind::Link : PathKind::File;
    }
    bool Move(const std::string& from, const std::string& to) override {
        if (!Step()) return false;
        PathKind kind = Kind(from);
        if (kind == PathKind::None || Kind(to) != PathKind::None || Kind(Parent(to)) != PathKind::Folder) return false;
        // A folder goes with all it holds.
        std::string below = Lower(from) + "\\";
        std::map<std::string, std::string> moved;
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->first == Lower(from) || it->first.compare(0, below.size(), below) == 0) {
                moved[Lower(to) + it->first.substr(below.size() - 1)] = it->second;
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        entries.insert(moved.begin(), moved.end());
        return true;
    }
    bool Copy(const std::string& from, const std::string& to) override {
        if (!Step() || Kind(from) != PathKind::File || Kind(to) != PathKind::None) return false;
        entries[Lower(to)] = entries[Lower(from)];
        return true;
    }
    bool Delete(const std::string& path) override {
        if (!Step() || Kind(path) != PathKind::File) return false;
        entries.erase(Lower(path));
        return true;
    }
    bool DeleteAtRestart(const std::string&) override { return Step(); }
    bool MakeFolder(const std::string& path) override {
        if (!Step() || Kind(path) != PathKind::None || Kind(Parent(path)) != PathKind::Folder) return false;
        Folder(path);
        return true;
    }
    bool RemoveFolder(const std::string& path) override {
        if (!Step() || Kind(path) != PathKind::Folder || !Below(path).empty()) return false;
        if (path.empty() && hasJournal) return false;
        entries.erase(Lower(path));
        return true;
    }
    bool RemoveTree(const std::string& path) override {
        if (!Step() || Kind(path) != PathKind::Folder) return false;
        for (const std::string& below : Below(path)) entries.erase(below);
        entries.erase(Lower(path));
        return true;
    }
    bool WriteJournal(const std::string& text, bool append) override {
        if (steps + 1 == killAt) {
            journal = (append ? journal : std::string()) + text.substr(0, text.size() / 2);
            hasJournal = true;
        }
        if (!Step()) return false;
        journal = (append ? journal : std::string()) + text;
        written += text;
        hasJournal = true;
        return true;
    }
    bool ReadJournal(std::string* text) override {
        *text = journal;
        return hasJournal;
    }
    bool DeleteJournal() override {
        if (!Step()) return false;
        hasJournal = false;
        journal.clear();
        return true;
    }
    int LastResult() override { return QST_DISK_FULL; }

    std::vector<std::string> Below(const std::string& path) {
        std::vector<std::string> below;
        std::string prefix = path.empty() ? std::string() : Lower(path) + "\\";
        for (const auto& entry : entries) {
            if (!entry.first.empty() && entry.first.compare(0, prefix.size(), prefix) == 0) below.push_back(entry.first);
        }
        return below;
    }

    // The disk as a test compares it: the journal counts as a file.
    std::map<std::string, std::string> State() const {
        std::map<std::string, std::string> state = entries;
        if (hasJournal) state[kJournalName] = "journal";
        return state;
    }

private:
    bool Step() {
        ++steps;
        if (steps == killAt) throw Killed();
        return steps != failAt;
    }
};

// Version 2 installed: a.txt, bin\b.dll, old.txt (which version 3 lacks),
// the record uninstall.dat.
void InstallVersion2(MemoryDisk& disk) {
    disk.File("a.txt", "a2");
    disk.Folder("bin");
    disk.File("bin\\b.dll", "b2");
    disk.File("old.txt", "old");
    disk.File("uninstall.dat", "record2");
}

const std::vector<std::string> kFiles = {"a.txt", "bin\\b.dll", "bin\\new\\c.dll", "bin\\new\\deep\\e.dll", "d.txt"};
const std::vector<std::string> kObsolete = {"old.txt", "gone.txt"};
const std::vector<std::string> kKept = {"uninstall.exe", "uninstall.dat"};

// Begin, the extraction's files in the staging folder, Commit, the
// registration's rewrite of the record, Complete.
int Upgrade(MemoryDisk& disk, TransactionProgress progress = {}) {
    InstallTransaction transaction(disk, {});
    std::string staging;
    int result = transaction.Begin(false, kToken, &staging);
    if (result != QST_OK) return result;
    disk.Folder(staging + "\\bin");
    disk.Folder(staging + "\\bin\\new");
    disk.Folder(staging + "\\bin\\new\\deep");
    for (const std::string& file : kFiles) disk.File(staging + "\\" + file, file + "3");
    result = transaction.Commit(kFiles, kObsolete, kKept, progress);
    if (result != QST_OK) return result;
    disk.File("uninstall.dat", "record3");
    transaction.Complete();
    return QST_OK;
}

std::map<std::string, std::string> Version3() {
    MemoryDisk disk;
    disk.Folder("bin");
    disk.Folder("bin\\new");
    disk.Folder("bin\\new\\deep");
    for (const std::string& file : kFiles) disk.File(file, file + "3");
    disk.File("uninstall.dat", "record3");
    return disk.State();
}

std::map<std::string, std::string> Version2() {
    MemoryDisk disk;
    InstallVersion2(disk);
    return disk.State();
}

// How many changes of the disk a whole upgrade makes.
int UpgradeSteps() {
    MemoryDisk disk;
    InstallVersion2(disk);
    Upgrade(disk);
    return disk.steps;
}

// The whole upgrade: version 3 in place, the obsolete file gone, nothing of ours left.
TEST(InstallTransaction, CompletedUpgradeLeavesOnlyTheNewVersion) {
    MemoryDisk disk;
    InstallVersion2(disk);
    ASSERT_EQ(QST_OK, Upgrade(disk));
    EXPECT_EQ(Version3(), disk.State());
    // The new folder came whole, its files with it: one move, not one per file.
    EXPECT_NE(disk.written.find("carry\tbin\\new\r\n"), std::string::npos) << disk.written;
    EXPECT_EQ(disk.written.find("bin\\new\\"), std::string::npos) << disk.written;
}

// A failure at each step (a full disk, say) puts version 2 back at once.
TEST(InstallTransaction, FailureAtAnyStepRestoresTheEarlierVersion) {
    for (int step = 1; step <= UpgradeSteps(); step++) {
        SCOPED_TRACE(step);
        MemoryDisk disk;
        InstallVersion2(disk);
        disk.failAt = step;
        int result = Upgrade(disk);
        if (result == QST_OK) continue;  // a step of the cleanup after completion: nothing to undo
        EXPECT_EQ(QST_DISK_FULL, result);
        EXPECT_EQ(Version2(), disk.State());
    }
}

// A kill at each step, then the next run's recovery: version 2 before the
// completion, version 3 after it; never a mix, never a leftover of ours.
TEST(InstallTransaction, KillAtAnyStepIsRecoveredByTheNextRun) {
    for (int step = 1; step <= UpgradeSteps(); step++) {
        SCOPED_TRACE(step);
        MemoryDisk disk;
        InstallVersion2(disk);
        disk.killAt = step;
        bool killed = false;
        try {
            Upgrade(disk);
        } catch (const Killed&) {
            killed = true;
        }
        ASSERT_TRUE(killed);
        disk.killAt = -1;
        bool completed = disk.journal.find("complete") != std::string::npos;
        InstallTransaction next(disk, {});
        if (disk.journal.find("token\t" + kToken + "\r\n") == std::string::npos) {
            // Killed within the journal's first write, before its token was
            // whole: nothing was moved, and the journal is not provably ours.
            std::map<std::string, std::string> before = disk.State();
            EXPECT_EQ(TRANSACTION_FOREIGN_JOURNAL, next.Recover({}, kToken));
            EXPECT_EQ(before, disk.State());
            continue;
        }
        EXPECT_EQ(QST_OK, next.Recover({}, kToken));
        // Staged files left beside version 2 went with the staging folder.
        EXPECT_EQ(completed ? Version3() : Version2(), disk.State());
    }
}

// Cancel between two moves: every move is taken back, the gauge counts down to 0.
TEST(InstallTransaction, CancelTakesEveryMoveBack) {
    struct Seen {
        int forward = 0;
        size_t last = 99;
    } seen;
    TransactionProgress progress = {[](void* context, const std::string&, size_t done, size_t) {
                                        Seen& seen = *static_cast<Seen*>(context);
                                        seen.last = done;
                                        return ++seen.forward < 3;
                                    },
                                    &seen};
    MemoryDisk disk;
    InstallVersion2(disk);
    EXPECT_EQ(QST_CANCELLED, Upgrade(disk, progress));
    EXPECT_EQ(Version2(), disk.State());
    EXPECT_EQ(0u, seen.last);
}

// A fresh install taken back removes the install folder it made.
TEST(InstallTransaction, FreshInstallTakenBackRemovesItsFolder) {
    MemoryDisk disk;
    InstallTransaction transaction(disk, {});
    std::string staging;
    ASSERT_EQ(QST_OK, transaction.Begin(true, kToken, &staging));
    disk.File(staging + "\\a.txt", "a");
    ASSERT_EQ(QST_OK, transaction.Commit({"a.txt"}, {}, kKept, {}));
    EXPECT_TRUE(transaction.RollBack({}));
    EXPECT_TRUE(disk.State().empty());
}

// A staging name already taken (a link planted there) is passed over, and
// left as it was.
TEST(InstallTransaction, StagingIsAFreshFolderOfOurs) {
    MemoryDisk disk;
    disk.entries["~kvsetup.1.staging"] = "@";
    InstallTransaction transaction(disk, {});
    std::string staging;
    ASSERT_EQ(QST_OK, transaction.Begin(false, kToken, &staging));
    EXPECT_EQ("~kvsetup.2.staging", staging);
    EXPECT_EQ(PathKind::Folder, disk.Kind(staging));
    EXPECT_TRUE(transaction.RollBack({}));
    EXPECT_EQ((std::map<std::string, std::string>{{"", "/"}, {"~kvsetup.1.staging", "@"}}), disk.State());
}

// What stands in a file's way refuses the commit before anything moves.
TEST(InstallTransaction, SomethingInTheWayRefusesBeforeAnyMove) {
    struct Case {
        const char* what;
        void (*plant)(MemoryDisk&);
        int result;
    };
    const Case kCases[] = {
        {"a folder where a file goes", [](MemoryDisk& d) { d.Folder("d.txt"); }, QST_WRITE_FAILED},
        {"a link where a file goes", [](MemoryDisk& d) { d.entries["d.txt"] = "@"; }, QST_LINK_IN_TARGET},
        {"a link where a folder goes",
         [](MemoryDisk& d) {
             d.entries.erase("bin\\b.dll");
             d.entries["bin"] = "@";
         },
         QST_LINK_IN_TARGET},
        {"a file where a folder goes", [](MemoryDisk& d) { d.File("bin\\new", "x"); }, QST_WRITE_FAILED},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        MemoryDisk disk;
        InstallVersion2(disk);
        c.plant(disk);
        std::map<std::string, std::string> before = disk.State();
        EXPECT_EQ(c.result, Upgrade(disk));
        EXPECT_EQ(before, disk.State());
    }
}

// The journal reads back as written; a cut last line is a step not begun;
// anything that is not ours inside the folder is refused.
TEST(InstallTransaction, JournalParse) {
    Journal journal;
    journal.items = {{ItemKind::Staging, "~kvsetup.1.staging", ""}, {ItemKind::Created, "", ""},
                     {ItemKind::Folder, "bin", ""},                  {ItemKind::Replace, "bin\\a.dll", "bin\\a.dll.2.qstold"},
                     {ItemKind::Add, "b.txt", ""},                   {ItemKind::Remove, "c.txt", "c.txt.1.qstold"},
                     {ItemKind::Keep, "uninstall.dat", "uninstall.dat.1.qstold"}};
    journal.complete = true;
    journal.token = kToken;
    std::string text = JournalText(journal), reason;
    Journal read;
    ASSERT_TRUE(ParseJournal(text, &read, &reason)) << reason;
    EXPECT_EQ(text, JournalText(read));
    EXPECT_EQ(kToken, read.token);
    // A bad last line cut by a kill was never begun: left out, not refused.
    ASSERT_TRUE(ParseJournal("KVSETUP TRANSACTION 1\r\nadd\ta.txt\r\nadd\tCON", &read, &reason)) << reason;
    EXPECT_EQ(1u, read.items.size());

    ASSERT_TRUE(ParseJournal("KVSETUP TRANSACTION 1\r\nadd\ta.txt\r\nadd\tb.t", &read, &reason));
    ASSERT_EQ(1u, read.items.size());
    EXPECT_FALSE(read.complete);
    for (const char* begun : {"", "KVSETUP TRANS"}) {
        EXPECT_TRUE(ParseJournal(begun, &read, &reason));
        EXPECT_TRUE(read.items.empty());
    }

    const char* const kRefused[] = {
        "KVSETUP INSTALL RECORD 1\r\n",
        "KVSETUP TRANSACTION 1\r\nadd\t..\\a.txt\r\n",
        "KVSETUP TRANSACTION 1\r\nadd\tC:\\a.txt\r\n",
        "KVSETUP TRANSACTION 1\r\nadd\t\\a.txt\r\n",
        "KVSETUP TRANSACTION 1\r\nfolder\t\r\n",
        "KVSETUP TRANSACTION 1\r\nstaging\tbin\r\n",
        "KVSETUP TRANSACTION 1\r\nstaging\t~kvsetup.1.staging\\..\r\n",
        "KVSETUP TRANSACTION 1\r\nstaging\t~kvsetup.1.staging\r\nstaging\t~kvsetup.2.staging\r\n",
        "KVSETUP TRANSACTION 1\r\nreplace\ta.dll\tb.dll\r\n",
        "KVSETUP TRANSACTION 1\r\nreplace\ta.dll\ta.dll.x.qstold\r\n",
        "KVSETUP TRANSACTION 1\r\nremove\ta.dll\r\n",
        "KVSETUP TRANSACTION 1\r\nadd\ta.dll\ta.dll.1.qstold\r\n",
        "KVSETUP TRANSACTION 1\r\nerase\ta.dll\r\n",
        // Device names in every line kind and field, streams, control
        // characters, roots.
        "KVSETUP TRANSACTION 1\r\nadd\tCON\r\n",
        "KVSETUP TRANSACTION 1\r\nadd\tbin\\nul.txt\r\n",
        "KVSETUP TRANSACTION 1\r\ncarry\tAUX\r\n",
        "KVSETUP TRANSACTION 1\r\ncreated\tCOM1\r\n",
        "KVSETUP TRANSACTION 1\r\nfolder\tLPT\xC2\xB9\r\n",
        "KVSETUP TRANSACTION 1\r\nreplace\tPRN\tPRN.1.qstold\r\n",
        "KVSETUP TRANSACTION 1\r\nremove\tbin\\CLOCK$\tbin\\CLOCK$.1.qstold\r\n",
        "KVSETUP TRANSACTION 1\r\nkeep\tCONIN$.dat\tCONIN$.dat.1.qstold\r\n",
        "KVSETUP TRANSACTION 1\r\nadd\ta.txt:hidden\r\n",
        "KVSETUP TRANSACTION 1\r\nreplace\ta.txt\ta.txt.1.qstold:s\r\n",
        "KVSETUP TRANSACTION 1\r\nadd\ta\x7f\x01.txt\r\n",
        "KVSETUP TRANSACTION 1\r\nadd\t/etc/passwd\r\n",
        "KVSETUP TRANSACTION 1\r\nadd\t\\\\server\\share\\a.txt\r\n",
        // Tokens: malformed, or two.
        "KVSETUP TRANSACTION 1\r\ntoken\t0123\r\n",
        "KVSETUP TRANSACTION 1\r\ntoken\t0123456789ABCDEF0123456789ABCDEF\r\n",
        "KVSETUP TRANSACTION 1\r\ntoken\t0123456789abcdef0123456789abcdef\textra\r\n",
        "KVSETUP TRANSACTION 1\r\ntoken\t0123456789abcdef0123456789abcdef\r\n"
        "token\t0123456789abcdef0123456789abcdef\r\n",
    };
    for (const char* bad : kRefused) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseJournal(bad, &read, &reason));
    }
}

// A journal that does not read as ours is left alone, and so is the disk.
TEST(InstallTransaction, RecoveryLeavesAForeignJournalAlone) {
    MemoryDisk disk;
    InstallVersion2(disk);
    disk.journal = "KVSETUP TRANSACTION 1\r\nadd\t..\\outside.txt\r\n";
    disk.hasJournal = true;
    std::map<std::string, std::string> before = disk.State();
    InstallTransaction transaction(disk, {});
    EXPECT_EQ(TRANSACTION_FOREIGN_JOURNAL, transaction.Recover({}, kToken));
    EXPECT_EQ(before, disk.State());
    EXPECT_EQ("KVSETUP TRANSACTION 1\r\nadd\t..\\outside.txt\r\n", disk.journal);
}

// A killed run's journal is acted on only with the token its product's
// entry holds: without one, with another, or with its token line edited,
// it is left as it is, and so is the disk.
TEST(InstallTransaction, RecoveryActsOnlyOnAJournalProvablyOurs) {
    auto killedMidway = [](MemoryDisk& disk) {
        InstallVersion2(disk);
        disk.killAt = UpgradeSteps() / 2;
        try {
            Upgrade(disk);
        } catch (const Killed&) {
        }
        disk.killAt = -1;
    };
    const std::string line = "token\t" + kToken + "\r\n";
    struct Case {
        const char* what;
        std::string expected;                  // the token the entry holds
        void (*edit)(std::string* journal);  // the journal as someone else left it
        bool ours;
    };
    const Case kCases[] = {
        {"its own token", kToken, nullptr, true},
        {"no token stored", "", nullptr, false},
        {"another token stored", "fedcba9876543210fedcba9876543210", nullptr, false},
        {"a malformed token stored", "0123", nullptr, false},
        {"the token line removed", kToken,
         [](std::string* j) { j->erase(j->find("token\t"), 39); }, false},
        {"the token changed", kToken, [](std::string* j) { (*j)[j->find("token\t") + 6] = 'f'; }, false},
        {"a second token line", kToken,
         [](std::string* j) { j->insert(j->find("staging"), "token\t" + kToken + "\r\n"); }, false},
        {"an upper-case token", kToken,
         [](std::string* j) { (*j)[j->find("token\t") + 16] = 'A'; }, false},
        {"a line added that leaves the folder", kToken, [](std::string* j) { *j += "add\t..\\x.txt\r\n"; }, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        MemoryDisk disk;
        killedMidway(disk);
        ASSERT_NE(std::string::npos, disk.journal.find(line));
        if (c.edit != nullptr) c.edit(&disk.journal);
        std::map<std::string, std::string> before = disk.State();
        std::string journal = disk.journal;
        InstallTransaction next(disk, {});
        int result = next.Recover({}, c.expected);
        if (c.ours) {
            EXPECT_EQ(QST_OK, result);
            EXPECT_EQ(Version2(), disk.State());
        } else {
            EXPECT_EQ(TRANSACTION_FOREIGN_JOURNAL, result);
            EXPECT_EQ(before, disk.State());
            EXPECT_EQ(journal, disk.journal);
        }
    }
}

// A folder turned into a link after the kill is never gone through: what
// the journal lists below it is left, the rest is put back.
TEST(InstallTransaction, RecoveryDoesNotGoThroughALink) {
    MemoryDisk disk;
    disk.File("a.txt", "a2");
    disk.Folder("bin");
    InstallTransaction transaction(disk, {});
    std::string staging;
    ASSERT_EQ(QST_OK, transaction.Begin(false, kToken, &staging));
    disk.Folder(staging + "\\bin");
    disk.File(staging + "\\bin\\b.dll", "b3");
    disk.File(staging + "\\a.txt", "a3");
    ASSERT_EQ(QST_OK, transaction.Commit({"bin\\b.dll", "a.txt"}, {}, {}, {}));
    // Killed here; bin becomes a link to a folder elsewhere, whose file of
    // that name the disk shows through it.
    disk.entries["bin"] = "@";
    disk.entries["bin\\b.dll"] = "outside";
    InstallTransaction next(disk, {});
    EXPECT_EQ(QST_OK, next.Recover({}, kToken));
    EXPECT_EQ("@", disk.entries["bin"]);
    EXPECT_EQ("outside", disk.entries["bin\\b.dll"]);
    EXPECT_EQ("a2", disk.entries["a.txt"]);
}

}  // namespace

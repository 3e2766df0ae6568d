// An attacker beside the extraction: while the C interface writes a tree,
// a subfolder of the target is swapped for a link to a folder outside. No
// write may land outside, and the rollback of a cancelled call may remove
// nothing that the call did not create.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "qstpkg.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The attacker: at the first report of an entry in bin (the folders are
// made by then, and files are being written), moves BIN away and puts a
// link to `outside` in its place; cancels at report `cancelAt`.
struct Attack {
    std::string target;
    std::string moved;
    std::string outside;
    size_t reports = 0;
    size_t cancelAt = static_cast<size_t>(-1);
    bool tried = false;
    bool swapped = false;
};

bool Swap(Attack* attack) {
    std::string bin = attack->target + "/BIN";
#ifdef _WIN32
    // A held folder cannot be renamed by another Windows program; should
    // the rename pass, the link is a junction-like symbolic link.
    if (!MoveFileA(bin.c_str(), attack->moved.c_str())) return false;
    return CreateSymbolicLinkA(bin.c_str(), attack->outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
#else
    if (rename(bin.c_str(), attack->moved.c_str()) != 0) return false;
    return symlink(attack->outside.c_str(), bin.c_str()) == 0;
#endif
}

int Attacker(void* context, const QstProgressInfo* info) {
    Attack* attack = static_cast<Attack*>(context);
    if (!attack->tried && std::string(info->name).find("\\BIN\\") != std::string::npos) {
        attack->tried = true;
        attack->swapped = Swap(attack);
    }
    return attack->reports++ == attack->cancelAt;
}

// Many files in bin, so that most are written after the swap.
std::vector<TestEntry> Product() {
    std::vector<TestEntry> entries(30);
    for (size_t i = 0; i < entries.size(); i++) {
        entries[i].shortName = "C:\\APP\\" + std::string(i == 0 ? "" : "BIN\\") + "F" + std::to_string(i) + ".DLL";
        entries[i].content = MakeContent(20000 + i * 1000, i % 2 == 0, static_cast<uint32_t>(i));
        entries[i].method = i % 2 == 0 ? METHOD_ZLIB : METHOD_STORED;
    }
    entries[5].shortName = "C:\\APP\\BIN\\B.DLL";  // also the name of a file outside
    return entries;
}

class ExtractAttack : public ArchiveTest {};

// Whether the call goes on, fails or is cancelled, and on one thread or
// several, nothing is written outside and the file there stays.
TEST_F(ExtractAttack, SwappedFolderReceivesNothing) {
    WritePackage(Path("product.pkg"), Product(), true);
    for (unsigned threads : {1u, 4u}) {
        for (size_t cancelAt : {static_cast<size_t>(-1), static_cast<size_t>(20)}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, cancel at " + std::to_string(cancelAt));
            std::error_code error;
            fs::remove_all(Path("target"), error);
            fs::remove_all(Path("moved"), error);
            fs::remove_all(Path("outside"), error);
            fs::create_directories(Path("outside"));
            WriteWholeFile(Path("outside/B.DLL"), "not the package's");
            Attack attack{Path("target"), Path("moved"), Path("outside")};
            attack.cancelAt = cancelAt;

            QstPackage* package = nullptr;
            ASSERT_EQ(QstOpenPackage(Path("product.pkg").c_str(), &package), QST_OK);
            ASSERT_EQ(QstSetExtractThreads(package, threads), QST_OK);
            int result = QstExtractTree(package, "C:\\APP", Path("target").c_str(), Attacker, &attack);
            QstClosePackage(package);
            EXPECT_TRUE(attack.tried);
#ifdef _WIN32
            EXPECT_FALSE(attack.swapped) << "a folder the extraction holds was renamed";
#else
            EXPECT_TRUE(attack.swapped);
#endif

            EXPECT_EQ(Listing(Path("outside")), std::vector<std::string>{"B.DLL"});
            EXPECT_TRUE(ReadWholeFile(Path("outside/B.DLL")) == "not the package's") << "the file outside changed";
            if (!attack.swapped) {
                // The folder was held: the extraction went on undisturbed.
                EXPECT_EQ(result, cancelAt == static_cast<size_t>(-1) ? QST_OK : QST_CANCELLED);
                continue;
            }
            if (result == QST_OK) {
                // Every file went into the folder the call made, wherever it is now.
                EXPECT_TRUE(ReadWholeFile(Path("moved/B.DLL")) == Product()[5].content);
            } else {
                // The rollback removed the call's own files from the moved
                // folder, and nothing from outside.
                std::vector<std::string> left = Listing(Path("moved"));
                EXPECT_TRUE(left.empty()) << left.size() << " left, first " << left[0];
            }
        }
    }
}

}  // namespace

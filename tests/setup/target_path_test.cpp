// QstGetTargetPath, the one decoding of stored names that the setup
// program shows, logs and records: the same bytes give the names the
// extraction writes in each code page, below a root matched as the
// extraction matches it.
#include "qstpkg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"

namespace {

class TargetPathTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        WritePackage(Path("accented.pkg"), AccentedEntries(), true);
        ASSERT_EQ(QstOpenPackage(Path("accented.pkg").c_str(), &package), QST_OK);
    }
    void TearDown() override {
        QstClosePackage(package);
        ArchiveTest::TearDown();
    }
    std::string Target(const char* root, const char* name, int* result) {
        char buffer[256];
        *result = QstGetTargetPath(package, root, name, buffer, sizeof buffer);
        return *result == QST_OK ? buffer : "";
    }
    QstPackage* package = nullptr;
};

TEST_F(TargetPathTest, NamesAreDecodedInThePackagesCodePage) {
    struct Case {
        unsigned codePage;
        const char* root;
        const char* name;
        int result;
        std::string path;
    } cases[] = {
        {1252, "C:\\App", "C:\\App\\Caf\xe9.txt", QST_OK, u8"Caf\u00e9.txt"},
        {1252, "C:\\App", "C:\\App\\\xd1" "and\xfa tools\\x.dat", QST_OK, u8"\u00d1and\u00fa tools\\x.dat"},
        // The same bytes read as Cyrillic, as a package that says 1251 means.
        {1251, "C:\\App", "C:\\App\\\xd1" "and\xfa tools\\x.dat", QST_OK, u8"\u0421and\u044a tools\\x.dat"},
        // The root as the extraction takes it: any case, a trailing backslash.
        {1252, "c:\\APP\\", "C:\\App\\Caf\xe9.txt", QST_OK, u8"Caf\u00e9.txt"},
        // A folder of a progress report, and the whole name.
        {1252, "C:\\App", "C:\\App\\\xd1" "and\xfa tools", QST_OK, u8"\u00d1and\u00fa tools"},
        {1252, "", "C:\\App\\Caf\xe9.txt", QST_OK, u8"C:\\App\\Caf\u00e9.txt"},
        // Not below the root: a longer name that only begins alike, the root itself.
        {1252, "C:\\App", "C:\\Apples\\x.dat", QST_NO_ENTRY, ""},
        {1252, "C:\\App", "C:\\App", QST_NO_ENTRY, ""},
        {1252, "C:\\App\\x", "C:\\App", QST_NO_ENTRY, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.name + " " + std::to_string(c.codePage));
        ASSERT_EQ(QstSetCodePage(package, c.codePage), QST_OK);
        int result = -1;
        EXPECT_EQ(Target(c.root, c.name, &result), c.path);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(TargetPathTest, ABufferTooSmallOrABadCallIsRefused) {
    // "Caf\xc3\xa9.txt" takes 10 bytes with its terminator.
    char buffer[16];
    EXPECT_EQ(QstGetTargetPath(package, "C:\\App", "C:\\App\\Caf\xe9.txt", buffer, 9), QST_BAD_PATH);
    EXPECT_EQ(QstGetTargetPath(package, "C:\\App", "C:\\App\\Caf\xe9.txt", buffer, 10), QST_OK);
    EXPECT_STREQ(buffer, u8"Caf\u00e9.txt");
    EXPECT_EQ(QstGetTargetPath(package, nullptr, "C:\\App\\a", buffer, sizeof buffer), QST_BAD_ARGUMENT);
    EXPECT_EQ(QstGetTargetPath(package, "C:\\App", nullptr, buffer, sizeof buffer), QST_BAD_ARGUMENT);
    QstPackage* closed = package;
    ASSERT_EQ(QstClosePackage(package), QST_OK);
    package = nullptr;
    EXPECT_EQ(QstGetTargetPath(closed, "C:\\App", "C:\\App\\a", buffer, sizeof buffer), QST_INVALID_HANDLE);
}

}  // namespace

// The default install folder: the stored root's program-files prefix moves
// to the folder this system names for 32-bit programs (any drive, any
// name); a per-user install goes below the user's own programs folder.
#include "install_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallFolder, MapsTheStoredRootPerScope) {
    const SystemFolders german64 = {L"D:\\Programme (x86)\\", L"D:\\Benutzer\\jo\\AppData\\Local"};
    const SystemFolders english32 = {L"C:\\Program Files", L"C:\\Users\\jo\\AppData\\Local\\"};
    const SystemFolders unknown = {L"", L""};
    struct Case {
        const wchar_t* root;
        InstallScope scope;
        const SystemFolders* folders;
        const wchar_t* expected;
    };
    const Case kCases[] = {
        {L"C:\\Program Files\\Example", InstallScope::Machine, &german64, L"D:\\Programme (x86)\\Example"},
        {L"C:\\Program Files (x86)\\Example\\Tools", InstallScope::Machine, &german64,
         L"D:\\Programme (x86)\\Example\\Tools"},
        {L"c:\\program files\\Example", InstallScope::Machine, &english32, L"C:\\Program Files\\Example"},
        {L"E:\\PROGRAM FILES\\Example", InstallScope::Machine, &english32, L"C:\\Program Files\\Example"},
        // Not below the program folder: as stored.
        {L"C:\\Program Files Extra\\Example", InstallScope::Machine, &english32, L"C:\\Program Files Extra\\Example"},
        {L"C:\\Tools\\Example", InstallScope::Machine, &german64, L"C:\\Tools\\Example"},
        {L"C:\\Program Files\\Example", InstallScope::Machine, &unknown, L"C:\\Program Files\\Example"},
        // The user's own folder, named after the root's last folder.
        {L"C:\\Program Files\\Example", InstallScope::User, &german64,
         L"D:\\Benutzer\\jo\\AppData\\Local\\Programs\\Example"},
        {L"C:\\Tools\\Example", InstallScope::User, &english32, L"C:\\Users\\jo\\AppData\\Local\\Programs\\Example"},
        {L"C:\\Program Files\\Example", InstallScope::User, &unknown, L"C:\\Program Files\\Example"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.root).size() << " " << static_cast<int>(c.scope));
        EXPECT_EQ(DefaultInstallFolder(c.root, c.scope, *c.folders), c.expected);
    }
    EXPECT_EQ(ScopeNamed(L"User"), InstallScope::User);
    EXPECT_EQ(ScopeNamed(L"machine"), InstallScope::Machine);
    EXPECT_EQ(ScopeNamed(L""), InstallScope::Machine);
}

// A folder given by hand is used in one form: '/' as '\\', "." and ".."
// resolved (never above the drive or share), no separator at the end; what
// is no full path gives nothing.
TEST(InstallFolder, NormalisesAGivenFolder) {
    struct Case {
        const wchar_t* given;
        const wchar_t* used;
    };
    const Case kCases[] = {
        {L"C:\\Apps\\Example", L"C:\\Apps\\Example"},
        {L"C:/Apps/Example", L"C:\\Apps\\Example"},
        {L"C:\\A\\..\\B", L"C:\\B"},
        {L"C:/A/./B/../../C/", L"C:\\C"},
        {L"C:\\..\\..\\Example", L"C:\\Example"},
        {L"C:\\Apps\\\\Example\\\\", L"C:\\Apps\\Example"},
        {L"C:\\", L"C:\\"},
        {L"C:\\A\\..", L"C:\\"},
        {L"d:/", L"d:\\"},
        {L"C:\\My Apps\\Ex ample..x", L"C:\\My Apps\\Ex ample..x"},
        {L"\\\\server\\share\\Apps\\..\\Example", L"\\\\server\\share\\Example"},
        {L"//server/share/../../x", L"\\\\server\\share\\x"},
        {L"\\\\server\\share", L"\\\\server\\share"},
        // No full path.
        {L"", L""},
        {L"Example", L""},
        {L"C:Example", L""},
        {L"\\Example", L""},
        {L"\\\\server", L""},
        {L"\\\\server\\", L""},
        {L"\\\\server\\..\\x", L""},
        {L"\\\\?\\C:\\Example", L""},
        {L"\\\\.\\C:\\Example", L""},
        {L"1:\\Example", L""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - kCases));
        EXPECT_EQ(NormalisedFolder(c.given), c.used);
    }
}

// A device's name is no file's name, in any part of the path, with any
// extension or case; names that only begin like one are files.
TEST(InstallFolder, TellsDeviceNames) {
    struct Case {
        const char* path;
        bool device;
    };
    const Case kCases[] = {
        {"CON", true},
        {"con", true},
        {"COM1.log", true},
        {"bin\\LPT9.txt", true},
        {"aux\\readme.txt", true},
        {"docs/Nul.tar.gz", true},
        {"con .txt", true},
        {"CONIN$", true},
        {"COM\xC2\xB9", true},
        {"COM0", false},
        {"COM10", false},
        {"CONSOLE.txt", false},
        {"bin\\icon.ico", false},
        {"LPT", false},
        {"NULL", false},
        {"my con.txt", false},
        {"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NamesDevice(c.path), c.device);
    }
}

}  // namespace

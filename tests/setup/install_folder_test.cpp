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

}  // namespace

// Short names: valid 8.3 names kept, others shortened, unique per folder,
// one short form per long folder.
#include <gtest/gtest.h>

#include "short_names.h"

// Each row packs its long names together; the short forms must come out as listed.
TEST(ToolShortNames, TableOfPackages) {
    struct Case {
        std::vector<std::string> longNames;
        std::vector<std::string> shortNames;
    };
    const Case kCases[] = {
        {{"SETUP.LNG", "boot0409.dll", "KVSETUP.EXE"}, {"SETUP.LNG", "BOOT0409.DLL", "KVSETUP.EXE"}},
        {{"SETUP0409.DLL", "SETUP0410.DLL"}, {"SETUP0~1.DLL", "SETUP0~2.DLL"}},
        {{"Read Me.txt", "a.b.c.txt", ".profile", "x.html"}, {"README~1.TXT", "ABC~1.TXT", "PROFIL~1", "X~1.HTM"}},
        {{"a+b=c.txt", "long name without extension"}, {"A_B_C~1.TXT", "LONGNA~1"}},
        {{"C:\\Program Files\\Example\\app.exe", "C:\\Program Files\\Example\\Read Me.txt",
          "C:\\Program Files\\Other\\app.exe"},
         {"C:\\PROGRA~1\\EXAMPLE\\APP.EXE", "C:\\PROGRA~1\\EXAMPLE\\README~1.TXT", "C:\\PROGRA~1\\OTHER\\APP.EXE"}},
        // The same file name in two folders is no conflict; two long folders sharing a prefix are.
        {{"C:\\Program Files\\a.txt", "C:\\Programs Old\\a.txt", "D:\\Program Files\\a.txt"},
         {"C:\\PROGRA~1\\A.TXT", "C:\\PROGRA~2\\A.TXT", "D:\\PROGRA~1\\A.TXT"}},
        // A generated name that a later genuine 8.3 name already took moves on.
        {{"SETUP0~1.DLL", "SETUP0409.DLL"}, {"SETUP0~1.DLL", "SETUP0~2.DLL"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.longNames.front());
        EXPECT_EQ(MakeShortNames(c.longNames), c.shortNames);
    }
}

// Past nine collisions the number grows and the base shrinks, staying 8.3.
TEST(ToolShortNames, ManyCollisionsStayValidAndUnique) {
    std::vector<std::string> longNames;
    for (int i = 0; i < 120; i++) longNames.push_back("Documentation part " + std::to_string(i) + ".txt");
    std::vector<std::string> shortNames = MakeShortNames(longNames);
    std::set<std::string> unique(shortNames.begin(), shortNames.end());
    EXPECT_EQ(unique.size(), shortNames.size());
    for (const std::string& name : shortNames) EXPECT_TRUE(IsShortNameComponent(name)) << name;
    EXPECT_EQ(shortNames[9], "DOCUM~10.TXT");
    EXPECT_EQ(shortNames[99], "DOCU~100.TXT");
}

TEST(ToolShortNames, ValidComponents) {
    for (const char* valid : {"A", "SETUP.LNG", "12345678.123", "A~1.B", "setup.lng"}) EXPECT_TRUE(IsShortNameComponent(valid)) << valid;
    for (const char* invalid : {"", "123456789", "A.1234", "A.B.C", "A B", "A.", ".A", "A+B"}) {
        EXPECT_FALSE(IsShortNameComponent(invalid)) << invalid;
    }
}

#include "ui/resource_module.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/bootstrap_state.h"
#include "ui_test_support.h"

namespace {

int BitmapWidth(HBITMAP bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || GetObjectA(bitmap, sizeof info, &info) == 0) return 0;
    DeleteObject(bitmap);
    return info.bmWidth;
}

std::string String(UINT id) {
    char text[512] = "";
    int length = LoadStringRes(nullptr, id, text, sizeof text);
    EXPECT_EQ(length, static_cast<int>(strlen(text)));
    return text;
}

// Before any library is loaded the null instance yields the system arrow;
// dialogs and strings, which the program does not carry, fail.
TEST(ResourceModule, WithoutALibraryOnlySystemResourcesExist) {
    WorkFolder folder;
    StateScope state(folder);
    FreeModules();
    EXPECT_EQ(LoadCursorRes(nullptr, IDC_ARROW), LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(String(7), "");
    EXPECT_EQ(CreateDialogRes(nullptr, MAKEINTRESOURCEA(1), nullptr, nullptr, 0), nullptr);
    EXPECT_FALSE(LoadModules("BOOT0409.DLL"));
    EXPECT_TRUE(FreeModules());
    EXPECT_TRUE(FreeModules());
}

// The libraries' strings as the run sequence uses them; each load after
// FreeModules binds the entry points again.
TEST(ResourceModule, ServesTheStringsOfEachLanguageLibrary) {
    WorkFolder folder;
    StateScope state(folder);
    struct Case {
        const char* file;
        const char* launchFailedPrefix;
    };
    const Case kCases[] = {
        {"BOOT0409.DLL", "FATAL ERROR B104: Couldn't execute\r\"%s\".\nError code = %d."},
        {"BOOT0407.DLL", "SCHWERER FEHLER B104:"},
        {"BOOTLNG.DLL", "FATAL ERROR B104: Couldn't execute\r\"%s\".\nError code = %d."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        folder.Copy(c.file, c.file);
        ASSERT_TRUE(LoadModules(c.file));
        EXPECT_FALSE(IsValidModule(bitmapModule));
        EXPECT_EQ(String(5).rfind(c.launchFailedPrefix, 0), 0u) << String(5);
        EXPECT_NE(String(5).find("\"%s\""), std::string::npos);
        EXPECT_NE(String(5).find("%d"), std::string::npos);
        EXPECT_EQ(String(7), "\"/b%s\"");
        EXPECT_EQ(String(9), "KVSETUP.EXE");
        FreeModules();
        EXPECT_EQ(String(9), "");
    }
}

// Bitmaps come from the picture library first and from the language
// library when the picture library lacks one or is absent.
TEST(ResourceModule, BitmapsPreferThePictureLibrary) {
    WorkFolder folder;
    StateScope state(folder);
    folder.Copy("FIXLANG.DLL", "BOOTFIX.DLL");

    ASSERT_TRUE(LoadModules("BOOTFIX.DLL"));
    EXPECT_EQ(BitmapWidth(LoadBitmapRes(nullptr, MAKEINTRESOURCEA(300))), 2);
    EXPECT_EQ(BitmapWidth(LoadBitmapRes(nullptr, MAKEINTRESOURCEA(302))), 0);
    FreeModules();

    folder.Copy("FIXPIC.DLL", "SETUPNTR.DLL");
    ASSERT_TRUE(LoadModules("BOOTFIX.DLL"));
    EXPECT_TRUE(IsValidModule(bitmapModule));
    EXPECT_EQ(BitmapWidth(LoadBitmapRes(nullptr, MAKEINTRESOURCEA(300))), 5);
    EXPECT_EQ(BitmapWidth(LoadBitmapRes(nullptr, MAKEINTRESOURCEA(301))), 3);
    FreeModules();
    EXPECT_EQ(languageModule, nullptr);
    EXPECT_EQ(bitmapModule, nullptr);
}

// The built picture library holds the header picture in both depths.
TEST(ResourceModule, PictureLibraryHoldsBothHeaderPictures) {
    WorkFolder folder;
    StateScope state(folder);
    folder.Copy("BOOT0409.DLL", "BOOT0409.DLL");
    folder.Copy("SETUPNTR.DLL", "SETUPNTR.DLL");
    ASSERT_TRUE(LoadModules("BOOT0409.DLL"));
    for (int id : {200, 203}) {
        HBITMAP bitmap = LoadBitmapRes(nullptr, MAKEINTRESOURCEA(id));
        BITMAP info{};
        ASSERT_TRUE(GetObjectA(bitmap, sizeof info, &info)) << id;
        EXPECT_GT(info.bmHeight, info.bmWidth) << id;
        DeleteObject(bitmap);
    }
}

// CS_GLOBALCLASS and the library's handle stay in the caller's description.
TEST(ResourceModule, RegisterClassLeavesStyleAndInstanceWithTheCaller) {
    WorkFolder folder;
    StateScope state(folder);
    folder.Copy("BOOT0409.DLL", "BOOT0409.DLL");
    ASSERT_TRUE(LoadModules("BOOT0409.DLL"));
    WNDCLASSA description{};
    description.style = CS_SAVEBITS;
    description.lpfnWndProc = DefWindowProcA;
    description.hInstance = GetModuleHandleA(nullptr);
    description.lpszClassName = "QSTTestClass";
    EXPECT_NE(RegisterClassRes(&description), 0);
    EXPECT_EQ(description.style, static_cast<UINT>(CS_SAVEBITS | CS_GLOBALCLASS));
    EXPECT_EQ(description.hInstance, reinterpret_cast<HINSTANCE>(languageModule));
    EXPECT_TRUE(UnregisterClassA("QSTTestClass", description.hInstance));
}

// A work directory whose path leaves no room for the file name loads nothing.
TEST(ResourceModule, PathThatDoesNotFitLoadsNothing) {
    WorkFolder folder;
    StateScope state(folder);
    std::string longName(300, 'x');
    EXPECT_FALSE(LoadModules(longName.c_str()));
}

}  // namespace

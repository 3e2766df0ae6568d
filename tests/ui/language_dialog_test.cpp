#include "ui/language_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/bootstrap_state.h"
#include "ui/resource_module.h"
#include "ui_test_support.h"

namespace {

const char kThreeLanguages[] =
    "[Language]\r\n0407=German\r\n0409=English\r\n040c=French\r\n0410=\r\n040a1=Spanish\r\n"
    "[Language (0407)]\r\n0407=Deutsch\r\n0409=Englisch\r\n0410=\r\n";

// What the person saw in the dialog before pressing.
struct Seen {
    std::vector<std::string> entries;
    int selected = -2;
};

class LanguageDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.Copy("BOOT0409.DLL", "BOOT0409.DLL");
        folder.Copy("SETUPNTR.DLL", "SETUPNTR.DLL");
        ASSERT_TRUE(LoadModules("BOOT0409.DLL"));
    }
    // Shows the dialog as the run sequence does, lets `press` act on it
    // after the list has been read, and returns the end value.
    INT_PTR Run(const char* key, uint32_t languageId, std::function<void(HWND)> press) {
        snprintf(bootstrapState->languageKey, kLanguageKeySize, "%s", key);
        bootstrapState->languageId = languageId;
        ActOnNextDialog([this, press](HWND dialog) {
            HWND list = GetDlgItem(dialog, kLanguageListControl);
            seen.entries = ListTexts(list);
            seen.selected = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
            press(dialog);
        });
        int id = bootstrapState->wizardStyle != 0 ? 5 : 3;
        return DialogBoxRes(nullptr, MAKEINTRESOURCEA(id), nullptr, LanguageDialogProc,
                            reinterpret_cast<LPARAM>(bootstrapState->languageKey));
    }
    static int IndexOf(HWND dialog, const char* name) {
        return static_cast<int>(SendDlgItemMessageA(dialog, kLanguageListControl, LB_FINDSTRINGEXACT,
                                                    static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(name)));
    }

    WorkFolder folder;
    StateScope state{folder};
    Seen seen;
};

// German is added first and selected, English sorts in before it, and the
// final pass selects German again at its new index.
TEST_F(LanguageDialogTest, PreselectionSurvivesTheSorting) {
    folder.Write("SETUP.LNG", "[Language]\r\n0407=German\r\n0409=English\r\n");
    EXPECT_EQ(Run("0407", 0x0409, [](HWND dialog) { ClickButton(dialog, IDOK); }), IDOK);
    EXPECT_EQ(seen.entries, (std::vector<std::string>{"English", "German"}));
    EXPECT_EQ(seen.selected, 1);
    EXPECT_STREQ(bootstrapState->languageKey, "0407");
}

// Names come from the localized section when it names the key, else from
// "Language"; keys without a name are not listed.
TEST_F(LanguageDialogTest, ListsLocalizedNamesAndSkipsEmptyOnes) {
    folder.Write("SETUP.LNG", kThreeLanguages);
    struct Case {
        uint32_t languageId;
        std::vector<std::string> entries;
    };
    const Case kCases[] = {
        {0x0407, {"Deutsch", "Englisch", "French", "Spanish"}},
        {0x0409, {"English", "French", "German", "Spanish"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.languageId);
        Run("0409", c.languageId, [](HWND dialog) { ClickButton(dialog, IDOK); });
        EXPECT_EQ(seen.entries, c.entries);
    }
}

// Every way out writes the selected entry's key as four upper-case digits;
// the preselection ignores the case of the key's digits, and without a
// preselection the first entry is selected.
TEST_F(LanguageDialogTest, EndValueAndChosenKey) {
    folder.Write("SETUP.LNG", kThreeLanguages);
    struct Case {
        const char* name;
        const char* startKey;
        std::function<void(HWND)> press;
        INT_PTR result;
        const char* key;
    };
    const Case kCases[] = {
        {"double click", "0409",
         [](HWND d) { DoubleClickListItem(GetDlgItem(d, kLanguageListControl), IndexOf(d, "French")); },
         1, "040C"},
        {"key longer than four digits", "0409",
         [](HWND d) { DoubleClickListItem(GetDlgItem(d, kLanguageListControl), IndexOf(d, "Spanish")); },
         1, "040A"},
        {"cancel keeps the selection", "0407", [](HWND d) { ClickButton(d, IDCANCEL); }, 2, "0407"},
        {"escape", "0409", [](HWND d) { SendMessageA(d, WM_COMMAND, IDCANCEL, 0); }, 2, "0409"},
        {"no such key: the first entry", "0C07", [](HWND d) { ClickButton(d, IDOK); }, 1, "0409"},
        {"lower-case key in the file", "040c", [](HWND d) { ClickButton(d, IDOK); }, 1, "040C"},
        {"upper-case key for a lower-case one in the file", "040C", [](HWND d) { ClickButton(d, IDOK); }, 1,
         "040C"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.startKey, 0x0409, c.press), c.result);
        EXPECT_STREQ(bootstrapState->languageKey, c.key);
    }
}

// A name stored in a code page other than the system's (here Russian in
// 1251) shows as the language library's own UTF-16 name, and choosing it
// gives its key; a language the library does not name keeps its stored
// bytes, and a name the system shows exactly is shown as stored.
TEST_F(LanguageDialogTest, NamesOutsideTheSystemCodePageComeFromTheLibrary) {
    if (GetACP() == 1251) GTEST_SKIP() << "the system runs code page 1251";
    folder.Write("SETUP.LNG",
                 "[Language]\r\n0409=English\r\n0419=\xD0\xF3\xF1\xF1\xEA\xE8\xE9\r\n0408=\xC5\xEB\r\n"
                 "[Setup]\r\nCodePage=1251\r\n");
    std::vector<std::wstring> shown;
    int russian = -1;
    snprintf(bootstrapState->languageKey, kLanguageKeySize, "0409");
    bootstrapState->languageId = 0x0409;
    ActOnNextDialog([&](HWND dialog) {
        HWND list = GetDlgItem(dialog, kLanguageListControl);
        for (LRESULT i = 0, count = SendMessageW(list, LB_GETCOUNT, 0, 0); i < count; ++i) {
            wchar_t text[64] = L"";
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            if (std::wstring(text) == L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439") russian = static_cast<int>(i);
            shown.push_back(text);
        }
        DoubleClickListItem(list, russian);
    });
    EXPECT_EQ(DialogBoxRes(nullptr, MAKEINTRESOURCEA(3), nullptr, LanguageDialogProc,
                           reinterpret_cast<LPARAM>(bootstrapState->languageKey)),
              IDOK);
    wchar_t stored[8] = L"";
    MultiByteToWideChar(CP_ACP, 0, "\xC5\xEB", -1, stored, 8);
    std::sort(shown.begin(), shown.end());
    std::vector<std::wstring> expected = {L"English", L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439", stored};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    ASSERT_GE(russian, 0);
    EXPECT_STREQ(bootstrapState->languageKey, "0419");
}

// A missing language file gives an empty list; the dialog still opens, and
// the key stays as it was.
TEST_F(LanguageDialogTest, MissingLanguageFileGivesAnEmptyList) {
    EXPECT_EQ(Run("0409", 0x0409, [](HWND dialog) { ClickButton(dialog, IDOK); }), IDOK);
    EXPECT_TRUE(seen.entries.empty());
    EXPECT_STREQ(bootstrapState->languageKey, "0409");
}

// The classic look keeps the platform's colours; the fonts are set and the
// session end removes the work directory.
TEST_F(LanguageDialogTest, ClassicLookFontsAndSessionEnd) {
    folder.Write("SETUP.LNG", kThreeLanguages);
    Run("0409", 0x0409, [](HWND dialog) {
        HDC dc = GetDC(dialog);
        EXPECT_EQ(LanguageDialogProc(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0), 0);
        EXPECT_EQ(LanguageDialogProc(dialog, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
        ReleaseDC(dialog, dc);
        EXPECT_EQ(CurrentDialogLooks().headerBitmap, nullptr);

        LOGFONTA font{};
        ASSERT_NE(CurrentDialogLooks().dialogFont, nullptr);
        GetObjectA(CurrentDialogLooks().dialogFont, sizeof font, &font);
        EXPECT_EQ(font.lfWeight, FW_NORMAL);
        EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, kLanguageListControl, WM_GETFONT, 0, 0)),
                  CurrentDialogLooks().dialogFont);
        EXPECT_EQ(ApplyDialogFonts(nullptr), 0);

        EXPECT_EQ(LanguageDialogProc(dialog, WM_ENDSESSION, 0, 0), 0);
        EXPECT_EQ(removeWorkDirectoryCalls, 0);
        EXPECT_EQ(LanguageDialogProc(dialog, WM_ENDSESSION, 1, 0), 1);
        EXPECT_EQ(removeWorkDirectoryCalls, 1);
        ClickButton(dialog, IDOK);
    });
}

// Checks of the wizard look at the current resolution, run inside the dialog.
void CheckWizardPicture(HWND dialog, double scale) {
    EXPECT_DOUBLE_EQ(CurrentDialogLooks().dpiScaleX, scale);
    EXPECT_DOUBLE_EQ(CurrentDialogLooks().dpiScaleY, scale);
    RECT separator;
    GetWindowRect(GetDlgItem(dialog, kSeparatorControl), &separator);
    POINT top{separator.left, separator.top};
    ScreenToClient(dialog, &top);

    ASSERT_NE(CurrentDialogLooks().headerBitmap, nullptr);
    BITMAP header{};
    GetObjectA(CurrentDialogLooks().headerBitmap, sizeof header, &header);
    HBITMAP source = LoadBitmapRes(nullptr, MAKEINTRESOURCEA(kHeaderBitmap));
    BITMAP picture{};
    GetObjectA(source, sizeof picture, &picture);
    DeleteObject(source);
    EXPECT_EQ(header.bmWidth, static_cast<int>(picture.bmWidth * scale));
    int height = static_cast<int>(picture.bmHeight * scale);
    EXPECT_EQ(header.bmHeight, height < top.y ? height : top.y);

    // White picture area above the separator, face colour below, and the
    // title in its own font.
    HDC dc = GetDC(dialog);
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(GetPixel(dc, client.right - 2, 2), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(GetPixel(dc, client.right - 2, client.bottom - 2), GetSysColor(COLOR_BTNFACE));
    EXPECT_NE(GetPixel(dc, header.bmWidth / 2, header.bmHeight / 2), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(
                  LanguageDialogProc(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0)),
              GetSysColorBrush(COLOR_WINDOW));
    ReleaseDC(dialog, dc);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, kTitleControl, WM_GETFONT, 0, 0)),
              CurrentDialogLooks().titleFont);
    // The title is 18 pixels at 96 dots per inch, scaled like the picture.
    LOGFONTA title{};
    GetObjectA(CurrentDialogLooks().titleFont, sizeof title, &title);
    EXPECT_EQ(title.lfHeight, -static_cast<LONG>(18 * scale + 0.5));
}

// The wizard look: the picture at the screen's resolution, cut at the
// separator, made once and deleted with the dialog.
TEST_F(LanguageDialogTest, WizardLookPaintsThePicture) {
    folder.Write("SETUP.LNG", kThreeLanguages);
    bootstrapState->wizardStyle = 1;
    ComputeDpiScale();
    double scale = CurrentDialogLooks().dpiScaleX;
    Run("0409", 0x0409, [scale](HWND dialog) {
        UpdateWindow(dialog);
        CheckWizardPicture(dialog, scale);
        ClickButton(dialog, IDOK);
    });
    EXPECT_EQ(CurrentDialogLooks().headerBitmap, nullptr);
    EXPECT_EQ(seen.selected, 0);
}

// At 120 dots per inch (set in the registry for a child run of this
// program, since Wine reads it at process start) the picture is 1.25 times
// its size and still ends at the separator.
TEST(LanguageDialogDpi, PictureScalesWithTheResolution) {
    if (getenv("QST_UI_DPI_CHILD") != nullptr) {
        WorkFolder folder;
        StateScope state(folder);
        folder.Copy("BOOT0409.DLL", "BOOT0409.DLL");
        folder.Copy("SETUPNTR.DLL", "SETUPNTR.DLL");
        folder.Write("SETUP.LNG", kThreeLanguages);
        ASSERT_TRUE(LoadModules("BOOT0409.DLL"));
        bootstrapState->wizardStyle = 1;
        ActOnNextDialog([](HWND dialog) {
            UpdateWindow(dialog);
            CheckWizardPicture(dialog, 1.25);
            ClickButton(dialog, IDOK);
        });
        EXPECT_EQ(DialogBoxRes(nullptr, MAKEINTRESOURCEA(5), nullptr, LanguageDialogProc, 0), IDOK);
        return;
    }
    HKEY desktop;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0,
                              KEY_READ | KEY_WRITE, nullptr, &desktop, nullptr),
              ERROR_SUCCESS);
    DWORD previous = 0;
    DWORD size = sizeof previous;
    bool hadValue = RegQueryValueExA(desktop, "LogPixels", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(&previous), &size) == ERROR_SUCCESS;
    DWORD dpi = 120;
    RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dpi), sizeof dpi);

    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string commandLine = std::string("\"") + program +
                              "\" --gtest_filter=LanguageDialogDpi.PictureScalesWithTheResolution";
    SetEnvironmentVariableA("QST_UI_DPI_CHILD", "1");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessA(program, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process);
    SetEnvironmentVariableA("QST_UI_DPI_CHILD", nullptr);
    DWORD exitCode = 1;
    if (started) {
        WaitForSingleObject(process.hProcess, 120000);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    if (hadValue) {
        RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&previous),
                       sizeof previous);
    } else {
        RegDeleteValueA(desktop, "LogPixels");
    }
    RegCloseKey(desktop);
    ASSERT_TRUE(started);
    EXPECT_EQ(exitCode, 0u);
}

}  // namespace

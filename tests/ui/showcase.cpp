// Shows one window of the user interface for a while, for screenshots:
//   ui_showcase progress|language 0409|0407 classic|wizard RECT_FILE SECONDS
// It loads BOOT<key>.DLL (and SETUPNTR.DLL) from its own folder through a
// fresh work folder, writes the window's screen rectangle to RECT_FILE once
// the window is painted, and closes it after SECONDS.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "driver/bootstrap_state.h"
#include "driver/language.h"
#include "driver/platform_win32.h"
#include "test_windows.h"
#include "ui/gauge.h"
#include "ui/language_dialog.h"
#include "ui/progress_window.h"
#include "ui/resource_module.h"

namespace {

// Read by WriteRect; set from the command line before any window exists.
const char* rectFile = nullptr;
DWORD showMilliseconds = 3000;

void WriteRect(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    FILE* file = fopen(rectFile, "w");
    if (file == nullptr) return;
    // Writes width x height + left + top, e.g. a window from (100,50) to (500,350) gives
    // 400x300+100+50; if the file cannot be opened nothing is written.
    fprintf(file, "%ldx%ld+%ld+%ld\n", rect.right - rect.left, rect.bottom - rect.top, rect.left,
            rect.top);
    fclose(file);
}

// Runs as a thread timer every half of the showing time; ticks that find no dialog yet are not
// counted.
void CALLBACK DialogTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    static int ticks = 0;
    HWND dialog = FindThreadDialog();
    if (dialog == nullptr) return;
    if (ticks++ == 0) {
        // The first tick forces a synchronous full repaint, children included, so the rectangle is
        // recorded only once the dialog is on screen.
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        WriteRect(dialog);
        return;
    }
    KillTimer(nullptr, timer);
    // The second counted tick stops the timer and closes the modal dialog, so the language dialog
    // shows for about the whole time given.
    EndDialog(dialog, IDCANCEL);
}

void Copy(const std::string& from, const std::string& to, const char* name) {
    CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: ui_showcase progress|language KEY classic|wizard RECT_FILE SECONDS\n");
        return 2;
    }
    // Anything other than progress shows the language dialog, and anything other than wizard uses
    // the classic templates.
    bool progress = strcmp(argv[1], "progress") == 0;
    const char* key = argv[2];
    bool wizard = strcmp(argv[3], "wizard") == 0;
    rectFile = argv[4];
    showMilliseconds = static_cast<DWORD>(atoi(argv[5])) * 1000;

    std::string folder = ProgramFolder();
    std::string work = MakeScratchFolder("qstshow");

    std::string library = std::string("BOOT") + key + ".DLL";
    Copy(folder, work, library.c_str());
    if (wizard) Copy(folder, work, "SETUPNTR.DLL");
    std::string languageFile = work + "\\SETUP.LNG";
    FILE* file = fopen(languageFile.c_str(), "wb");
    if (file != nullptr) {
        fputs("[Setup]\r\nProductName=Example Product\r\nCodePage=1252\r\n"
              "[Language]\r\n0409=English\r\n0407=German\r\n040c=Fran\xE7" "ais\r\n0410=Italiano\r\n"
              "[Language (0407)]\r\n0409=Englisch\r\n0407=Deutsch\r\n040c=Franz\xF6sisch\r\n",
              file);
        fclose(file);
    }

    SetLanguagePlatform(Win32LanguagePlatform());
    CreateBootstrapState(GetModuleHandleA(nullptr));
    snprintf(bootstrapState->workDirectoryPath, kPathSize, "%s", work.c_str());
    snprintf(bootstrapState->languageFilePath, kPathSize, "%s", languageFile.c_str());
    snprintf(bootstrapState->languageKey, kLanguageKeySize, "%s", key);
    // The key is parsed as hexadecimal, so 0409 gives 0x409.
    bootstrapState->languageId = static_cast<uint32_t>(strtoul(key, nullptr, 16));
    bootstrapState->wizardStyle = wizard ? 1 : 0;
    int status = 0;
    if (!LoadModules(library.c_str())) {
        fprintf(stderr, "cannot load %s\n", library.c_str());
        status = 1;
    } else if (progress) {
        RegisterGaugeClass(GetModuleHandleA(nullptr), "QSTBoot", "");
        HWND window = CreateDialogRes(nullptr, MAKEINTRESOURCEA(wizard ? 4 : 1), nullptr,
                                      ProgressDialogProc, 0);
        bootstrapState->progressWindow = window;
        ShowWindow(window, SW_SHOW);
        bootstrapState->filesTotal = 2;
        // With two files, one done, and 300 of 1000 bytes reported, the formula gives
        // 300*100/1000/2 + 50 = 65; as the first report it is shown at once.
        bootstrapState->filesDone = 1;
        ProgressRecord record{1000, 300, 0};
        ExtractProgress(ARCHIVE_PROGRESS, &record, 0);
        DWORD start = GetTickCount();
        bool written = false;
        // Messages are pumped for the whole showing time; the rectangle is written once 300 ms
        // have passed so the window has been painted.
        while (GetTickCount() - start < showMilliseconds) {
            PumpMessages();
            if (!written && GetTickCount() - start > 300) {
                WriteRect(window);
                written = true;
            }
            Sleep(20);
        }
        DestroyWindow(window);
        UnregisterGaugeClass();
    } else {
        // The timer must be set before the modal call, which does not return until DialogTimer
        // ends the dialog.
        SetTimer(nullptr, 0, showMilliseconds / 2, DialogTimer);
        DialogBoxRes(nullptr, MAKEINTRESOURCEA(wizard ? 5 : 3), nullptr, LanguageDialogProc, 0);
    }
    FreeModules();
    DeleteFileA(languageFile.c_str());
    DeleteFileA((work + "\\" + library).c_str());
    DeleteFileA((work + "\\SETUPNTR.DLL").c_str());
    RemoveDirectoryA(work.c_str());
    ReleaseBootstrapState();
    return status;
}

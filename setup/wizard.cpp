// The wizard's window (wizard.h): its pages drawn from the page table
// (wizard_pages.h), the folder page's field and browser, Cancel, and the
// look (the picture, the white band).
#include "wizard.h"

#include <commctrl.h>
#include <shlobj.h>

#include "exit_codes.h"
#include "install_folder.h"
#include "nearest_folder.h"
#include "setup_start.h"
#include "setup_texts.h"
#include "windows_files.h"
#include "wizard_pages.h"

namespace {

constexpr int kWizardDialog = 100;
constexpr int kPictureBitmap = 200;

// The wizard's own: its windows and where it stands; the install state is
// the run's.
struct WizardState {
    InstallState& state;
    HMODULE pictures;        // SETUPNTR.DLL, or null: no picture
    ProgressView view;       // the dialog, and Cancel as the install hears it
    Page page = PAGE_WELCOME;
    HBITMAP picture = nullptr;
    HICON pageIcon = nullptr;  // the product's icon, top right of the inner pages
    HFONT titleFont = nullptr;
    HBRUSH white = nullptr;
    bool installing = false;
};

// Sizes a buffer one wide character longer than the text so GetDlgItemTextW has room for its
// terminator, then trims that back off; an empty field gives length 0, a one-character buffer and
// an empty string.
std::wstring DialogText(HWND dialog, int id) {
    int length = GetWindowTextLengthW(GetDlgItem(dialog, id));
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetDlgItemTextW(dialog, id, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The folder page's figures, for the folder as typed so far.
void ShowSpace(WizardState& wizard) {
    // Needed space always shows; free space shows only when FreeSpace can tell it for the drive of
    // the folder as typed, even if that folder does not exist yet.
    const SetupTexts& texts = wizard.state.texts;
    uint64_t free = 0;
    std::wstring text = Format(texts, TEXT_SPACE_NEEDED, SizeText(texts, wizard.state.needed)) + L"\n";
    text += FreeSpace(DialogText(wizard.view.dialog, ID_FOLDER), &free)
                ? Format(texts, TEXT_SPACE_FREE, SizeText(texts, free))
                : Text(texts, TEXT_SPACE_UNKNOWN);
    SetDlgItemTextW(wizard.view.dialog, ID_SPACE, text.c_str());
}

WizardFacts FactsOf(const WizardState& wizard) {
    WizardFacts facts;
    // These facts decide which pages exist and which controls a page shows: no licence text drops
    // the licence page, and no program to run hides the run checkbox.
    facts.license = !wizard.state.license.empty();
    facts.runProgram = !wizard.state.settings.run.empty();
    facts.languageDialog = wizard.state.languageDialog;
    return facts;
}

// Which controls each group of the page table (wizard_pages.h) shows.
const struct {
    // The dialog control shown or hidden by the group below.
    int id;
    // A SHOWS_ bit tested by PageShows against the page's row; one group can cover several
    // controls, so the licence group covers both the text and the accept checkbox.
    unsigned group;
} kControls[] = {
    {ID_BODY, SHOWS_BODY},         {ID_LICENSE, SHOWS_LICENSE},       {ID_ACCEPT, SHOWS_LICENSE},
    {ID_RUN, SHOWS_RUN},           {ID_FOLDER, SHOWS_FOLDER},         {ID_BROWSE, SHOWS_FOLDER},
    {ID_SPACE, SHOWS_FOLDER},      {ID_PROGRESS, SHOWS_PROGRESS},     {ID_CURRENT_FILE, SHOWS_PROGRESS},
    {ID_BACK, SHOWS_BACK},
};

void ShowPage(WizardState& wizard, Page page) {
    HWND dialog = wizard.view.dialog;
    const PageRow& row = PageOf(page);
    WizardFacts facts = FactsOf(wizard);
    // The page is stored before anything is drawn, because PaintBackground reads it to decide
    // whether to draw the product's icon; the InvalidateRect at the end triggers that repaint.
    wizard.page = page;
    SetDlgItemTextW(dialog, ID_TITLE, Text(wizard.state.texts, row.title).c_str());
    SetDlgItemTextW(dialog, ID_BODY,
                    Format(wizard.state.texts, row.body, wizard.state.product, wizard.state.folder).c_str());
    for (const auto& control : kControls) {
        ShowWindow(GetDlgItem(dialog, control.id), PageShows(page, control.group, facts) ? SW_SHOW : SW_HIDE);
    }
    SetDlgItemTextW(dialog, IDOK, Text(wizard.state.texts, row.nextButton).c_str());
    // On the licence page Next starts enabled only if the accept box is already ticked, so coming
    // back to it with Back keeps an earlier acceptance.
    bool refused = row.next == NextAction::Accept && IsDlgButtonChecked(dialog, ID_ACCEPT) != BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, IDOK), row.next != NextAction::None && !refused);
    EnableWindow(GetDlgItem(dialog, IDCANCEL), row.cancel);
    // Each visit to the folder page refills the field from state.folder, the last folder Install
    // accepted, so text typed but never accepted is replaced.
    if ((row.controls & SHOWS_FOLDER) != 0) {
        SetDlgItemTextW(dialog, ID_FOLDER, wizard.state.folder.c_str());
        ShowSpace(wizard);
        SetFocus(GetDlgItem(dialog, ID_FOLDER));
    }
    if ((row.controls & SHOWS_PROGRESS) != 0) {
        // A fresh gauge from zero on each visit to the progress page, with its range matching the
        // kGaugeRange the install reports against.
        SendDlgItemMessageW(dialog, ID_PROGRESS, PBM_SETRANGE32, 0, kGaugeRange);
        SendDlgItemMessageW(dialog, ID_PROGRESS, PBM_SETPOS, 0, 0);
        SetDlgItemTextW(dialog, ID_CURRENT_FILE, L"");
    }
    wizard.state.log.Write("page %d", static_cast<int>(page));
    InvalidateRect(dialog, nullptr, TRUE);
}

int CALLBACK BrowseStart(HWND window, UINT message, LPARAM, LPARAM start) {
    // Once the browser is ready it selects the start path; lParam points into Browse's `start`
    // string, which outlives SHBrowseForFolderW.
    if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}

void Browse(WizardState& wizard) {
    std::wstring title = Text(wizard.state.texts, TEXT_BROWSE_TITLE);
    // The browser opens at the folder typed so far, or at the nearest one
    // above it that exists: the product's own is not there before the install.
    std::wstring start = NearestExistingFolder(DialogText(wizard.view.dialog, ID_FOLDER), FolderExists);
    BROWSEINFOW browse = {};
    browse.hwndOwner = wizard.view.dialog;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    if (!start.empty()) {
        browse.lpfn = BrowseStart;
        browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
    }
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    // Null means the user cancelled, and the field is left as it was.
    if (chosen == nullptr) return;
    wchar_t path[MAX_PATH];
    // Fails for a choice outside the file system, which then changes nothing; the item list is
    // still freed below.
    if (SHGetPathFromIDListW(chosen, path)) {
        // As other installers do: the product's own folder below the one
        // chosen, unless it was chosen itself.
        std::wstring folder = path;
        std::wstring own = TargetName(wizard.state, "", wizard.state.root.c_str());
        // Keeps only the last element; with no backslash find_last_of gives npos, and npos + 1
        // wraps to 0, so the whole string is kept.
        own = own.substr(own.find_last_of(L'\\') + 1);
        size_t slash = folder.find_last_of(L'\\');
        std::wstring last = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
        // Case-insensitive: with own "Prog", choosing "D:\prog" keeps it, "C:\Tools" becomes
        // "C:\Tools\Prog", and "C:\" becomes "C:\Prog" without a doubled backslash.
        if (lstrcmpiW(last.c_str(), own.c_str()) != 0) {
            folder += folder.empty() || folder.back() == L'\\' ? own : L"\\" + own;
        }
        SetDlgItemTextW(wizard.view.dialog, ID_FOLDER, folder.c_str());
    }
    CoTaskMemFree(chosen);
}

// The folder page's Next: the folder as typed, then the install with the
// progress page; back to the folder page when another folder may do.
void Install(WizardState& wizard) {
    HWND dialog = wizard.view.dialog;
    std::wstring folder = DialogText(dialog, ID_FOLDER);
    while (!folder.empty() && folder.back() == L' ') folder.pop_back();
    // NormalisedFolder returns empty for a folder it cannot use, and then the user is warned and
    // stays on the page.
    folder = NormalisedFolder(folder);
    if (folder.empty()) {
        ShowMessage(wizard.state, dialog, Text(wizard.state.texts, TEXT_NO_FOLDER), MB_ICONWARNING);
        return;
    }
    // The folder is stored before the checks, so when a check refuses, the folder page keeps this
    // folder on its next visit.
    wizard.state.folder = folder;
    // Either check may ask or warn the user; false leaves the wizard on the folder page.
    if (!EnoughSpace(wizard.state, dialog) || !ConfirmMove(wizard.state, dialog)) return;
    // Remembered so that a target that cannot be used brings the user back to this same page.
    Page from = wizard.page;
    ShowPage(wizard, NextPage(from, FactsOf(wizard)));
    // While this is true, Cancel asks before stopping instead of ending the dialog.
    wizard.installing = true;
    int exitCode = InstallOverPrevious(wizard.state, wizard.view);
    wizard.installing = false;
    if (exitCode == EXIT_INSTALLED) {
        // Steps from the progress page to the page after it.
        ShowPage(wizard, NextPage(wizard.page, FactsOf(wizard)));
        if (wizard.state.restartNeeded) {
            // Appended after ShowPage, which rewrites the body from the page table and would
            // otherwise drop the note.
            std::wstring body = DialogText(dialog, ID_BODY) + L"\n\n" + Text(wizard.state.texts, TEXT_RESTART_NEEDED);
            SetDlgItemTextW(dialog, ID_BODY, body.c_str());
        }
    } else if (exitCode == EXIT_TARGET || exitCode == EXIT_OTHER_PRODUCT) {
        ShowPage(wizard, from);  // the user may choose another folder
    } else {
        // Any other result ends the wizard, and that result becomes RunWizard's exit code.
        EndDialog(dialog, exitCode);
    }
}

// A prerequisite asked for a restart: the user restarts now or later.
void AskForRestart(WizardState& wizard) {
    std::wstring question = Text(wizard.state.texts, TEXT_RESTART_QUESTION);
    wizard.state.log.Write("question: %s", Utf8(question).c_str());
    int answer = MessageBoxW(wizard.view.dialog, question.c_str(),
                             Format(wizard.state.texts, TEXT_CAPTION, wizard.state.product).c_str(),
                             MB_YESNO | MB_ICONQUESTION);
    wizard.state.log.Write("answer: %s", answer == IDYES ? "yes, restart now" : "no, later");
    if (answer != IDYES) return;
    // Restarting needs the shutdown privilege, held but not enabled.
    HANDLE token = nullptr;
    // One privilege set to enabled; when looking it up or enabling it fails, ExitWindowsEx is
    // expected to refuse, and the log records that.
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
        if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    // The reason flags record a planned restart for an application's installation.
    bool begun = ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION |
                                               SHTDN_REASON_FLAG_PLANNED) != 0;
    wizard.state.log.Write("restart %s", begun ? "begun" : "refused by the system");
}

// The finish page's Next: the product started when asked, and the end.
void Finish(WizardState& wizard) {
    HWND dialog = wizard.view.dialog;
    const InstallState& state = wizard.state;
    // Starts the product only when a program is set and its checkbox, ticked by default in
    // InitializeWizard, is still ticked.
    if (!state.settings.run.empty() && IsDlgButtonChecked(dialog, ID_RUN) == BST_CHECKED) {
        std::wstring program = state.folder + L"\\" + state.settings.run;
        HINSTANCE started =
            ShellExecuteW(dialog, nullptr, program.c_str(), nullptr, state.folder.c_str(), SW_SHOWNORMAL);
        wizard.state.log.Write("started %s: %s", Utf8(program).c_str(),
                               reinterpret_cast<INT_PTR>(started) > 32 ? "yes" : "failed");
    }
    if (state.restartNeeded) AskForRestart(wizard);
    // The install succeeded whether or not the product started or the restart began.
    EndDialog(dialog, EXIT_INSTALLED);
}

void Next(WizardState& wizard) {
    // Each page's row in the page table says what its Next does.
    switch (PageOf(wizard.page).next) {
    case NextAction::Advance: ShowPage(wizard, NextPage(wizard.page, FactsOf(wizard))); return;
    case NextAction::Accept:
        if (IsDlgButtonChecked(wizard.view.dialog, ID_ACCEPT) == BST_CHECKED) {
            wizard.state.log.Write("licence accepted");
            ShowPage(wizard, NextPage(wizard.page, FactsOf(wizard)));
        }
        return;
    case NextAction::Install: Install(wizard); return;
    case NextAction::Finish: Finish(wizard); return;
    case NextAction::None: return;
    }
}

void Cancel(WizardState& wizard) {
    // On pages with no cancel the Cancel button is disabled (ShowPage), so this is reached by
    // closing the window; the install is already done then.
    if (!PageOf(wizard.page).cancel) {
        EndDialog(wizard.view.dialog, EXIT_INSTALLED);
    } else if (wizard.installing) {
        std::wstring question = Text(wizard.state.texts, TEXT_CANCEL_QUESTION);
        std::wstring caption = Format(wizard.state.texts, TEXT_CAPTION, wizard.state.product);
        // Asked from inside the progress report: the package library holds
        // its writing threads while the question is open.
        if (MessageBoxW(wizard.view.dialog, question.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
            wizard.state.log.Write("cancel requested");
            // Only sets the flag the ProgressView carries to the install; the wizard stays open
            // until InstallOverPrevious returns.
            wizard.view.cancelRequested = true;
        } else {
            wizard.state.log.Write("cancel declined: going on");
        }
    } else {
        wizard.state.log.Write("cancelled on page %d", static_cast<int>(wizard.page));
        EndDialog(wizard.view.dialog, EXIT_CANCELLED);
    }
}

RECT ControlRect(HWND dialog, int id) {
    RECT rect;
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    // Turns the control's screen rectangle into the dialog's client coordinates; the RECT is
    // passed as its two corner points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The classic look has no picture: the texts and fields begin at the left
// margin instead of beside the picture's place.
void UseWholeWidth(HWND dialog) {
    // Seven horizontal dialog units, converted to pixels for this dialog's font.
    RECT margin = {7, 0, 0, 0};
    MapDialogRect(dialog, &margin);
    for (int id : {ID_TITLE, ID_BODY, ID_FOLDER, ID_SPACE, ID_CURRENT_FILE, ID_PROGRESS, ID_LICENSE, ID_ACCEPT, ID_RUN}) {
        RECT rect = ControlRect(dialog, id);
        // Only the left edge moves; the right edge stays, so the width grows by as much as the
        // left edge moved.
        MoveWindow(GetDlgItem(dialog, id), margin.left, rect.top, rect.right - margin.left, rect.bottom - rect.top,
                   FALSE);
    }
}

// The product's icon (KVSETUP.EXE's icon 1, which qstpack --icon
// replaces) in the title bar, which then needs its system menu, and at the
// top right of the inner pages, beside a title made narrower for it.
void ShowProductIcon(WizardState& wizard, HWND dialog) {
    HINSTANCE instance = wizard.state.texts.instance;
    int small = GetSystemMetrics(SM_CXSMICON), large = GetSystemMetrics(SM_CXICON);
    // LR_SHARED: the system owns these icons, so WM_DESTROY frees only the picture, the font and
    // the brush.
    HANDLE caption = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, small, small, LR_SHARED);
    if (caption != nullptr) {
        SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(caption));
        // The caption shows the small icon only with a system menu and without the modal-frame
        // style; SWP_FRAMECHANGED makes the frame take the new styles.
        SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) | WS_SYSMENU);
        SetWindowLongPtrW(dialog, GWL_EXSTYLE, GetWindowLongPtrW(dialog, GWL_EXSTYLE) & ~WS_EX_DLGMODALFRAME);
        SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    wizard.pageIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, large, large, LR_SHARED));
    if (wizard.pageIcon == nullptr) return;
    RECT title = ControlRect(dialog, ID_TITLE);
    RECT client;
    GetClientRect(dialog, &client);
    // The icon is drawn at client.right - title.top - large (PaintBackground); for example, a
    // 500-pixel client, title top 10 and a 32-pixel icon put the icon at 458 and the title's right
    // edge at 453.
    int right = client.right - title.top - large - title.top / 2;  // as far from the edge as from the top
    // The title is narrowed only if it keeps a positive width.
    if (right > title.left)
        MoveWindow(GetDlgItem(dialog, ID_TITLE), title.left, title.top, right - title.left, title.bottom - title.top, FALSE);
}

void InitializeWizard(WizardState& wizard, HWND dialog) {
    wizard.view.dialog = dialog;
    SetWindowTextW(dialog, Format(wizard.state.texts, TEXT_CAPTION, wizard.state.product).c_str());
    SetDlgItemTextW(dialog, ID_BACK, Text(wizard.state.texts, TEXT_BACK).c_str());
    SetDlgItemTextW(dialog, IDCANCEL, Text(wizard.state.texts, TEXT_CANCEL).c_str());
    SetDlgItemTextW(dialog, ID_BROWSE, Text(wizard.state.texts, TEXT_BROWSE).c_str());
    SetDlgItemTextW(dialog, ID_ACCEPT, Text(wizard.state.texts, TEXT_ACCEPT).c_str());
    SetDlgItemTextW(dialog, ID_LICENSE, wizard.state.license.c_str());
    SetDlgItemTextW(dialog, ID_RUN, Format(wizard.state.texts, TEXT_RUN, wizard.state.product).c_str());
    CheckDlgButton(dialog, ID_RUN, BST_CHECKED);
    // Limits the folder field to 1024 characters.
    SendDlgItemMessageW(dialog, ID_FOLDER, EM_LIMITTEXT, 1024, 0);
    HICON icon = LoadIconW(wizard.state.texts.instance, MAKEINTRESOURCEW(1));
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ShowProductIcon(wizard, dialog);

    LOGFONTW font = {};
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    // Starts from the dialog's own font and makes it bold and half as large again; a negative
    // height keeps its sign, so -11 becomes -16.
    GetObjectW(dialogFont, sizeof font, &font);
    font.lfWeight = FW_BOLD;
    font.lfHeight = font.lfHeight * 3 / 2;
    wizard.titleFont = CreateFontIndirectW(&font);
    SendDlgItemMessageW(dialog, ID_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(wizard.titleFont), FALSE);
    // The brush paints the white band and the static controls on it, and is freed in WM_DESTROY.
    wizard.white = CreateSolidBrush(RGB(255, 255, 255));
    if (wizard.pictures != nullptr) {
        wizard.picture = static_cast<HBITMAP>(
            LoadImageW(wizard.pictures, MAKEINTRESOURCEW(kPictureBitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    }
    // Without a picture, the controls move left over its empty place.
    if (wizard.picture == nullptr) UseWholeWidth(dialog);
    // The first page also depends on the facts, such as whether a language dialog was shown.
    ShowPage(wizard, FirstPage(FactsOf(wizard)));
}

// White above the separator, the button face below it, the picture at the
// left: the bootstrap's wizard look.
void PaintBackground(WizardState& wizard, HDC dc) {
    RECT client;
    GetClientRect(wizard.view.dialog, &client);
    RECT separator = ControlRect(wizard.view.dialog, ID_SEPARATOR);
    RECT top = client, bottom = client;
    // The separator's top divides the white band from the button-face area.
    top.bottom = separator.top;
    bottom.top = separator.top;
    FillRect(dc, &top, wizard.white);
    FillRect(dc, &bottom, GetSysColorBrush(COLOR_BTNFACE));
    // The icon appears only on inner pages, in the place ShowProductIcon narrowed the title for.
    if (wizard.pageIcon != nullptr && wizard.page != PAGE_WELCOME && wizard.page != PAGE_FINISH) {
        RECT title = ControlRect(wizard.view.dialog, ID_TITLE);
        int size = GetSystemMetrics(SM_CXICON);
        DrawIconEx(dc, client.right - title.top - size, title.top, wizard.pageIcon, size, size, 0, nullptr, DI_NORMAL);
    }
    if (wizard.picture == nullptr) return;
    RECT area = ControlRect(wizard.view.dialog, ID_PICTURE_AREA);
    BITMAP bitmap;
    GetObjectW(wizard.picture, sizeof bitmap, &bitmap);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, wizard.picture);
    // HALFTONE smooths the picture when it is scaled to the area.
    SetStretchBltMode(dc, HALFTONE);
    // Stretched to the ID_PICTURE_AREA control's rectangle whatever the bitmap's own size.
    StretchBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory, 0, 0, bitmap.bmWidth,
               bitmap.bmHeight, SRCCOPY);
    // The old bitmap is put back before the memory DC is deleted, so the picture stays usable for
    // later paints.
    SelectObject(memory, old);
    DeleteDC(memory);
}

INT_PTR CALLBACK WizardProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Zero until WM_INITDIALOG stores it, so messages that arrive earlier find a null state, which
    // is why each branch checks it.
    WizardState* wizard = reinterpret_cast<WizardState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        // Stored before InitializeWizard, so the messages its calls send, such as EN_CHANGE from
        // filling the folder field, already find the state.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        InitializeWizard(*reinterpret_cast<WizardState*>(lParam), dialog);
        return TRUE;
    case WM_SHOWWINDOW:
        // When the wizard first appears, the bootstrap window is hidden.
        if (wParam && wizard != nullptr) HideBootstrapWindow(wizard->state.log);
        return FALSE;
    case WM_ERASEBKGND:
        if (wizard == nullptr) return FALSE;
        PaintBackground(*wizard, reinterpret_cast<HDC>(wParam));
        // Tells the dialog manager the background is erased, so the default erase does not paint
        // over it.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        // The folder field and the licence text keep the system's colours; every other static is
        // drawn transparently on the white brush.
        if (wizard == nullptr || reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, ID_FOLDER) ||
            reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, ID_LICENSE)) {
            return FALSE;
        }
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(wizard->white);
    }
    case WM_COMMAND:
        // The space figures follow the folder as it is typed.
        if (wizard != nullptr && LOWORD(wParam) == ID_FOLDER && HIWORD(wParam) == EN_CHANGE) {
            ShowSpace(*wizard);
            return TRUE;
        }
        // IDOK from the Enter key also arrives as BN_CLICKED.
        if (wizard == nullptr || HIWORD(wParam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK: Next(*wizard); return TRUE;
        case IDCANCEL: Cancel(*wizard); return TRUE;
        case ID_BACK:
            ShowPage(*wizard, PreviousPage(wizard->page, FactsOf(*wizard)));
            return TRUE;
        case ID_ACCEPT:
            // Next follows the accept checkbox on the licence page.
            EnableWindow(GetDlgItem(dialog, IDOK), IsDlgButtonChecked(dialog, ID_ACCEPT) == BST_CHECKED);
            return TRUE;
        case ID_BROWSE: Browse(*wizard); return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        // Closing the window goes through the same rules as Cancel; TRUE stops the default close.
        if (wizard != nullptr) Cancel(*wizard);
        return TRUE;
    case WM_DESTROY:
        if (wizard != nullptr) {
            if (wizard->picture) DeleteObject(wizard->picture);
            if (wizard->titleFont) DeleteObject(wizard->titleFont);
            if (wizard->white) DeleteObject(wizard->white);
            // Clears the dialog handle held in the view once the window is gone.
            wizard->view.dialog = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

int RunWizard(InstallState& state, HMODULE pictures) {
    // Lives on this stack frame for the whole modal loop, which keeps the pointer stored in
    // DWLP_USER valid.
    WizardState wizard{state, pictures, ProgressView()};
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    INT_PTR exitCode = DialogBoxParamW(state.texts.instance, MAKEINTRESOURCEW(kWizardDialog), nullptr, WizardProc,
                                       reinterpret_cast<LPARAM>(&wizard));
    // DialogBoxParamW gives -1 when the dialog could not be created, which becomes EXIT_MEMORY.
    return exitCode < 0 ? EXIT_MEMORY : static_cast<int>(exitCode);
}

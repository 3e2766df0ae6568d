/*
 * Test helpers for the user-interface tests. WorkFolder makes a unique folder under the temporary
 * folder, and StateScope points a fresh bootstrap state at it. StateScope also installs the
 * profile functions for the language file and a work-directory file system that only records
 * removals. ProgressWindowTest's members build in declaration order, so the folder exists before
 * the state refers to it. SetUp then loads the resource library copied into that folder. The
 * remaining helpers drive controls with window messages, act on a modal dialog from a thread
 * timer, and capture a window's client pixels.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "driver/bootstrap_state.h"
#include "driver/language.h"
#include "driver/platform_win32.h"
#include "driver/work_directory.h"
#include "test_windows.h"
#include "ui/progress_window.h"
#include "ui/resource_module.h"

// DropRecorded bumps these, and each StateScope resets them, so a test reads only the removals
// made during its own scope.
int removeWorkDirectoryCalls = 0;
std::string removedWorkDirectory;

namespace {

// The work directory's file system for a session-end test: it records the
// removal of the directory and touches nothing, so the test's folders stay.
unsigned NoDriveType(const char*) { return 0; }
FreeSpaceExFunction NoFreeSpaceEx() { return nullptr; }
int NoClusters(const char*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return 0; }
int NoProbe(const char*) { return 0; }
size_t NoEnvironment(const char*, char*, size_t) { return 0; }
int64_t NoTime() { return 0; }
// Returns the mode it is given.
unsigned KeepErrorMode(unsigned mode) { return mode; }
int NoPath(const char*) { return 0; }
int NoCreate(const char*, int) { return 0; }
int claimToken = 0;
// Every claim succeeds with the address of claimToken as its handle, and the int64_t out value is
// left untouched.
void* ClaimAny(const char*, int64_t*) { return &claimToken; }
void DropRecorded(void*, const char* path) {
    ++removeWorkDirectoryCalls;
    removedWorkDirectory = path;
}
void NoEntries(const char*, void (*)(const char*, void*), void*) {}
int NoAttributes(const char*, uint32_t) { return 0; }
// Positional initialiser: each function must sit at the index of its WorkDirectoryPlatform member,
// with the last member left null.
const WorkDirectoryPlatform kRecordingFileSystem = {
    NoDriveType, NoFreeSpaceEx, NoClusters, NoProbe,      NoEnvironment, NoTime,   KeepErrorMode, NoPath,
    ClaimAny,    DropRecorded,  NoEntries,  NoAttributes, NoPath,        NoCreate, NoPath,        nullptr,
};

}  // namespace

// Tries <temp>qstui<pid>_<serial> until CreateDirectoryA succeeds. serial is static, so later
// folders in the same process take new numbers, and a name that already exists moves on to the
// next serial.
WorkFolder::WorkFolder() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    static int serial = 0;
    for (;;) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "%sqstui%lu_%d", temp, GetCurrentProcessId(), serial++);
        if (CreateDirectoryA(name, nullptr)) {
            path_ = name;
            return;
        }
    }
}

// Only plain files directly inside are deleted. RemoveDirectoryA removes an empty folder only, so
// the folder stays if anything else is left in it.
WorkFolder::~WorkFolder() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                DeleteFileA((path_ + "\\" + found.cFileName).c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path_.c_str());
}

// ASSERT_TRUE returns from Copy alone and records the failure with the source path. The caller
// goes on, so SetUp checks the load after it.
void WorkFolder::Copy(const char* from, const char* to) const {
    std::string source = ProgramFolder() + "\\" + from;
    ASSERT_TRUE(CopyFileA(source.c_str(), (path_ + "\\" + to).c_str(), FALSE)) << source;
}

// On a failed open, ASSERT_NE leaves before fwrite can touch a null file.
void WorkFolder::Write(const char* name, const std::string& text) const {
    FILE* file = fopen((path_ + "\\" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// The state is created before its paths are filled in. snprintf cuts a path longer than kPathSize
// - 1 characters. The language file is expected at <work>\SETUP.LNG.
StateScope::StateScope(const WorkFolder& folder) {
    CreateBootstrapState(GetModuleHandleA(nullptr));
    snprintf(bootstrapState->workDirectoryPath, kPathSize, "%s", folder.path().c_str());
    snprintf(bootstrapState->languageFilePath, kPathSize, "%s\\SETUP.LNG", folder.path().c_str());
    SetLanguagePlatform(Win32LanguagePlatform());
    SetWorkDirectoryPlatform(&kRecordingFileSystem);
    removeWorkDirectoryCalls = 0;
    removedWorkDirectory.clear();
}

StateScope::~StateScope() {
    FreeModules();
    ReleaseBootstrapState();
}

// The library is copied into the work folder before LoadModules is asked for it by name. A failed
// load ends SetUp before the gauge class and message are registered.
void ProgressWindowTest::SetUp() {
    folder.Copy("BOOT0409.DLL", "BOOT0409.DLL");
    ASSERT_TRUE(LoadModules("BOOT0409.DLL"));
    RegisterGaugeClass(GetModuleHandleA(nullptr), "QSTBoot", "");
    bootstrapState->bootstrapMessage = RegisterWindowMessageA("QuillstoneBootstrap");
}

void ProgressWindowTest::TearDown() {
    // The window may already be gone, destroyed by the test or by its own dialog procedure.
    if (IsWindow(bootstrapState->progressWindow)) DestroyWindow(bootstrapState->progressWindow);
    UnregisterGaugeClass();
}

HWND ProgressWindowTest::Create(int templateId) {
    HWND window = CreateDialogRes(nullptr, MAKEINTRESOURCEA(templateId), nullptr, ProgressDialogProc, 0);
    bootstrapState->progressWindow = window;
    ShowWindow(window, SW_SHOW);
    return window;
}

std::string ProgressWindowTest::Text(HWND window) {
    char text[512] = "";
    GetDlgItemTextA(window, kProgressTextControl, text, sizeof text);
    return text;
}

// The gauge control's data is read from a window property. The result is null when the property is
// not set.
const GaugeData* ProgressWindowTest::Gauge() {
    HWND gauge = GetDlgItem(bootstrapState->progressWindow, kProgressGaugeControl);
    return static_cast<const GaugeData*>(GetPropA(gauge, kGaugeDataProperty));
}

namespace {

// Only one pending action exists at a time, and a later ActOnNextDialog replaces an earlier one.
std::function<void(HWND)> pendingAct;

// Fires every 50 ms until the thread shows a visible dialog. Then the timer is killed and the
// action is moved out and cleared before it runs, so the action may queue another one for the next
// dialog.
void CALLBACK ActTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindThreadDialog();
    if (dialog == nullptr || !pendingAct) return;
    KillTimer(nullptr, timer);
    auto act = std::move(pendingAct);
    pendingAct = nullptr;
    act(dialog);
}

}  // namespace

void ActOnNextDialog(std::function<void(HWND)> act) {
    pendingAct = std::move(act);
    // With a null window, this is a thread timer, dispatched by whichever message loop runs on
    // this thread, including a modal dialog's.
    SetTimer(nullptr, 0, 50, ActTimer);
}

void DoubleClickListItem(HWND list, int index) {
    RECT item;
    SendMessageA(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
    // The point is 4 pixels inside the item's left edge and halfway down it. For an item with top
    // 16 and bottom 32, y is 24.
    LPARAM at = MAKELPARAM(item.left + 4, (item.top + item.bottom) / 2);
    // Down, up, double-click and up form the sequence a real double click produces.
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(list, WM_LBUTTONUP, 0, at);
    SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageA(list, WM_LBUTTONUP, 0, at);
}

void ClickButton(HWND dialog, int id) {
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

std::vector<std::string> ListTexts(HWND list) {
    std::vector<std::string> texts;
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[256] = "";
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        texts.push_back(text);
    }
    return texts;
}

// A negative height makes a top-down bitmap, so row 0 is the top row. Each 32-bit pixel holds blue
// in its low byte. GdiFlush makes sure the drawing has finished before the bits are copied.
ClientPixels::ClientPixels(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    width_ = client.right;
    height_ = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    GdiFlush();
    const unsigned* pixels = static_cast<const unsigned*>(bits);
    bits_.assign(pixels, pixels + width_ * height_);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

COLORREF ClientPixels::Pixel(int x, int y) const {
    // at throws on an index past the end. Example: a stored 0x00112233 gives red 0x11, green 0x22
    // and blue 0x33, so the result is 0x00332211.
    unsigned bgr = bits_.at(static_cast<size_t>(y) * width_ + x);
    return RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
}

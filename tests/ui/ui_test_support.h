// Helpers of the user-interface tests: a fresh work directory holding copies
// of the built libraries, the bootstrap state, a language file, pixels, and
// a way to act on a modal dialog the way a person would.
#ifndef TESTS_UI_UI_TEST_SUPPORT_H
#define TESTS_UI_UI_TEST_SUPPORT_H

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_windows.h"
#include "ui/gauge.h"

// Work directories removed through RemoveWorkDirectory while a StateScope
// lives, with the path of the last one. Nothing is removed: the work
// directory's file system is a double that only records.
extern int removeWorkDirectoryCalls;
extern std::string removedWorkDirectory;

// A new empty folder under the temporary folder, removed with its files
// by the destructor; it becomes bootstrapState->workDirectoryPath.
class WorkFolder {
public:
    WorkFolder();
    ~WorkFolder();
    const std::string& path() const { return path_; }
    // Copies <program folder>\from to <work>\to.
    void Copy(const char* from, const char* to) const;
    void Write(const char* name, const std::string& text) const;

private:
    std::string path_;
};

// Creates the bootstrap state (fresh, all fields at their start values)
// pointing at `folder`, installs the platform's profile functions for the
// language file and the recording double for the work directory; releases
// the state on destruction, and frees the resource libraries.
class StateScope {
public:
    explicit StateScope(const WorkFolder& folder);
    ~StateScope();
};

// The progress window's surroundings as the run sequence makes them: a work
// folder and the state, BOOT0409.DLL loaded, the gauge class and the
// registered message; the window destroyed at the end.
class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Creates the window from `templateId`, keeps it as progressWindow and shows it.
    HWND Create(int templateId);
    std::string Text(HWND window);
    const GaugeData* Gauge();

    WorkFolder folder;
    StateScope state{folder};
};

// Runs `act` on the first dialog that this thread shows, from a timer that
// the dialog's own modal loop dispatches.
void ActOnNextDialog(std::function<void(HWND)> act);

// Selects list item `index` and double-clicks it with the mouse messages.
void DoubleClickListItem(HWND list, int index);
// Clicks button `id` of `dialog`.
void ClickButton(HWND dialog, int id);
// The texts of all list entries, in list order.
std::vector<std::string> ListTexts(HWND list);

// Pixels of a window's client area painted through WM_PRINTCLIENT into a
// 32-bit bitmap; Pixel returns 0x00BBGGRR like GetSysColor.
class ClientPixels {
public:
    explicit ClientPixels(HWND window);
    COLORREF Pixel(int x, int y) const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<unsigned> bits_;
};

#endif

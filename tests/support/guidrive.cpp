// guidrive: drives the windows of a running program from a script.
//
//   guidrive [--out FILE] COMMAND [--pid N] [--class NAME] [--caption TEXT]
//            [--has ID] [--timeout MS] [ARGUMENTS]
//
//   wait             wait for the window; print its handle, class and caption
//   dump             wait, then print the window and each child control:
//                    id, class, text, and a list box's entries (selected: *);
//                    "default ID" after the default push button. A control
//                    that is not visible (a page not shown yet keeps its
//                    controls hidden) is "hidden ID", not "control ID", so a
//                    script that waits for a control waits for its page
//   select ID TEXT   select the entry TEXT of list box ID
//   press ID         press button ID (1 OK, 2 Cancel)
//   click ID         click button ID (a check box changes its state)
//   settext ID TEXT  put TEXT into edit box ID
//   gauge ID         print the position of gauge control ID
//   gone             wait until the window is hidden or destroyed
//   title [ID]       print the window's caption (or control ID's text) in
//                    UTF-8, whatever the system's code page
//   entries ID       print each entry of list box ID in UTF-8, one a line
//   move X Y         move the window's top-left corner to X, Y (a screenshot
//                    of two windows that would overlap)
//
// The window is a visible top-level window matching every selector given
// (a message box: --class "#32770"; --has ID: it has a child control ID).
// Exit status 0 on success, 1 when the window did not appear in time or the
// command failed, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/gui_driver.h"

namespace {

FILE* out = stdout;

std::string Utf8(const wchar_t* text) {
    char utf8[4096] = "";
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

BOOL CALLBACK DumpChild(HWND child, LPARAM) {
    int id = GetDlgCtrlID(child);
    std::string className = guidrive::ClassOf(child);
    fprintf(out, "%s %d class=%s text=%s\n", IsWindowVisible(child) ? "control" : "hidden", id, className.c_str(),
            guidrive::TextOf(child).c_str());
    // The button Enter presses (a message box's default).
    if (lstrcmpiA(className.c_str(), "Button") == 0 && (GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        fprintf(out, "default %d\n", id);
    if (lstrcmpiA(className.c_str(), "ListBox") == 0) {
        int selected = guidrive::SelectedIndex(child);
        int i = 0;
        for (const std::string& entry : guidrive::ListEntries(child))
            fprintf(out, "  entry%s %s\n", i++ == selected ? "*" : "", entry.c_str());
    }
    return TRUE;
}

int Usage() {
    fprintf(stderr, "usage: guidrive [--out FILE] wait|dump|select ID TEXT|press ID|click ID|settext ID TEXT|gauge ID|gone|title [ID]|entries ID|move X Y "
                    "[--pid N] [--class NAME] [--caption TEXT] [--has ID] [--timeout MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    DWORD pid = 0, timeout = 10000;
    int hasControl = 0;
    const char* className = nullptr;
    const char* caption = nullptr;
    const char* command = nullptr;
    const char* operands[2] = {nullptr, nullptr};
    int operandCount = 0;
    for (int i = 1; i < argc; ++i) {
        bool more = i + 1 < argc;
        if (!strcmp(argv[i], "--out") && more) {
            out = fopen(argv[++i], "w");
            if (!out) return 2;
        } else if (!strcmp(argv[i], "--pid") && more) {
            pid = strtoul(argv[++i], nullptr, 0);
        } else if (!strcmp(argv[i], "--class") && more) {
            className = argv[++i];
        } else if (!strcmp(argv[i], "--caption") && more) {
            caption = argv[++i];
        } else if (!strcmp(argv[i], "--has") && more) {
            hasControl = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--timeout") && more) {
            timeout = strtoul(argv[++i], nullptr, 0);
        } else if (!command) {
            command = argv[i];
        } else if (operandCount < 2) {
            operands[operandCount++] = argv[i];
        } else {
            return Usage();
        }
    }
    if (!command) return Usage();

    HWND window = guidrive::WaitForWindow(pid, className, caption, timeout, hasControl);
    if (!window) {
        fprintf(out, "no window\n");
        return 1;
    }
    std::string cmd = command;
    int status = 0;
    if (cmd == "wait" || cmd == "dump") {
        fprintf(out, "window %p class=%s caption=%s\n", static_cast<void*>(window), guidrive::ClassOf(window).c_str(),
                guidrive::TextOf(window).c_str());
        if (cmd == "dump") EnumChildWindows(window, DumpChild, 0);
    } else if (cmd == "select" && operandCount == 2) {
        status = guidrive::SelectEntry(GetDlgItem(window, atoi(operands[0])), operands[1]) ? 0 : 1;
    } else if (cmd == "press" && operandCount == 1) {
        status = guidrive::PressButton(window, atoi(operands[0])) ? 0 : 1;
    } else if (cmd == "click" && operandCount == 1) {
        // A real click: a check box changes its state, then tells its dialog.
        status = PostMessageA(GetDlgItem(window, atoi(operands[0])), BM_CLICK, 0, 0) ? 0 : 1;
    } else if (cmd == "settext" && operandCount == 2) {
        status = guidrive::TypeText(window, atoi(operands[0]), operands[1]) ? 0 : 1;
    } else if (cmd == "gauge" && operandCount == 1) {
        int position = guidrive::GaugePosition(GetDlgItem(window, atoi(operands[0])));
        fprintf(out, "gauge %d\n", position);
        status = position < 0;
    } else if (cmd == "title" && operandCount <= 1) {
        HWND shown = operandCount == 1 ? GetDlgItem(window, atoi(operands[0])) : window;
        wchar_t title[1024] = L"";
        GetWindowTextW(shown, title, 1024);
        fprintf(out, "%s\n", Utf8(title).c_str());
        status = shown == nullptr;
    } else if (cmd == "entries" && operandCount == 1) {
        HWND list = GetDlgItem(window, atoi(operands[0]));
        LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t entry[512] = L"";
            if (SendMessageW(list, LB_GETTEXTLEN, i, 0) < 512) SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(entry));
            fprintf(out, "%s\n", Utf8(entry).c_str());
        }
        status = list == nullptr;
    } else if (cmd == "move" && operandCount == 2) {
        status = SetWindowPos(window, nullptr, atoi(operands[0]), atoi(operands[1]), 0, 0,
                              SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
    } else if (cmd == "gone") {
        status = guidrive::WaitUntilGone(window, timeout) ? 0 : 1;
    } else {
        return Usage();
    }
    if (out != stdout) fclose(out);
    return status;
}

// The bootstrap's entry point: restrict library loading to the system
// directory, turn off input methods, install the Win32 tables of the
// driver's seams, split the command line, run the sequence, clean up, and
// exit with the run's exit code (the setup program's when it ran).
#include <windows.h>
#include <imm.h>

#include <cstdlib>

#include "bootstrap/run_sequence.h"
#include "driver/command_line.h"
#include "driver/language.h"
#include "driver/platform_win32.h"
#include "driver/run_log.h"
#include "driver/run_report.h"
#include "driver/work_directory.h"
#include "ui/user_interface.h"

// The C++ runtime's default handler for an uncaught exception prints its
// demangled type, which links the whole demangler (about 46 KB) into a
// program without a console. No exception leaves the package library, which
// catches its own; should one ever escape, ending the process is all that
// the default handler would do here as well.
namespace __gnu_cxx {
void __verbose_terminate_handler() { abort(); }
}  // namespace __gnu_cxx

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR tail, int) {
    RestrictLibrarySearch();
    // No window of the bootstrap takes typed text, and an input method's
    // window would bring the COM runtime into the process with the first
    // window, before the progress window could show.
    ImmDisableIME(0);
    // The driver reaches the system and the user interface only through
    // these; the executable is the one place where both sides meet.
    SetWorkDirectoryPlatform(Win32WorkDirectoryPlatform());
    SetWorkDirectoryInterface(WorkDirectoryUserInterface());
    SetMessageSink(ShowMessageBox);
    SetLanguagePlatform(Win32LanguagePlatform());
    SetRunLogPlatform(Win32RunLogPlatform());
    SplitCommandLine();
    DWORD exitCode = RunBootstrap(instance, tail ? tail : "");
    ShutdownBootstrap();
    LogEvent("exit code %lu", static_cast<unsigned long>(exitCode));
    CloseRunLog();
    return static_cast<int>(exitCode);
}

// The bootstrap's entry point: restrict library loading to the system
// directory, split the command line, run the sequence, clean up, and turn the
// outcome into the exit code (0: the setup program was reached, 1: stopped).
#include <windows.h>

#include "driver/command_line.h"
#include "driver/run_sequence.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR tail, int) {
    RestrictLibrarySearch();
    SplitCommandLine();
    int completed = RunBootstrap(instance, tail ? tail : "");
    ShutdownBootstrap();
    return completed ? 0 : 1;
}

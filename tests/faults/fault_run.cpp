// fault_run TEMPDIR PROGRAM [ARGS...]: runs an installer with TEMP and TMP set
// to TEMPDIR, presses OK in each message box it shows, and prints
//   exit=<code> timedout=<0|1> left=<work directories left in TEMPDIR>
//   box=<caption>|<text>        (one line per box)
// for the shell tests (full disk, signed installers). Its own exit code is 0
// when it could start the program, 2 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>

#include "installer_run.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fault_run TEMPDIR PROGRAM [ARGS...]\n");
        return 2;
    }
    faults::RunOptions options;
    options.temp = faults::Wide(argv[1]);
    for (int i = 3; i < argc; i++) {
        if (i > 3) options.arguments += L" ";
        options.arguments += faults::Wide(argv[i]);
    }
    faults::RunResult result = faults::RunInstaller(faults::Wide(argv[2]), options);
    if (!result.started) {
        fprintf(stderr, "fault_run: cannot start %s (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    printf("exit=%lu timedout=%d left=%u\n", result.exitCode, result.timedOut ? 1 : 0,
           static_cast<unsigned>(faults::WorkDirectoriesIn(options.temp).size()));
    for (const std::string& box : result.boxes) {
        std::string line = box;
        for (char& c : line) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        printf("box=%s\n", line.c_str());
    }
    fflush(stdout);
    return 0;
}

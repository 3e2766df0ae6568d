// The reference setup program's command line, as the bootstrap hands it on:
//   KVSETUP.EXE "/b<installer>" [the installer's own arguments]
// Portable: parsed from the whole command line, so that Linux tests reach it.
#ifndef SETUP_SETUP_OPTIONS_H
#define SETUP_SETUP_OPTIONS_H

#include <string>

struct SetupOptions {
    std::wstring installer;  // after /b
    bool silent = false;     // /s or /S
    std::wstring logPath;    // after /v or /V
    std::wstring folder;     // after /D=, to the end of the line
    // The uninstaller's second run, from its copy in TEMP (never given by
    // hand): /u<install folder> and /h<pipe>,<first run's process>.
    std::wstring uninstallFolder;
    std::wstring handles;
};

// Reads `commandLine` (the whole line, program included). `program` is this
// program's own path: the bootstrap puts it in front without quotes, so it
// may hold blanks; when the line does not begin with it, the first argument
// is taken as the program by the usual quoting rules.
//   /b<path>   the installer, quoted as one argument ("/bC:\My Setup.exe")
//   /s, /S     unattended: no window at all
//   /v<path>   append a log of the run to <path> (quote it when it has blanks)
//   /D=<path>  the install folder; the last option, taking the rest of the
//              line as it stands (blanks included, no quotes needed)
//   /u<path>, /h<a>,<b>  the uninstaller's second run (see uninstaller.h)
// Other arguments (the bootstrap's /l0407, say) are left alone.
SetupOptions ParseSetupCommandLine(const std::wstring& commandLine, const std::wstring& program);

#endif

// The reference setup program's command line, as the bootstrap hands it on:
//   KVSETUP.EXE "/b<installer>" [the installer's own arguments]
// Portable: parsed from the whole command line, so that Linux tests reach it.
#ifndef SETUP_SETUP_OPTIONS_H
#define SETUP_SETUP_OPTIONS_H

#include <string>
#include <vector>

struct SetupOptions {
    std::wstring installer;  // after /b
    bool silent = false;     // /s or /S
    bool languageGiven = false;  // /l with a value: the bootstrap showed no language dialog
    std::wstring logPath;    // after /v or /V
    std::wstring folder;     // after /D=, to the end of the line
    bool allowDowngrade = false;  // /allowdowngrade: a silent run replaces a newer version
    bool replaceOtherScope = false;  // /replaceotherscope: a silent run replaces the other scope's install
    std::vector<std::wstring> unknown;  // arguments not understood, as given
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
//   /s         unattended: no window at all
//   /v<path>   append a log of the run to <path> (quote it when it has blanks)
//   /l<key>    the bootstrap's language option: only noted (languageGiven)
//   /allowdowngrade  a silent run installs over a newer version (the
//              wizard still asks); a word of its own, case-blind, never in
//              a group
//   /replaceotherscope  a silent run replaces the product's install in
//              the other scope (per-user against machine-wide) instead of
//              refusing; a word of its own as /allowdowngrade
//   /D=<path>  the install folder; the last option, taking the rest of the
//              line as it stands (blanks included, no quotes needed)
//   /u<path>, /h<a>,<b>  the uninstaller's second run (see uninstaller.h)
// As the bootstrap reads its options: letters are case-blind, several may
// share one slash (/sv LOG), and the last letter of a group that takes a
// value takes the rest of the group or, when nothing is left, the next
// argument. Anything else, an unknown letter or an argument without a
// slash, lands in `unknown`: the caller refuses it rather than guess.
SetupOptions ParseSetupCommandLine(const std::wstring& commandLine, const std::wstring& program);

#endif

// Where a product goes on the customer's machine, and what the install asks
// of the system, decided from the packing-time scope and the folders the
// system names. Portable: the Win32 side supplies the folders
// (SHGetFolderPath), tests supply their own.
#ifndef SETUP_INSTALL_FOLDER_H
#define SETUP_INSTALL_FOLDER_H

#include <string>

enum class InstallScope { Machine, User };

// "machine" or "user" (any case); anything else is machine, the default.
InstallScope ScopeNamed(const std::wstring& text);

struct SystemFolders {
    std::wstring programFiles;  // the program folder for 32-bit programs
    std::wstring localAppData;  // the user's local application data
};

// The default install folder for the stored root `root`
// ("C:\Program Files\Example"):
//  - machine scope: a root below "<drive>:\Program Files" or
//    "<drive>:\Program Files (x86)" moves below `folders.programFiles`,
//    whatever drive and name the system gives it; another root stays as
//    stored;
//  - user scope: "<localAppData>\Programs\<the root's last folder>".
// An empty system folder leaves the root as stored.
std::wstring DefaultInstallFolder(const std::wstring& root, InstallScope scope, const SystemFolders& folders);

// A full folder path (/D=, the folder page) as it is used: '/' made '\\',
// a run of separators one, "." parts dropped and each ".." taking away the
// folder before it (never the drive or the \\server\share it is on), no
// separator at the end but a drive root's ("C:/Apps/../Example/" gives
// "C:\Example"). Resolved before any folder is made, so that nothing is
// made where the unresolved path pointed. Empty when `path` is no full path
// (a drive letter with ":\" or "\\server\share"; "\\?\" and "\\.\"
// device paths are none).
std::wstring NormalisedFolder(const std::wstring& path);

// True when a part of the relative UTF-8 `path` ('\\' or '/' between parts)
// is a device name Windows reserves, which no file can have: CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9 (also with the
// digits 1, 2, 3 written raised), in any case, with or without an
// extension, blanks before it ignored ("COM1.log", "con .txt").
bool NamesDevice(const std::string& path);

#endif

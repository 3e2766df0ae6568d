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

#endif

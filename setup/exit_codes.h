// KVSETUP.EXE's exit codes as an install (the uninstaller's are in
// uninstaller.h). Also in the README; tests read them.
//   0  installed
//   1  cancelled by the user; nothing of this run is left behind, an earlier
//      install is as it was
//   2  started without an installer (/b), or /D= without a full path
//      ('/' or '\\' between its parts, "." and ".." resolved first)
//   3  the install folder cannot be written (no rights, disk full, a link
//      inside it, a file or folder in the way; the message names it)
//   4  the installer cannot be read or is damaged (also: a product file
//      named after a device, as CON or COM1.log)
//   5  out of memory
//   6  a silent machine-wide install started without administrator rights
//   7  a silent install found a file it replaces, or one of the earlier
//      version it removes, in use by another program; nothing was written
//      (the log names the file and, where the system can tell, the program)
//   8  a newer version of the product is installed: refused in a silent
//      run, or the user said No to replacing it with this older one
//   9  the install folder holds another product's install (its
//      uninstall.dat names another identity), or another product's entry
//      stands under this product's key; nothing written, the log names it
//      (the wizard names the product and goes back to the folder page)
//  10  the install folder holds an unfinished install's journal that Setup
//      cannot prove its own (its token is not the one the product's entry
//      holds for this folder, or it is damaged); nothing written; the log
//      names it
//  11  the product's programs cannot run on this Windows (a 64-bit product
//      on a 32-bit Windows, an arm64 one on an x64 Windows, an
//      architecture this program does not know); nothing written, the log
//      and the message say why
//  12  a volume of an installer cut into volumes (qstpack installer
//      --split) is not beside it: not found in a silent run (the log names
//      the file), or Cancel where Setup asked for it; nothing written
//  13  the product is installed in the other scope (per-user against
//      machine-wide) and a silent run has no /replaceotherscope; nothing
//      written, the log names the other install
//  14  a prerequisite (--prerequisite) failed, or could not be started:
//      nothing of the product was written; the log and the message name it
//      and its exit code
// 3010 installed, and a prerequisite asks for a restart to complete
//      (ERROR_SUCCESS_REBOOT_REQUIRED, as Windows Installer ends)
// An install over an earlier one is one transaction (install_transaction.h):
// whatever fails, is cancelled or killed, the earlier version stays as it
// was, and a killed run's leftovers are put back by the next run.
#ifndef SETUP_EXIT_CODES_H
#define SETUP_EXIT_CODES_H

enum SetupExit : int {
    EXIT_INSTALLED = 0,
    EXIT_CANCELLED = 1,
    EXIT_USAGE = 2,
    EXIT_TARGET = 3,
    EXIT_DAMAGED = 4,
    EXIT_MEMORY = 5,
    EXIT_NEEDS_ADMIN = 6,
    EXIT_IN_USE = 7,
    EXIT_NEWER_INSTALLED = 8,
    EXIT_OTHER_PRODUCT = 9,
    EXIT_FOREIGN_JOURNAL = 10,
    EXIT_ARCHITECTURE = 11,
    EXIT_MISSING_VOLUME = 12,
    EXIT_OTHER_SCOPE = 13,
    EXIT_PREREQUISITE = 14,
    EXIT_RESTART_NEEDED = 3010,
};

// The exit code of a package library or transaction result (qstpkg.h,
// install_transaction.h) at the end of an install.
int ExitCodeOf(int result);

#endif

// Assembling a self-extracting installer: the bootstrap executable's image,
// optionally with its settings block replaced, followed by one package. The
// bootstrap finds the package by the backward scan for its end record.
#ifndef TOOLS_INSTALLER_H
#define TOOLS_INSTALLER_H

#include <string>

// Writes `output` = `bootstrap` (its settings block replaced by the file
// `settings` unless that is empty) + the package `package`. The package must
// be a single volume: the bootstrap cannot ask for further volumes. Returns
// EXIT_OK, or an exit code with `reason` naming the file at fault.
int MakeInstaller(const std::string& bootstrap, const std::string& package, const std::string& settings,
                  const std::string& output, std::string* reason);

#endif

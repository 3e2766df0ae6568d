// Assembling a self-extracting installer: the bootstrap executable's image,
// optionally with its settings block replaced, followed by one package. The
// bootstrap finds the package by the backward scan for its end record.
#ifndef TOOLS_INSTALLER_H
#define TOOLS_INSTALLER_H

#include <cstdint>
#include <string>
#include <vector>

// Writes `output` = `bootstrap` (its settings block replaced by the file
// `settings` unless that is empty) + the package `package`. The package must
// be a single volume: the bootstrap cannot ask for further volumes. Returns
// EXIT_OK, or an exit code with `reason` naming the file at fault.
int MakeInstaller(const std::string& bootstrap, const std::string& package, const std::string& settings,
                  const std::string& output, std::string* reason);

// The image that goes in front of the package of the installer `output`:
// `bootstrap` read and checked (an executable, not a library, with the
// settings block and no package behind it yet), its settings block replaced
// by the file `settings` unless that is empty. Returns EXIT_OK with `image`,
// or an exit code with `reason` naming the file at fault (EXIT_USAGE when an
// input is `output` itself).
int LoadBootstrapImage(const std::string& bootstrap, const std::string& settings, const std::string& output,
                       std::vector<uint8_t>* image, std::string* reason);

#endif

// The processor architecture of a product, read from its programs: the
// machine field of each .exe and .dll file's PE header, and the one
// architecture the setup program is told (SETUP.LNG's Architecture key),
// which decides the program folder and registry view of the install.
// Reads files only; no Windows API.
#ifndef TOOLS_PE_MACHINE_H
#define TOOLS_PE_MACHINE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The machine field of the PE image `file` (0x14C i386, 0x8664 x64, 0xAA64
// arm64, ...). False when the file cannot be read or is no PE image.
bool ReadPeMachine(const std::filesystem::path& file, uint16_t* machine);

// "x86", "x64" or "arm64" for those three machines; "" for any other.
std::string ArchOfMachine(uint16_t machine);

// A program of the product: its path for messages and its machine.
struct ProgramMachine {
    std::string name;
    uint16_t machine;
};

// The architecture chosen and, for the tool's report, why.
struct ArchChoice {
    std::string arch;  // "x86", "x64" or "arm64"
    std::string why;
};

// The product's architecture: `given` (--arch) when not empty; else that of
// `programs` when every one is of the same of the three known machines;
// else x86 (no program, programs of different machines, or of another
// machine), which installs as every product did before the choice
// existed. `why` names the programs that decided it, or one of each side
// of a disagreement, and says when --arch overrides what the programs are.
ArchChoice ChooseProductArch(const std::string& given, const std::vector<ProgramMachine>& programs);

// The line (CR LF) of SETUP.LNG's [Setup] section for `arch`:
// "Architecture=x64" or "Architecture=arm64"; none for x86, the setup
// program's default, so an x86 product's installer stays as it was.
std::string ArchKey(const std::string& arch);

#endif

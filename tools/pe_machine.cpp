// A product's architecture from its programs' PE headers (pe_machine.h).
#include "pe_machine.h"

#include <cstdio>

#include "archive/archive_locate_pe.h"
#include "tool_platform.h"

namespace {

bool ReadFromFile(const void* source, uint32_t offset, void* bytes, size_t length) {
    // The callback receives the FILE as a const pointer; the cast restores it for fseek and fread,
    // and the offset passes to fseek as long.
    FILE* file = const_cast<FILE*>(static_cast<const FILE*>(source));
    return fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && fread(bytes, 1, length, file) == length;
}

std::string MachineText(uint16_t machine) {
    // Known machines read as their architecture name, any other as "of machine" with four hex
    // digits, e.g. 0x1234 gives "of machine 0x1234", which fits the "is ..." and "are ..." wording
    // of the messages.
    std::string arch = ArchOfMachine(machine);
    if (!arch.empty()) return arch;
    char text[16];
    snprintf(text, sizeof text, "0x%04X", machine);
    return std::string("of machine ") + text;
}

}  // namespace

bool ReadPeMachine(const std::filesystem::path& file, uint16_t* machine) {
    FILE* in = OpenInputFile(file);
    if (in == nullptr) return false;
    PeHeaders headers;
    // The machine comes right after the "PE\0\0" signature, whatever the
    // optional header's kind.
    PeHeadersResult read = ReadPeHeaders(ReadFromFile, in, &headers);
    uint8_t bytes[2];
    // Headers read only as far as the signature suffice: an unknown optional-header magic or a
    // cut-off optional header still yields the machine, two little-endian bytes four past the
    // signature's offset.
    bool ok = (read == PeHeadersResult::Read || read == PeHeadersResult::UnknownMagic ||
               read == PeHeadersResult::OptionalCutOff) &&
              ReadFromFile(in, headers.signature + 4, bytes, 2);
    // The file is closed on both paths, and machine is left untouched on failure.
    fclose(in);
    if (ok) *machine = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return ok;
}

std::string ArchOfMachine(uint16_t machine) {
    switch (machine) {
    case 0x014C: return "x86";
    case 0x8664: return "x64";
    case 0xAA64: return "arm64";
    default: return std::string();
    }
}

ArchChoice ChooseProductArch(const std::string& given, const std::vector<ProgramMachine>& programs) {
    ArchChoice choice;
    const ProgramMachine* other = nullptr;  // the first program of another machine than the first one's
    for (const ProgramMachine& program : programs) {
        // Only the first program whose machine differs from the first program's is kept, for the
        // message.
        if (other == nullptr && program.machine != programs.front().machine) other = &program;
    }
    if (!given.empty()) {
        choice.arch = given;
        choice.why = "as --arch says";
        // With an explicit architecture, a note is added only when all programs agree and their
        // text differs; e.g. --arch x64 with every program 0x014C adds "though the product's
        // programs are x86".
        if (!programs.empty() && other == nullptr && MachineText(programs.front().machine) != given) {
            choice.why += ", though the product's programs are " + MachineText(programs.front().machine);
        }
        return choice;
    }
    // x86 is the result for every case below but the last.
    choice.arch = "x86";
    if (programs.empty()) {
        choice.why = "the product has no .exe or .dll program; --arch sets another";
    } else if (other != nullptr) {
        choice.why = "the product's programs disagree (" + programs.front().name + " is " +
                     MachineText(programs.front().machine) + ", " + other->name + " " + MachineText(other->machine) +
                     "); --arch sets another";
    } else if (ArchOfMachine(programs.front().machine).empty()) {
        choice.why = "the product's programs are " + MachineText(programs.front().machine) +
                     ", which the setup program does not know; --arch sets another";
    } else {
        choice.arch = ArchOfMachine(programs.front().machine);
        // One program is named; several are counted.
        choice.why = programs.size() == 1 ? "its program " + programs.front().name + " is " + choice.arch
                                          : "its " + std::to_string(programs.size()) + " programs are " + choice.arch;
    }
    return choice;
}

// x86 yields an empty string, so no line is added.
std::string ArchKey(const std::string& arch) { return arch == "x86" ? "" : "Architecture=" + arch + "\r\n"; }

// A product's machine against the system's (product_arch.h).
#include "product_arch.h"

#include <cwctype>

#include "install_record.h"

// Lower-cases each wide character before matching, so "X64" and "x64" both give X64; an empty name
// gives X86, and a name such as "ia64" gives Unknown.
Machine MachineNamed(const std::wstring& name) {
    std::wstring lower;
    for (wchar_t c : name) lower += static_cast<wchar_t>(towlower(c));
    if (lower.empty() || lower == L"x86") return Machine::X86;
    if (lower == L"x64") return Machine::X64;
    if (lower == L"arm64") return Machine::Arm64;
    return Machine::Unknown;
}

const char* MachineName(Machine machine) {
    // Unknown falls to the default branch, so every Machine value maps to a non-null string.
    switch (machine) {
    case Machine::X86: return "x86";
    case Machine::X64: return "x64";
    case Machine::Arm64: return "arm64";
    default: return "unknown";
    }
}

Placement PlaceProduct(Machine product, Machine system) {
    Placement placement;
    // An x86 product keeps the defaults: it runs, is not native, and has no reason set.
    if (product == Machine::X86) return placement;
    if (product == Machine::Unknown) {
        placement.runs = false;
        placement.why = "the installer names a processor architecture this setup program does not know";
        return placement;
    }
    // Set before the check below, so a refused 64-bit product still reports native as true.
    placement.native = true;
    // An arm64 Windows runs x64 programs through its emulation; nothing
    // else runs another machine's 64-bit programs.
    bool runs = product == system || (product == Machine::X64 && system == Machine::Arm64);
    if (!runs) {
        placement.runs = false;
        placement.why = system == Machine::X86     ? "this is a 32-bit Windows, which runs no 64-bit program"
                        : system == Machine::Unknown ? "the processor architecture of this Windows cannot be told"
                                                     : "this Windows runs on another processor architecture";
    }
    return placement;
}

std::vector<bool> ViewsToSearch(bool productNative, bool machine, Machine system) {
    // For example, a native product, machine scope and an X64 system give {true, false}; per-user
    // scope gives only {true}.
    bool twoViews = machine && (system == Machine::X64 || system == Machine::Arm64);
    if (!twoViews) return {productNative};
    return {productNative, !productNative};
}

std::string ProposedFolder(const std::string& previousFolder, bool sameView, const std::string& otherProgramFolder,
                           const std::string& defaultFolder) {
    if (previousFolder.empty()) return defaultFolder;
    // For example, a previous folder below the other architecture's program folder, found in the
    // other view, falls back to the default; the same folder found in the product's own view is
    // kept.
    if (!sameView && !otherProgramFolder.empty() && IsInsideFolder(previousFolder, otherProgramFolder)) {
        return defaultFolder;
    }
    return previousFolder;
}

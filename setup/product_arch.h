// Which machine a product's programs are built for, and what that means on
// the system at hand: whether they can run there, and whether the product
// goes into the system's native (64-bit) program folder and registry view
// while this setup program, a 32-bit one, would see the 32-bit ones. The
// packaging tool writes the product's architecture into SETUP.LNG
// (Architecture=x64|arm64; no key for x86). Portable: the Win32 side tells
// the system's machine (GetNativeSystemInfo, IsWow64Process2), tests give
// their own.
#ifndef SETUP_PRODUCT_ARCH_H
#define SETUP_PRODUCT_ARCH_H

#include <string>
#include <vector>

// A product's or a system's machine. Unknown: a name this program does not
// know (a product), or a machine it cannot tell (a system).
enum class Machine { X86, X64, Arm64, Unknown };

// "x86", "x64" or "arm64" in any case; "" is x86 (installers made before the
// key existed, and 32-bit products, which write none); anything else is
// Unknown.
Machine MachineNamed(const std::wstring& name);

// "x86", "x64", "arm64" or "unknown".
const char* MachineName(Machine machine);

// What an install of a product built for `product` does on a system whose
// own machine is `system`:
//  - x86 runs everywhere, in the 32-bit folder and registry view (the
//    program folder "(x86)" and WOW6432Node on a 64-bit system);
//  - x64 runs on an x64 system, and on an arm64 system, which emulates it;
//  - arm64 runs only on an arm64 system;
//  - a product of an Unknown machine, or a 64-bit one on a system whose
//    machine is Unknown, is refused.
// A 64-bit product that runs goes into the native program folder and the
// native (64-bit) registry view. `why` (when it does not run) is a short
// English reason for the log.
struct Placement {
    bool runs = true;
    bool native = false;
    const char* why = nullptr;
};
Placement PlaceProduct(Machine product, Machine system);

// The registry views (true: the native one) in which the product's earlier
// install is looked for, the product's own view first. A 64-bit Windows
// keeps HKLM's software keys twice, the 32-bit programs' below WOW6432Node:
// a product that shipped for the other architecture left its entry in the
// other view. HKCU's entries (`machine` false) are one for both views, and
// a 32-bit Windows (or one whose machine cannot be told) has one view.
std::vector<bool> ViewsToSearch(bool productNative, bool machine, Machine system);

// The folder an install proposes when the product is installed already in
// `previousFolder`: that folder (an upgrade in place), unless the earlier
// install was found in the other registry view (`sameView` false: the
// product changed architecture) and lies below the other architecture's
// program folder `otherProgramFolder`; then `defaultFolder`, the product's
// own program folder's. A folder chosen elsewhere stays. Full paths in
// UTF-8, compared as IsInsideFolder does (install_record.h); "" for no
// earlier install gives the default too.
std::string ProposedFolder(const std::string& previousFolder, bool sameView, const std::string& otherProgramFolder,
                           const std::string& defaultFolder);

#endif

// KVSETUP.EXE, the reference setup program: installs the product's files
// from the installer that started it, written only against the public C
// interface qstpkg.h.
//
// The bootstrap starts it in its work folder beside SETUP.LNG (the product
// name), SETUPLNG.DLL (these texts in the chosen language) and SETUPNTR.DLL
// (the wizard's picture), as
//   KVSETUP.EXE "/b<installer>" [/s] [/v<log>] [/D=<folder>]
// The product's files are the package's entries below one stored folder
// ("C:\Program Files\Example"); that folder is the default install folder.
//
// Exit codes: exit_codes.h (also in the README).
//
// The rooms: the start-up (setup_start.h), the install run (install_run.h),
// the wizard (wizard.h, its pages in wizard_pages.h), the texts shared with
// the uninstaller (setup_text.h) and the Windows helpers (windows_files.h).
// Started as uninstall.exe beside its install record, it is the
// uninstaller (uninstaller.h).
#include <windows.h>

#include <string>

#include "exit_codes.h"
#include "install_folder.h"
#include "install_run.h"
#include "previous_install.h"
#include "product_arch.h"
#include "product_registration.h"
#include "qstpkg.h"
#include "setup_options.h"
#include "setup_start.h"
#include "setup_text.h"
#include "setup_texts.h"
#include "uninstaller.h"
#include "windows_files.h"
#include "wizard.h"

namespace {

// The file of volume `number` of the installer `first`, as the library
// names it: beside it, "<name without extension>_<number>.DUV".
std::wstring VolumeFile(const std::wstring& first, unsigned number) {
    size_t name = first.find_last_of(L"\\/:");
    name = name == std::wstring::npos ? 0 : name + 1;
    size_t dot = first.rfind(L'.');
    std::wstring stem = dot != std::wstring::npos && dot >= name ? first.substr(0, dot) : first;
    return stem + L"_" + std::to_wstring(number) + L".DUV";
}

// Opens the installer's package with all its volumes. A volume not there
// is asked for (Retry or Cancel) in a run with windows; in a silent one,
// or after Cancel, the run ends with EXIT_MISSING_VOLUME, the file named in
// the log. EXIT_INSTALLED, EXIT_MISSING_VOLUME, or -1 for another result
// of the open, left in *result.
int OpenVolumes(InstallState& state, int* result) {
    for (;;) {
        unsigned missing = 0;
        *result = QstOpenVolumesW(state.options.installer.c_str(), &state.package, &missing);
        if (*result != QST_MISSING_VOLUME) return *result == QST_OK ? EXIT_INSTALLED : -1;
        std::wstring file = VolumeFile(state.options.installer, missing);
        state.log.Write("volume %u of the installer is missing: %s", missing, Utf8(file).c_str());
        std::wstring text = Format(state.texts, TEXT_MISSING_VOLUME, file);
        if (state.options.silent) {
            ShowMessage(state, nullptr, text, MB_ICONERROR);
            return EXIT_MISSING_VOLUME;
        }
        state.log.Write("message: %s", Utf8(text).c_str());
        if (MessageBoxW(nullptr, text.c_str(), Format(state.texts, TEXT_CAPTION, state.product).c_str(),
                        MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY) {
            return EXIT_MISSING_VOLUME;
        }
    }
}

// Opens the installer as the package, its names in the publisher's code
// page, and finds the stored folder of the product's files. EXIT_INSTALLED
// to go on; else a volume is missing (EXIT_MISSING_VOLUME), the installer
// is damaged (said) or memory ran out.
int OpenInstaller(InstallState& state) {
    int result = QST_OK;
    int opened = OpenVolumes(state, &result);
    if (opened == EXIT_MISSING_VOLUME) return opened;
    // The names as the publisher wrote them, not as the system's code page
    // would read their bytes.
    if (result == QST_OK && state.codePage != CP_ACP) result = QstSetCodePage(state.package, state.codePage);
    // A cancelled or failed write is taken back with the gauge moving.
    if (result == QST_OK) result = QstSetExtractFlags(state.package, QST_REPORT_REMOVAL);
    char root[1024];
    if (result == QST_OK) result = QstGetCommonRoot(state.package, root, sizeof root);
    if (result != QST_OK) {
        state.log.Write("cannot read the installer: %d %s", result, QstErrorText(result));
        ShowMessage(state, nullptr, Format(state.texts, TEXT_DAMAGED, Reason(state.texts, result)), MB_ICONERROR);
        return result == QST_NO_MEMORY ? EXIT_MEMORY : EXIT_DAMAGED;
    }
    state.root = root;
    std::wstring device = DeviceNamedEntry(state);
    if (!device.empty()) {
        state.log.Write("entry %s: a device's name, which no file can have", Utf8(device).c_str());
        ShowMessage(state, nullptr, Format(state.texts, TEXT_DAMAGED, Format(state.texts, TEXT_REASON_DEVICE_NAME, device)),
                    MB_ICONERROR);
        return EXIT_DAMAGED;
    }
    return EXIT_INSTALLED;
}

// The product's architecture against this system's: EXIT_ARCHITECTURE
// (said) when its programs cannot run here; else the registry view and
// program folder of its programs are chosen for the rest of the run.
int AcceptArchitecture(InstallState& state) {
    Machine product = MachineNamed(state.settings.arch), system = SystemMachine();
    Placement placement = PlaceProduct(product, system);
    std::string name = product == Machine::Unknown ? Utf8(state.settings.arch) : MachineName(product);
    state.log.Write("architecture: product %s, system %s: %s", name.c_str(), MachineName(system),
                    !placement.runs   ? placement.why
                    : placement.native ? "the native program folder and registry view"
                                       : "the 32-bit program folder and registry view");
    if (!placement.runs) {
        ShowMessage(state, nullptr, Format(state.texts, TEXT_ARCH_REFUSED, Utf16(name)), MB_ICONERROR);
        return EXIT_ARCHITECTURE;
    }
    SetProductRegistryView(placement.native);
    return EXIT_INSTALLED;
}

int Run(InstallState& state, HMODULE* pictures) {
    state.log.Open(state.options.logPath);
    state.log.Write("KVSETUP: installer %s%s, folder %s", Utf8(state.options.installer).c_str(),
                    state.options.silent ? ", silent" : "",
                    state.options.folder.empty() ? "(default)" : Utf8(state.options.folder).c_str());
    ReadProductName(state);
    *pictures = LoadLibraries(state);
    if (state.product.empty()) state.product = state.settings.product = Text(state.texts, TEXT_THE_PRODUCT);
    // Never empty: it names the product's own registry key.
    if (state.settings.id.empty()) state.settings.id = state.product;
    if (state.options.silent) HideBootstrapWindow(state.log);
    // An option not understood is refused: a deployment that meant /s or a
    // folder must not get a wizard or a default folder instead.
    for (const std::wstring& argument : state.options.unknown) {
        state.log.Write("option not understood: %s", Utf8(argument).c_str());
    }
    if (!state.options.unknown.empty()) {
        ShowMessage(state, nullptr, Format(state.texts, TEXT_UNKNOWN_OPTION, state.options.unknown.front()),
                    MB_ICONERROR);
        return EXIT_USAGE;
    }
    if (state.options.installer.empty()) {
        ShowMessage(state, nullptr, Text(state.texts, TEXT_NO_INSTALLER), MB_ICONERROR);
        return EXIT_USAGE;
    }
    int accepted = AcceptArchitecture(state);
    if (accepted != EXIT_INSTALLED) return accepted;
    int opened = OpenInstaller(state);
    if (opened != EXIT_INSTALLED) return opened;
    std::wstring stored = TargetName(state, "", state.root.c_str());
    bool native = ProductRegistryViewIsNative();
    state.previous = FindPreviousInstall(state.settings, state.log);
    // The previous install's folder is where an upgrade goes, unless the
    // product changed architecture and it is the other one's program folder;
    // /D= still wins. Deployment tools write '/' as often as '\\'.
    std::wstring defaultFolder = DefaultInstallFolder(stored, state.settings.scope, QuerySystemFolders(native));
    std::string otherArch = Utf8(QuerySystemFolders(!native).programFiles);
    std::string proposed =
        ProposedFolder(Utf8(state.previous.folder), state.previous.sameView, otherArch, Utf8(defaultFolder));
    if (!state.previous.sameView) {
        state.log.Write("the product changed architecture: %s proposed (the other program folder is %s)",
                        proposed.c_str(), otherArch.c_str());
    }
    std::wstring given = !state.options.folder.empty() ? state.options.folder : Utf16(proposed);
    state.folder = NormalisedFolder(given);
    bool machine = state.settings.scope == InstallScope::Machine;
    state.log.Write("scope %s, default folder %s", machine ? "machine" : "user", Utf8(defaultFolder).c_str());
    ReadLicense(state);
    state.needed = NeededSpace(state);
    state.log.Write("product %s, %u entries, stored below %s, %llu bytes to write", Utf8(state.product).c_str(),
                    static_cast<unsigned>(QstEntryCount(state.package)), Utf8(stored).c_str(),
                    static_cast<unsigned long long>(state.needed));
    if (state.folder.empty()) {
        state.log.Write("no full path: %s", Utf8(given).c_str());
        ShowMessage(state, nullptr, Text(state.texts, TEXT_NO_FOLDER), MB_ICONERROR);
        return EXIT_USAGE;
    }
    if (!state.previous.otherProduct.empty()) {
        ShowMessage(state, nullptr,
                    Format(state.texts, TEXT_OTHER_ENTRY, state.previous.otherProduct, state.previous.otherFolder),
                    MB_ICONERROR);
        return EXIT_OTHER_PRODUCT;
    }
    if (!AcceptPreviousInstall(state)) return EXIT_NEWER_INSTALLED;
    int otherScope = AcceptOtherScope(state);
    if (otherScope != EXIT_INSTALLED) return otherScope;
    if (state.options.silent) {
        if (machine && !IsElevated()) {
            ShowMessage(state, nullptr, Text(state.texts, TEXT_NEEDS_ADMIN_SILENT), MB_ICONERROR);
            return EXIT_NEEDS_ADMIN;
        }
        if (!state.license.empty()) state.log.Write("licence taken as accepted (silent)");
        if (!EnoughSpace(state, nullptr)) return EXIT_TARGET;
        ProgressView silent;
        return InstallOverPrevious(state, silent);
    }

    return RunWizard(state, *pictures);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    InstallState state;
    state.texts.instance = instance;
    HMODULE pictures = nullptr;
    std::wstring program = ModulePath(nullptr);
    state.directory = FolderOf(program);
    state.options = ParseSetupCommandLine(GetCommandLineW(), program);
    if (state.options.installer.empty() && (!state.options.uninstallFolder.empty() || IsUninstaller(program))) {
        return RunUninstaller(instance, state.options, program);
    }
    int exitCode = Run(state, &pictures);
    if (exitCode == EXIT_INSTALLED && state.restartNeeded) {
        state.log.Write("a prerequisite asks for a restart to complete the installation");
        exitCode = EXIT_RESTART_NEEDED;
    }
    state.log.Write("exit code %d", exitCode);
    QstClosePackage(state.package);
    if (state.texts.library) FreeLibrary(state.texts.library);
    if (pictures) FreeLibrary(pictures);
    return exitCode;
}

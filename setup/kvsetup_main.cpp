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

int Run(InstallState& setup, HMODULE* pictures) {
    setup.log.Open(setup.options.logPath);
    setup.log.Write("KVSETUP: installer %s%s, folder %s", Utf8(setup.options.installer).c_str(),
                    setup.options.silent ? ", silent" : "",
                    setup.options.folder.empty() ? "(default)" : Utf8(setup.options.folder).c_str());
    ReadProductName(setup);
    *pictures = LoadLibraries(setup);
    if (setup.product.empty()) setup.product = setup.settings.product = Text(setup.texts, TEXT_THE_PRODUCT);
    // Never empty: it names the product's own registry key.
    if (setup.settings.id.empty()) setup.settings.id = setup.product;
    if (setup.options.silent) HideBootstrapWindow(setup.log);
    // An option not understood is refused: a deployment that meant /s or a
    // folder must not get a wizard or a default folder instead.
    for (const std::wstring& argument : setup.options.unknown) {
        setup.log.Write("option not understood: %s", Utf8(argument).c_str());
    }
    if (!setup.options.unknown.empty()) {
        ShowMessage(setup, nullptr, Format(setup.texts, TEXT_UNKNOWN_OPTION, setup.options.unknown.front()), MB_ICONERROR);
        return EXIT_USAGE;
    }
    if (setup.options.installer.empty()) {
        ShowMessage(setup, nullptr, Text(setup.texts, TEXT_NO_INSTALLER), MB_ICONERROR);
        return EXIT_USAGE;
    }
    int result = QstOpenPackageW(setup.options.installer.c_str(), &setup.package);
    // The names as the publisher wrote them, not as the system's code page
    // would read their bytes.
    if (result == QST_OK && setup.codePage != CP_ACP) result = QstSetCodePage(setup.package, setup.codePage);
    // A cancelled or failed write is taken back with the gauge moving.
    if (result == QST_OK) result = QstSetExtractFlags(setup.package, QST_REPORT_REMOVAL);
    char root[1024];
    if (result == QST_OK) result = QstGetCommonRoot(setup.package, root, sizeof root);
    if (result != QST_OK) {
        setup.log.Write("cannot read the installer: %d %s", result, QstErrorText(result));
        ShowMessage(setup, nullptr, Format(setup.texts, TEXT_DAMAGED, Reason(setup.texts, result)), MB_ICONERROR);
        return result == QST_NO_MEMORY ? EXIT_MEMORY : EXIT_DAMAGED;
    }
    setup.root = root;
    std::wstring stored = TargetName(setup, "", root);
    std::wstring device = DeviceNamedEntry(setup);
    if (!device.empty()) {
        setup.log.Write("entry %s: a device's name, which no file can have", Utf8(device).c_str());
        ShowMessage(setup, nullptr, Format(setup.texts, TEXT_DAMAGED, Format(setup.texts, TEXT_REASON_DEVICE_NAME, device)), MB_ICONERROR);
        return EXIT_DAMAGED;
    }
    setup.previous = FindPreviousInstall(setup.settings, setup.log);
    // The previous install's folder is where an upgrade goes; /D= still wins.
    // Deployment tools write '/' as often as '\\'.
    std::wstring given = !setup.options.folder.empty() ? setup.options.folder
                         : setup.previous.found        ? setup.previous.folder
                                                       : DefaultInstallFolder(stored, setup.settings.scope, QuerySystemFolders());
    setup.folder = NormalisedFolder(given);
    bool machine = setup.settings.scope == InstallScope::Machine;
    setup.log.Write("scope %s, default folder %s", machine ? "machine" : "user",
                    Utf8(DefaultInstallFolder(stored, setup.settings.scope, QuerySystemFolders())).c_str());
    ReadLicense(setup);
    setup.needed = NeededSpace(setup);
    setup.log.Write("product %s, %u entries, stored below %s, %llu bytes to write", Utf8(setup.product).c_str(),
                    static_cast<unsigned>(QstEntryCount(setup.package)), Utf8(stored).c_str(),
                    static_cast<unsigned long long>(setup.needed));
    if (setup.folder.empty()) {
        setup.log.Write("no full path: %s", Utf8(given).c_str());
        ShowMessage(setup, nullptr, Text(setup.texts, TEXT_NO_FOLDER), MB_ICONERROR);
        return EXIT_USAGE;
    }
    if (!setup.previous.otherProduct.empty()) {
        ShowMessage(setup, nullptr, Format(setup.texts, TEXT_OTHER_ENTRY, setup.previous.otherProduct, setup.previous.otherFolder),
                    MB_ICONERROR);
        return EXIT_OTHER_PRODUCT;
    }
    if (!AcceptPreviousInstall(setup)) return EXIT_NEWER_INSTALLED;
    if (setup.options.silent) {
        if (machine && !IsElevated()) {
            ShowMessage(setup, nullptr, Text(setup.texts, TEXT_NEEDS_ADMIN_SILENT), MB_ICONERROR);
            return EXIT_NEEDS_ADMIN;
        }
        if (!setup.license.empty()) setup.log.Write("licence taken as accepted (silent)");
        if (!EnoughSpace(setup, nullptr)) return EXIT_TARGET;
        ProgressView silent;
        return InstallOverPrevious(setup, silent);
    }

    return RunWizard(setup, *pictures);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    InstallState setup;
    setup.texts.instance = instance;
    HMODULE pictures = nullptr;
    std::wstring program = ModulePath(nullptr);
    setup.directory = FolderOf(program);
    setup.options = ParseSetupCommandLine(GetCommandLineW(), program);
    if (setup.options.installer.empty() && (!setup.options.uninstallFolder.empty() || IsUninstaller(program))) {
        return RunUninstaller(instance, setup.options, program);
    }
    int exitCode = Run(setup, &pictures);
    setup.log.Write("exit code %d", exitCode);
    QstClosePackage(setup.package);
    if (setup.texts.library) FreeLibrary(setup.texts.library);
    if (pictures) FreeLibrary(pictures);
    return exitCode;
}

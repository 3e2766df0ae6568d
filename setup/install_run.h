// The install run of KVSETUP.EXE: what the install makes (the survey), the
// space it needs, the earlier version it replaces, and the install itself
// as one transaction (install_transaction.h) with its progress on the
// wizard's page. The wizard (wizard.h) and a silent run both call it with
// the same install state. Win32.
#ifndef SETUP_INSTALL_RUN_H
#define SETUP_INSTALL_RUN_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install_record.h"
#include "previous_install.h"
#include "product_registration.h"
#include "qstpkg.h"
#include "setup_log.h"
#include "setup_options.h"
#include "setup_text.h"

// The gauge's range on the progress page.
constexpr int kGaugeRange = 1000;

// What a run knows about its install: no window in it.
struct InstallState {
    SetupTexts texts;
    SetupOptions options;
    std::wstring directory;      // our own folder, the bootstrap's work folder
    std::wstring product;
    UINT codePage = CP_ACP;      // of the names in the package
    ProductSettings settings;    // from SETUP.LNG
    bool languageDialog = false; // the bootstrap showed its language dialog (LanguageDialogShown)
    std::wstring license;        // the licence text; empty: no licence page
    std::string root;            // the stored folder of the product's files
    std::wstring folder;         // where they go
    uint64_t needed = 0;         // bytes the install writes: the product and the uninstaller
    QstPackage* package = nullptr;
    SetupLog log;
    PreviousInstall previous;    // the install of this product found at start
    // Its files that this version does not have, there as plain files
    // (relative, UTF-8): checked for a program holding them; of these the
    // unchanged ones (`obsolete`) are removed by the install transaction
    // when it goes into the same folder, put back if it fails.
    std::vector<RecordFile> dropped;
    std::vector<std::string> obsolete;
    std::wstring writing;        // the product file being written, for a failure's message
    // The prerequisites run (prerequisite_run.h) with their exit codes, and
    // whether one asked for a restart (the exit code is then 3010).
    std::vector<RecordPrerequisite> prerequisitesRun;
    bool restartNeeded = false;
    // The settings files the user changed, which this upgrade leaves as
    // they are (with the earlier record's hashes), and the product's
    // install in the other scope, replaced once this one is complete
    // (found false: none, or it stays).
    std::vector<RecordFile> keptSettings;
    PreviousInstall otherScope;
};

// Where the install shows its progress: the wizard's dialog (its progress
// page), or none in a silent run; and the wizard's Cancel, heard between
// two reports.
struct ProgressView {
    HWND dialog = nullptr;
    bool cancelRequested = false;
    DWORD lastPump = 0;
    bool removing = false;  // the library removes what it wrote: said once
};

// Where the extraction writes the stored name `name` (an entry's, or one
// a progress report hands out) below the stored folder `root` ("" for the
// whole name), decoded once by the package library in the package's code
// page (QstGetTargetPath), UTF-8; false when it is not below `root` or
// cannot be decoded. Every name the setup program shows, logs or records
// comes from here, so that all agree with what the extraction writes.
bool TargetPath(const InstallState& state, const std::string& root, const char* name, std::string* path);
// The same as UTF-16; "" for none.
std::wstring TargetName(const InstallState& state, const std::string& root, const char* name);

// Why the package library failed, in the user's language; the log keeps
// the library's own words (QstErrorText).
std::wstring Reason(const SetupTexts& texts, int result);

// A size with the language's decimal sign and unit ("1,50 MB").
std::wstring SizeText(const SetupTexts& texts, uint64_t bytes);

// Logs `text` and, unless the run is silent, shows it over `owner`.
void ShowMessage(InstallState& state, HWND owner, const std::wstring& text, UINT icon);

// The first product file whose name (a part of it) is a device's, which
// no file can have: such a package is damaged. Empty when there is none.
std::wstring DeviceNamedEntry(const InstallState& state);

// What the install writes: the product's files below the stored folder,
// and the uninstaller (a copy of this program).
uint64_t NeededSpace(const InstallState& state);

// Whether the install fits on the drive of state.folder; says why not
// (over `owner`) when it does not. Space that cannot be told passes.
bool EnoughSpace(InstallState& state, HWND owner);

// The previous install of this product: its files this version drops, and
// whether this version may replace it. False when it must not: a newer
// version is installed, and the run is silent or the user said No.
bool AcceptPreviousInstall(InstallState& state);

// The product's install in the other scope (per-user against
// machine-wide), found and named: the wizard asks to replace it or cancel;
// a silent run replaces it with /replaceotherscope and refuses without.
// EXIT_INSTALLED to go on (state.otherScope.found then says it is to be
// replaced), EXIT_CANCELLED (the user said No) or EXIT_OTHER_SCOPE.
int AcceptOtherScope(InstallState& state);

// The wizard's Install into state.folder while the product is installed
// in another folder of this scope: says that it will be moved from there
// and asks. False when the user said No; true when nothing moves.
bool ConfirmMove(InstallState& state, HWND owner);

// Installs the product into state.folder as one transaction, then removes
// what the earlier version in the same folder left: its emptied folders
// and its entry under another key. An install in another folder of the
// scope (a move), and the other scope's when it is to be replaced, are
// removed once this one is complete, as their uninstallers would; what
// stays of them is logged and said (it does not change the exit code).
// The exit code (exit_codes.h); a failure has been reported (message box
// or log) and left the earlier install as it was.
int InstallOverPrevious(InstallState& state, ProgressView& view);

#endif

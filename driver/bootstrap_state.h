// The bootstrap's one process-wide record: paths, texts, handles and counters
// shared by the run sequence, the work directory, language resolution, the
// resource module, the progress window and the language dialog.
//
// Builds on Linux too (for the tests of the portable logic), so the Win32
// handle types are named by their tag structs instead of <windows.h>; they
// are the same types as HINSTANCE, HMODULE and HWND.
#ifndef DRIVER_BOOTSTRAP_STATE_H
#define DRIVER_BOOTSTRAP_STATE_H

#include <cstddef>
#include <cstdint>

struct HINSTANCE__;
struct HWND__;

constexpr size_t kPathSize = 260;
constexpr size_t kMessageSize = 512;
constexpr size_t kLanguageKeySize = 64;

struct BootstrapState {
    HINSTANCE__* instance;                // the bootstrap's own module
    char messageText[kMessageSize];       // scratch: message texts, paths in passing
    char messageFormat[kMessageSize];     // scratch: formats, formatted window texts
    char workDirectoryPath[kPathSize];    // no trailing backslash; empty while none exists
    char languageFilePath[kPathSize];     // <work>\SETUP.LNG
    char settingsFilePath[kPathSize];     // <work>\SETUP.PKG; empty until written
    char languageKey[kLanguageKeySize];   // chosen key of section "Language"
    uint32_t languageId;
    int32_t wizardStyle;
    HWND__* progressWindow;
    uint32_t bootstrapMessage;
    uint32_t filesTotal;
    uint32_t filesDone;
    HINSTANCE__* commonControls;          // "COMCTL32.DLL", freed at shutdown
};

// The single instance. Valid between CreateBootstrapState and
// ReleaseBootstrapState; every part of the bootstrap reads and writes it
// directly.
extern BootstrapState* bootstrapState;

// Makes the record with every field at its start value (texts empty,
// handles null, numbers 0) and `instance` stored; returns it, or null when
// it cannot be allocated. A record made earlier is released first.
BootstrapState* CreateBootstrapState(HINSTANCE__* instance);

// Releases the record; bootstrapState is null afterwards.
void ReleaseBootstrapState();

#endif

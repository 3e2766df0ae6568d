// The resource module: the redirection of resource requests to the language
// and picture libraries, and their load/free lifecycle.
#include "ui/resource_module.h"

#include <cstdio>

#include "driver/bootstrap_state.h"

// Both start null; LoadModules sets them and FreeModules returns them to null.
HMODULE languageModule = nullptr;
HMODULE bitmapModule = nullptr;

namespace {

// Zero-initialised before any static constructor runs, so the gauge's
// static initialiser can bind through them at program start.
struct User32Table {
    // Filled by BindUser32; a slot stays null where USER32 does not export that name, and each
    // wrapper checks its own slot before calling.
    decltype(&DialogBoxParamA) dialogBoxParam;
    decltype(&DialogBoxParamW) dialogBoxParamW;
    decltype(&CreateDialogParamW) createDialogParamW;
    decltype(&LoadStringW) loadStringW;
    decltype(&LoadBitmapA) loadBitmap;
    decltype(&LoadStringA) loadString;
    decltype(&CreateDialogParamA) createDialogParam;
    decltype(&LoadCursorA) loadCursor;
    decltype(&LoadIconA) loadIcon;
    decltype(&LoadMenuA) loadMenu;
    decltype(&LoadAcceleratorsA) loadAccelerators;
    decltype(&RegisterClassA) registerClass;
};
User32Table user32;

template <typename T>
void Resolve(HMODULE module, const char* name, T& slot) {
    // The address goes through void* to the slot's exact function-pointer type.
    slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HINSTANCE LanguageInstance() {
    return reinterpret_cast<HINSTANCE>(languageModule);
}

// Loads <workDirectoryPath>\name for its resources only: no code of a file
// in the work directory runs in the bootstrap. As an image resource where
// the platform knows that (Vista on), else as a data file; dialogs, strings
// and bitmaps come from either. Null when the path does not fit.
HMODULE LoadFromWorkDirectory(const char* name) {
    // The path is built in the shared messageText buffer, overwriting whatever it held.
    char* path = bootstrapState->messageText;
    int length = snprintf(path, kMessageSize, "%s\\%s", bootstrapState->workDirectoryPath, name);
    // A negative or too long snprintf result returns null before any load is tried.
    if (length < 0 || static_cast<size_t>(length) >= kPathSize) return nullptr;
    const DWORD kAsImageResource = 0x20;  // LOAD_LIBRARY_AS_IMAGE_RESOURCE
    HMODULE module = LoadLibraryExA(path, nullptr, kAsImageResource | LOAD_LIBRARY_AS_DATAFILE);
    // Only the error a platform gives for the unknown image-resource flag triggers a second try as
    // a plain data file; any other failure returns null.
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return module;
}

}  // namespace

void BindUser32() {
    // dialogBoxParam marks the table as bound, so once it is set later calls return at once; while
    // it is null, each call resolves every slot again.
    if (user32.dialogBoxParam != nullptr) return;
    // USER32 is only looked up, not loaded, so no library reference is added here.
    HMODULE module = GetModuleHandleA("USER32.DLL");
    Resolve(module, "DialogBoxParamA", user32.dialogBoxParam);
    Resolve(module, "DialogBoxParamW", user32.dialogBoxParamW);
    Resolve(module, "CreateDialogParamW", user32.createDialogParamW);
    Resolve(module, "LoadStringW", user32.loadStringW);
    Resolve(module, "LoadBitmapA", user32.loadBitmap);
    Resolve(module, "LoadStringA", user32.loadString);
    Resolve(module, "CreateDialogParamA", user32.createDialogParam);
    Resolve(module, "LoadCursorA", user32.loadCursor);
    Resolve(module, "LoadIconA", user32.loadIcon);
    Resolve(module, "LoadMenuA", user32.loadMenu);
    Resolve(module, "LoadAcceleratorsA", user32.loadAccelerators);
    Resolve(module, "RegisterClassA", user32.registerClass);
}

bool LoadModules(const char* fileName) {
    if (bootstrapState == nullptr || fileName == nullptr) return false;
    // The system's box for a missing file is suppressed during both loads, and the earlier error
    // mode is restored afterwards.
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    languageModule = LoadFromWorkDirectory(fileName);
    bitmapModule = LoadFromWorkDirectory("SETUPNTR.DLL");
    SetErrorMode(previous);
    // Success depends on the language library alone.
    return IsValidModule(languageModule);
}

bool FreeModules() {
    // Zeroing the table makes the next BindUser32 resolve every entry point again.
    user32 = User32Table{};
    if (IsValidModule(languageModule)) FreeLibrary(languageModule);
    if (IsValidModule(bitmapModule)) FreeLibrary(bitmapModule);
    languageModule = nullptr;
    bitmapModule = nullptr;
    return true;
}

INT_PTR DialogBoxRes(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC procedure,
                     LPARAM parameter) {
    BindUser32();
    // A numeric template name has the same value in either pointer type, which is why it can be
    // passed to the wide entry point; named templates fall through to the ANSI one.
    if (IS_INTRESOURCE(templateName) && user32.dialogBoxParamW != nullptr)
        return user32.dialogBoxParamW(LanguageInstance(), reinterpret_cast<LPCWSTR>(templateName), owner, procedure,
                                      parameter);
    // -1 is the value DialogBoxParam itself returns when it fails.
    if (user32.dialogBoxParam == nullptr) return -1;
    return user32.dialogBoxParam(LanguageInstance(), templateName, owner, procedure, parameter);
}

HBITMAP LoadBitmapRes(HINSTANCE, LPCSTR bitmapName) {
    BindUser32();
    if (user32.loadBitmap == nullptr) return nullptr;
    // A bitmap missing from the picture library, or no picture library at all, falls back to the
    // language library.
    if (IsValidModule(bitmapModule)) {
        HBITMAP bitmap = user32.loadBitmap(reinterpret_cast<HINSTANCE>(bitmapModule), bitmapName);
        if (bitmap != nullptr) return bitmap;
    }
    return user32.loadBitmap(LanguageInstance(), bitmapName);
}

int LoadStringRes(HINSTANCE, UINT id, LPSTR buffer, int bufferSize) {
    BindUser32();
    if (user32.loadString == nullptr) return 0;
    return user32.loadString(LanguageInstance(), id, buffer, bufferSize);
}

int LoadStringResW(UINT id, LPWSTR buffer, int bufferSize) {
    BindUser32();
    // The buffer is emptied first, so callers see an empty string even when the entry point or the
    // string is missing.
    if (bufferSize > 0) buffer[0] = L'\0';
    if (user32.loadStringW == nullptr || bufferSize <= 0) return 0;
    return user32.loadStringW(LanguageInstance(), id, buffer, bufferSize);
}

HWND CreateDialogRes(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC procedure,
                     LPARAM parameter) {
    BindUser32();
    if (IS_INTRESOURCE(templateName) && user32.createDialogParamW != nullptr)
        return user32.createDialogParamW(LanguageInstance(), reinterpret_cast<LPCWSTR>(templateName), owner,
                                         procedure, parameter);
    if (user32.createDialogParam == nullptr) return nullptr;
    return user32.createDialogParam(LanguageInstance(), templateName, owner, procedure, parameter);
}

HCURSOR LoadCursorRes(HINSTANCE, LPCSTR cursorName) {
    BindUser32();
    if (user32.loadCursor == nullptr) return nullptr;
    return user32.loadCursor(LanguageInstance(), cursorName);
}

ATOM RegisterClassRes(WNDCLASSA* description) {
    BindUser32();
    // The class style and instance are written into *description before the entry-point check, so
    // they stay changed even when registration cannot be attempted.
    description->style |= CS_GLOBALCLASS;
    description->hInstance = LanguageInstance();
    if (user32.registerClass == nullptr) return 0;
    return user32.registerClass(description);
}

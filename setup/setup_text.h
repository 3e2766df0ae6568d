// The texts and strings that the setup program and its uninstaller share:
// the one conversion pair between UTF-8 (the log, the install record, the
// portable code) and UTF-16 (the system), folder and module paths, and the
// texts of setup_texts.h read from SETUPLNG.DLL with KVSETUP.EXE's own as
// the fallback. Win32.
#ifndef SETUP_SETUP_TEXT_H
#define SETUP_SETUP_TEXT_H

#include <windows.h>

#include <string>

// UTF-16 to UTF-8 and back; nothing else converts between the two.
std::string Utf8(const std::wstring& text);
std::wstring Utf16(const std::string& text);

// Bytes in `codePage` (SETUP.LNG's texts, a licence without UTF-8) as UTF-16.
std::wstring DecodeStored(const std::string& bytes, unsigned codePage);

// The folder that holds `path` ("" for a bare name); '\\' or '/'.
std::wstring FolderOf(const std::wstring& path);

// The file of a loaded module (null: this program).
std::wstring ModulePath(HMODULE module);

// Where texts come from: the language library when there is one, then the
// program's own resources.
struct SetupTexts {
    HINSTANCE instance = nullptr;  // KVSETUP.EXE
    HMODULE library = nullptr;     // SETUPLNG.DLL, or null: our own texts
};

// The text `id`; "" when neither has it.
std::wstring Text(const SetupTexts& texts, UINT id);

// The text `id` with each "%s" replaced by the next of the values.
std::wstring Format(const SetupTexts& texts, UINT id, const std::wstring& first, const std::wstring& second = L"",
                    const std::wstring& third = L"", const std::wstring& fourth = L"");

#endif

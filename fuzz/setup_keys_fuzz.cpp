// SETUP.LNG's [Setup] keys as the reference setup program reads them, over
// arbitrary bytes: the file's parse (ParseLanguageFile) and the settings
// taken from it (ReadProductSettings), with the tests' ISO 8859-1 stand-in
// for the program's code page conversion. Every shortcut taken has a target
// and a name without '=', and the code page is a 16-bit number.
#include <cstdint>
#include <string>

#include "latin1_codec.h"
#include "setup_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetupLanguageFile file = ParseLanguageFile(std::string(reinterpret_cast<const char*>(data), size));
    if (file.codePage > 65535) __builtin_trap();
    ProductSettings settings = ReadProductSettings(file, file.codePage, kLatin1Codec);
    for (const ShortcutSetting& shortcut : settings.shortcuts) {
        if (shortcut.target.empty() || shortcut.name.empty() || shortcut.name.find(L'=') != std::wstring::npos)
            __builtin_trap();
    }
    return 0;
}

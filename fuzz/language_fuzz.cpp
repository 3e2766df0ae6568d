// The language file's reads and the language resolution over arbitrary
// bytes: the input's first two bytes are the user's locale, the rest is
// SETUP.LNG, read through the tests' profile reader (the platform's profile
// functions on Windows). Every read and the resolution, with and without a
// language from the command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/bootstrap_state.h"
#include "driver/language.h"
#include "fuzz_scratch.h"
#include "profile_file.h"

namespace {

uint32_t locale = 0x0409;
uint32_t UserLocale() { return locale; }


const LanguagePlatform kPlatform = {ReadProfileString, ReadProfileInt, ReadProfileKeys, UserLocale, RecodeAsciiOnly};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    locale = static_cast<uint32_t>(data[0]) << 8 | data[1];
    const std::string file = FuzzScratch("language-fuzz") + "/SETUP.LNG";
    FILE* f = fopen(file.c_str(), "wb");
    if (f == nullptr) abort();
    fwrite(data + 2, 1, size - 2, f);
    fclose(f);

    if (CreateBootstrapState(nullptr) == nullptr) abort();
    snprintf(bootstrapState->languageFilePath, sizeof bootstrapState->languageFilePath, "%s", file.c_str());
    SetLanguagePlatform(&kPlatform);

    char buffer[1024];
    ReadWizardStyle();
    ReadProductName(buffer, sizeof buffer);
    ReadProductName(buffer, 3);
    OffersSeveralLanguages();
    char keys[1024];
    ReadLanguageKeys(keys, sizeof keys);
    for (const char* key = keys; *key != '\0' && key < keys + sizeof keys; key += strlen(key) + 1) {
        uint32_t id = 0;
        ScanLanguageId(key, &id);
        ReadLanguageName(key, buffer, sizeof buffer);
        ReadLanguageName(key, buffer, 2);
    }
    char key[kLanguageKeySize];
    for (int given = 0; given < 2; given++) {
        bootstrapState->languageId = locale;
        ResolveLanguage(given, key, sizeof key);
        if (strlen(key) >= sizeof key) __builtin_trap();
        ResolveLanguage(given, key, 4);
        if (strlen(key) >= 4) __builtin_trap();
    }
    SetLanguagePlatform(nullptr);
    ReleaseBootstrapState();
    return 0;
}

// Language resolution: which language the installation starts with, from
// the command line, the user's locale and the language file SETUP.LNG.
// The logic reaches the file and the locale only through LanguagePlatform,
// so it builds and is tested on Linux with the profile reader of
// profile_file.h; the Windows tree installs the platform's profile
// functions by default.
#ifndef DRIVER_LANGUAGE_H
#define DRIVER_LANGUAGE_H

#include <cstddef>
#include <cstdint>

// Profile reads with the semantics of profile_file.h, and the user's
// default locale identifier.
struct LanguagePlatform {
    size_t (*readString)(const char* file, const char* section, const char* key,
                         const char* defaultValue, char* buffer, size_t size);
    int (*readInt)(const char* file, const char* section, const char* key, int defaultValue);
    size_t (*readKeys)(const char* file, const char* section, char* buffer, size_t size);
    uint32_t (*userDefaultLocale)();
};

// Installs `platform` (not copied; must outlive its use); null restores the
// default: the platform's functions in the Windows tree, none elsewhere.
void SetLanguagePlatform(const LanguagePlatform* platform);

// The platform in use; null only when none is installed (Linux).
const LanguagePlatform* CurrentLanguagePlatform();

// The Windows tree's profile functions and GetUserDefaultLCID; null in the
// Linux tree.
const LanguagePlatform* DefaultLanguagePlatform();

// Scans `text` with "%04lX" (blanks skipped, at most 4 hexadecimal digits)
// into *id. Returns 1 when a number was read; *id stays unchanged otherwise.
int ScanLanguageId(const char* text, uint32_t* id);

// Resolves the language from the file named by
// bootstrapState->languageFilePath. `languageGiven` non-zero means the
// command line already put its value into bootstrapState->languageId.
// May change languageId; writes the resolved key (for example "0409") into
// keyText, cut to keySize-1 characters (64 bytes always suffice: a key is at
// most 30 characters). Cannot fail: without a state, a platform or a file
// the key is empty.
void ResolveLanguage(int languageGiven, char* keyText, size_t keySize);

#endif

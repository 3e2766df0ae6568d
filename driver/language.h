// The language file SETUP.LNG and language resolution: the one reader of
// the file for every part of the bootstrap (wizard look, product name,
// languages and their names), and which language the
// installation starts with, from the command line, the user's locale and the
// file. The file and the locale are reached only through LanguagePlatform,
// so all of it builds and is tested on Linux; the bootstrap installs the
// platform's profile functions at its start (Win32LanguagePlatform).
#ifndef DRIVER_LANGUAGE_H
#define DRIVER_LANGUAGE_H

#include <cstddef>
#include <cstdint>

// Profile reads with the semantics of the platform's profile functions
// (names without regard to case, a missing file, section or key gives the
// default, values cut to the buffer), and the user's default locale.
struct LanguagePlatform {
    size_t (*readString)(const char* file, const char* section, const char* key,
                         const char* defaultValue, char* buffer, size_t size);
    int (*readInt)(const char* file, const char* section, const char* key, int defaultValue);
    // The keys of `section`, each ended by a zero byte, the list by one
    // more; a cut list still ends with two zero bytes.
    size_t (*readKeys)(const char* file, const char* section, char* buffer, size_t size);
    uint32_t (*userDefaultLocale)();
    // `text`, written in code page `codePage`, in the system's own ANSI code
    // page into `buffer` of `size` bytes. 1 when every character has its
    // exact form there and all of it fits; 0 otherwise (`buffer` then holds
    // nothing to rely on). Null: texts are shown as they are stored.
    int (*recodeText)(uint32_t codePage, const char* text, char* buffer, size_t size);
};

// Installs `platform` (not copied; must outlive its use); null installs
// none, and every read below then gives its default.
void SetLanguagePlatform(const LanguagePlatform* platform);

// The platform in use; null when none is installed.
const LanguagePlatform* CurrentLanguagePlatform();

// The reads of the language file named by bootstrapState->languageFilePath.
// Without a state or a platform each gives its default (0, empty, false).
//
// "Wizard97" of section "Setup": non-zero for the wizard look.
int ReadWizardStyle();
// "ProductName" of section "Setup" into `buffer`; returns its length. The
// name is stored in the code page that "CodePage" of section "Setup" names
// (the system's own when the key is missing); a name that the system's code
// page cannot show exactly gives an empty name, so that the windows show
// their own texts and never a name with other letters in it.
size_t ReadProductName(char* buffer, size_t size);
// The keys of section "Language" as LanguagePlatform::readKeys lists them.
size_t ReadLanguageKeys(char* buffer, size_t size);
// True when section "Language" lists at least two keys: only then is the
// user asked to choose.
bool OffersSeveralLanguages();
// The name under which the language `key` is offered: its value in section
// "Language (<languageId as %04lX>)", the names in the current language,
// else in section "Language". Returns its length; 0 when it has none.
size_t ReadLanguageName(const char* key, char* buffer, size_t size);

// ReadLanguageName's name in the system's own code page, recoded from the
// file's "CodePage" like the product name. Returns its length; 0 when the
// language has no name. *exact is false when the system's code page cannot
// show the name exactly ("Fran\xE7ais" of code page 1252 on a system running
// 932): `buffer` then holds it as stored, and the language dialog shows
// the language library's own UTF-16 name for the language instead, when it
// has one.
size_t ReadShownLanguageName(const char* key, char* buffer, size_t size, bool* exact);

// Scans `text` with "%04lX" (blanks skipped, at most 4 hexadecimal digits)
// into *id. Returns 1 when a number was read; *id stays unchanged otherwise.
int ScanLanguageId(const char* text, uint32_t* id);

// Resolves the language from the language file. `languageGiven` non-zero
// means the command line already put its value into
// bootstrapState->languageId. May change languageId; writes the resolved key
// (for example "0409") into keyText, cut to keySize-1 characters (64 bytes
// always suffice: a key is at most 30 characters). Cannot fail: without a
// state, a platform or a file the key is empty.
void ResolveLanguage(int languageGiven, char* keyText, size_t keySize);

#endif

// The language file's reads and ResolveLanguage over LanguagePlatform; no
// platform calls of their own.
#include "driver/language.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/bootstrap_state.h"
#include "driver/run_log.h"

namespace {

const LanguagePlatform* installedPlatform = nullptr;

// The key list is read into 32 bytes, so at most 30 characters of the
// first key count.
constexpr size_t kKeyListSize = 32;
constexpr size_t kValueSize = 256;
constexpr size_t kProductNameSize = 512;
// Room enough to see whether a second key follows the first.
constexpr size_t kLanguageListSize = 1024;

// The platform and the file for a read; false when either is missing.
bool LanguageFile(const LanguagePlatform** platform, const char** file) {
    *platform = CurrentLanguagePlatform();
    if (*platform == nullptr || bootstrapState == nullptr) return false;
    *file = bootstrapState->languageFilePath;
    return true;
}

size_t ReadString(const char* section, const char* key, char* buffer, size_t size) {
    const LanguagePlatform* platform;
    const char* file;
    if (size == 0) return 0;
    buffer[0] = '\0';
    if (!LanguageFile(&platform, &file)) return 0;
    return platform->readString(file, section, key, "", buffer, size);
}

void FormatKey(uint32_t id, char* key, size_t size) {
    snprintf(key, size, "%04X", static_cast<unsigned>(id));
}

bool ValueEmpty(const LanguagePlatform* platform, const char* file, const char* key) {
    char value[kValueSize];
    value[0] = '\0';
    platform->readString(file, "Language", key, "", value, sizeof value);
    return value[0] == '\0';
}

}  // namespace

void SetLanguagePlatform(const LanguagePlatform* platform) {
    installedPlatform = platform;
}

const LanguagePlatform* CurrentLanguagePlatform() { return installedPlatform; }

int ReadWizardStyle() {
    const LanguagePlatform* platform;
    const char* file;
    if (!LanguageFile(&platform, &file)) return 0;
    return platform->readInt(file, "Setup", "Wizard97", 0);
}

namespace {

// `stored`, a value of the file, into `buffer` in the system's code page:
// recoded from the code page that "CodePage" of section "Setup" names, or
// copied when the key or the platform's recoding is missing. False when the
// system's code page cannot show it exactly (`buffer` then holds nothing
// to rely on).
bool RecodeStored(const LanguagePlatform* platform, const char* file, const char* stored, char* buffer,
                  size_t size) {
    int codePage = platform->readInt(file, "Setup", "CodePage", 0);
    if (codePage > 0 && platform->recodeText != nullptr) {
        return platform->recodeText(static_cast<uint32_t>(codePage), stored, buffer, size) != 0;
    }
    snprintf(buffer, size, "%s", stored);
    return true;
}

}  // namespace

size_t ReadProductName(char* buffer, size_t size) {
    char stored[kProductNameSize];
    size_t length = ReadString("Setup", "ProductName", stored, sizeof stored);
    if (size == 0) return 0;
    buffer[0] = '\0';
    const LanguagePlatform* platform;
    const char* file;
    if (length == 0 || !LanguageFile(&platform, &file)) return 0;
    if (!RecodeStored(platform, file, stored, buffer, size)) {
        buffer[0] = '\0';
        return 0;
    }
    return strlen(buffer);
}

size_t ReadLanguageKeys(char* buffer, size_t size) {
    const LanguagePlatform* platform;
    const char* file;
    if (size == 0) return 0;
    buffer[0] = '\0';
    if (size > 1) buffer[1] = '\0';
    if (!LanguageFile(&platform, &file)) return 0;
    return platform->readKeys(file, "Language", buffer, size);
}

bool OffersSeveralLanguages() {
    char keys[kLanguageListSize];
    ReadLanguageKeys(keys, sizeof keys);
    return keys[0] != '\0' && keys[strlen(keys) + 1] != '\0';
}

size_t ReadLanguageName(const char* key, char* buffer, size_t size) {
    char section[32];
    snprintf(section, sizeof section, "Language (%04lX)",
             static_cast<unsigned long>(bootstrapState != nullptr ? bootstrapState->languageId : 0));
    size_t length = ReadString(section, key, buffer, size);
    return length != 0 ? length : ReadString("Language", key, buffer, size);
}

size_t ReadShownLanguageName(const char* key, char* buffer, size_t size, bool* exact) {
    *exact = true;
    char stored[kValueSize];
    size_t length = ReadLanguageName(key, stored, sizeof stored);
    if (size == 0) return 0;
    buffer[0] = '\0';
    const LanguagePlatform* platform;
    const char* file;
    if (length == 0 || !LanguageFile(&platform, &file)) return 0;
    if (!RecodeStored(platform, file, stored, buffer, size)) {
        *exact = false;
        snprintf(buffer, size, "%s", stored);
    }
    return strlen(buffer);
}

// The "%04lX" scan, done by hand: in the bootstrap a sscanf links a complete
// scanf with floating point (about 30 KB). Leading white space is skipped;
// the field is the next four characters at most (sign and "0x" included),
// read as a hexadecimal number up to its first other character.
int ScanLanguageId(const char* text, uint32_t* id) {
    if (text == nullptr) return 0;
    while (isspace(static_cast<unsigned char>(*text))) text++;
    char field[5];
    size_t length = 0;
    while (length < 4 && text[length] != '\0') {
        field[length] = text[length];
        length++;
    }
    field[length] = '\0';
    if (length == 0 || isspace(static_cast<unsigned char>(field[0]))) return 0;
    char* end = nullptr;
    unsigned long value = strtoul(field, &end, 16);
    if (end == field) return 0;
    *id = static_cast<uint32_t>(value);
    return 1;
}

void ResolveLanguage(int languageGiven, char* keyText, size_t keySize) {
    if (keyText == nullptr || keySize == 0) {
        return;
    }
    keyText[0] = '\0';
    const LanguagePlatform* platform = CurrentLanguagePlatform();
    if (bootstrapState == nullptr || platform == nullptr) {
        return;
    }
    const char* file = bootstrapState->languageFilePath;
    uint32_t& languageId = bootstrapState->languageId;

    uint32_t defaultId = 0;
    if (!languageGiven) {
        char text[kValueSize];
        platform->readString(file, "Setup", "Default Language", "", text, sizeof text);
        ScanLanguageId(text, &defaultId);
        languageId = platform->userDefaultLocale();
    }

    // How the language was found, for the log.
    const char* how = languageGiven ? "the option /l" : "the user's locale";
    char key[kKeyListSize];
    FormatKey(languageId, key, sizeof key);
    bool empty = ValueEmpty(platform, file, key);

    // A sublanguage other than the neutral and the primary one: try the
    // primary sublanguage of the same language (0C07 -> 0407).
    if (empty && languageId != defaultId && ((languageId >> 8) & 0xFB) != 0) {
        languageId &= 0x4FF;
        how = languageGiven ? "the primary language of the option /l" : "the primary language of the user's locale";
        FormatKey(languageId, key, sizeof key);
        empty = ValueEmpty(platform, file, key);
    }

    if (empty) {
        languageId = defaultId;
        how = "Default Language of SETUP.LNG";
        if (defaultId != 0) {
            FormatKey(defaultId, key, sizeof key);
        } else {
            how = "the first language of SETUP.LNG";
            char list[kKeyListSize];
            memset(list, 0, sizeof list);
            platform->readKeys(file, "Language", list, sizeof list);
            list[sizeof list - 1] = '\0';
            snprintf(key, sizeof key, "%s", list);
        }
    }
    snprintf(keyText, keySize, "%s", key);
    LogEvent("language %s resolved from %s", key, how);
}

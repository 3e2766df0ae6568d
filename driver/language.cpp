// ResolveLanguage over LanguagePlatform; no platform calls of its own.
#include "driver/language.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/bootstrap_state.h"

namespace {

const LanguagePlatform* installedPlatform = nullptr;

// The key list is read into 32 bytes, so at most 30 characters of the
// first key count.
constexpr size_t kKeyListSize = 32;
constexpr size_t kValueSize = 256;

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

const LanguagePlatform* CurrentLanguagePlatform() {
    return installedPlatform != nullptr ? installedPlatform : DefaultLanguagePlatform();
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

    char key[kKeyListSize];
    FormatKey(languageId, key, sizeof key);
    bool empty = ValueEmpty(platform, file, key);

    // A sublanguage other than the neutral and the primary one: try the
    // primary sublanguage of the same language (0C07 -> 0407).
    if (empty && languageId != defaultId && ((languageId >> 8) & 0xFB) != 0) {
        languageId &= 0x4FF;
        FormatKey(languageId, key, sizeof key);
        empty = ValueEmpty(platform, file, key);
    }

    if (empty) {
        languageId = defaultId;
        if (defaultId != 0) {
            FormatKey(defaultId, key, sizeof key);
        } else {
            char list[kKeyListSize];
            memset(list, 0, sizeof list);
            platform->readKeys(file, "Language", list, sizeof list);
            list[sizeof list - 1] = '\0';
            snprintf(key, sizeof key, "%s", list);
        }
    }
    snprintf(keyText, keySize, "%s", key);
}

// SETUP.LNG's [Setup] keys into the product's settings.
#include "setup_keys.h"

#include <cctype>

#include "product_identity.h"

namespace {

// TextEncoding=UTF-8: the values the packaging tool writes for this
// program are UTF-8, whatever the code page of the names.

bool TextsInUtf8(const SetupLanguageFile& file) {
    // Only a value of exactly five characters can match "utf-8", so longer or shorter values are
    // rejected before lowercasing; a missing key also gives false, and every value is then decoded
    // with the code page.
    auto found = file.setup.find("textencoding");
    if (found == file.setup.end() || found->second.size() != 5) return false;
    std::string name = found->second;
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name == "utf-8";
}

}  // namespace

ProductSettings ReadProductSettings(const SetupLanguageFile& file, unsigned codePage, const SetupTextCodec& codec) {
    bool utf8 = TextsInUtf8(file);
    // A missing key and an empty value both give an empty string; otherwise `inUtf8` picks the
    // codec's UTF-8 conversion or its code-page decoding with `codePage`.
    auto Stored = [&](const std::string& key, bool inUtf8) {
        auto found = file.setup.find(key);
        if (found == file.setup.end() || found->second.empty()) return std::wstring();
        return inUtf8 ? codec.utf16(found->second) : codec.decode(found->second, codePage);
    };
    auto Value = [&](const std::string& key) { return Stored(key, utf8); };
    ProductSettings settings;
    // ProductName stays in the code page, as the bootstrap reads it.
    if (utf8) settings.product = Value("productnameutf8");
    // This fallback runs when TextEncoding is not UTF-8, and also when ProductNameUtf8 is missing
    // or empty; ProductName is always decoded with the code page (false), whatever TextEncoding
    // says.
    if (settings.product.empty()) settings.product = Stored("productname", false);
    settings.publisher = Value("publisher");
    settings.id = Value("productid");
    // The derived id needs the product's name, so the name must be read before this step; the
    // publisher and name go through UTF-8 and come back as UTF-16.
    if (settings.id.empty()) {
        settings.id = codec.utf16(DerivedProductId(codec.utf8(settings.publisher), codec.utf8(settings.product)));
    }
    settings.version = Value("productversion");
    settings.scope = ScopeNamed(Value("scope"));
    for (int i = 1;; i++) {
        std::wstring value = Value("shortcut" + std::to_string(i));
        size_t equals = value.rfind(L'=');
        // The split is at the last '=': "a=b=My App" gives target "a=b" and name "My App". A
        // missing key (empty value), a leading '=' or a trailing '=' ends the list, so a later
        // ShortcutN after a gap is never read.
        if (equals == std::wstring::npos || equals == 0 || equals + 1 == value.size()) break;
        settings.shortcuts.push_back(ShortcutSetting{value.substr(0, equals), value.substr(equals + 1)});
    }
    settings.desktopShortcut = Value("desktopshortcut") == L"1";
    settings.license = Value("license");
    settings.run = Value("run");
    settings.url = Value("urlinfoabout");
    settings.helpUrl = Value("helplink");
    settings.arch = Value("architecture");
    for (int i = 1;; i++) {
        std::wstring value = Value("path" + std::to_string(i));
        if (value.empty()) break;
        settings.paths.push_back(value);
    }
    for (int i = 1;; i++) {
        std::wstring value = Value("keep" + std::to_string(i));
        if (value.empty()) break;
        settings.keep.push_back(value);
    }
    for (int i = 1;; i++) {
        std::wstring value = Value("associate" + std::to_string(i));
        // With ".txt=txtfile=Text Document=bin\edit.exe", the parts are ".txt", "txtfile", "Text
        // Document" and "bin\edit.exe". Anything after the third '=' stays in the program part,
        // and a value with fewer than three '=' ends the list.
        size_t first = value.find(L'='), second = value.find(L'=', first + 1);
        size_t third = second == std::wstring::npos ? second : value.find(L'=', second + 1);
        if (first == std::wstring::npos || third == std::wstring::npos) break;
        settings.associations.push_back(AssociationSetting{value.substr(0, first),
                                                           value.substr(first + 1, second - first - 1),
                                                           value.substr(second + 1, third - second - 1),
                                                           value.substr(third + 1)});
    }
    settings.startMenuFolder = Value("startmenufolder");
    for (int i = 1;; i++) {
        std::wstring value = Value("prerequisite" + std::to_string(i));
        size_t bar = value.find(L'|');
        // The split is at the first '|': "bin\redist.exe|/quiet" gives the file "bin\redist.exe"
        // and the arguments "/quiet". The arguments may be empty or hold further '|'; a missing
        // '|' or an empty file part ends the list.
        if (bar == std::wstring::npos || bar == 0) break;
        settings.prerequisites.push_back(PrerequisiteSetting{value.substr(0, bar), value.substr(bar + 1)});
    }
    return settings;
}

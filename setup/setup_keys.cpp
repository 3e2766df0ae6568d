// SETUP.LNG's [Setup] keys into the product's settings.
#include "setup_keys.h"

#include "product_identity.h"

ProductSettings ReadProductSettings(const SetupLanguageFile& file, unsigned codePage, const SetupTextCodec& codec) {
    auto Value = [&](const std::string& key) {
        auto found = file.setup.find(key);
        if (found == file.setup.end() || found->second.empty()) return std::wstring();
        return codec.decode(found->second, codePage);
    };
    ProductSettings settings;
    settings.publisher = Value("publisher");
    settings.id = Value("productid");
    if (settings.id.empty()) {
        settings.id = codec.utf16(DerivedProductId(codec.utf8(settings.publisher), codec.utf8(Value("productname"))));
    }
    settings.version = Value("productversion");
    settings.scope = ScopeNamed(Value("scope"));
    for (int i = 1;; i++) {
        std::wstring value = Value("shortcut" + std::to_string(i));
        size_t equals = value.rfind(L'=');
        if (equals == std::wstring::npos || equals == 0 || equals + 1 == value.size()) break;
        settings.shortcuts.push_back(ShortcutSetting{value.substr(0, equals), value.substr(equals + 1)});
    }
    settings.desktopShortcut = Value("desktopshortcut") == L"1";
    settings.license = Value("license");
    settings.run = Value("run");
    settings.url = Value("urlinfoabout");
    settings.helpUrl = Value("helplink");
    return settings;
}

// The language files: every language's one file (resources/languages/
// <key>.rc) and the pair of English and German carry every text the
// bootstrap's dialogs and the setup program look up, each text takes the
// same values as the English one, the file's LANGUAGE and code page match
// its name, the folder page's buttons keep distinct access keys, and the
// language's own name is the same in its setup library and in the names
// every language library carries.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

fs::path Source(const std::string& relative) { return fs::path(QST_SOURCE_DIR) / relative; }

// Name -> text of the lines `NAME "text"` (TEXT_ ids) or `#define NAME
// "text"` (T_ macros) of a script.
std::map<std::string, std::string> Texts(const std::string& script, const std::string& pattern,
                                         std::set<std::string>* twice) {
    std::map<std::string, std::string> texts;
    std::regex line(pattern);
    for (std::sregex_iterator it(script.begin(), script.end(), line), end; it != end; ++it) {
        if (!texts.emplace((*it)[1].str(), (*it)[2].str()).second) twice->insert((*it)[1].str());
    }
    return texts;
}

const char kSetupLine[] = R"(\n[ \t]*(TEXT_\w+)[ \t]+"(.*)\"[ \t]*\r?(?=\n))";
const char kBootLine[] = R"(\n#define (T_\w+) "(.*)\"[ \t]*\r?(?=\n))";

// The printf conversions of a text, in order ("%s%d"); "%%" is none.
std::string Conversions(const std::string& text) {
    std::string found;
    for (size_t at = 0; (at = text.find('%', at)) != std::string::npos; at += 2) {
        if (at + 1 < text.size() && text[at + 1] != '%') found += text.substr(at, 2);
    }
    return found;
}

// The access key of a caption: the character (UTF-8) after a lone '&',
// ASCII lower-cased; "" without one, "&" with more than one.
std::string AccessKey(const std::string& text) {
    std::string key;
    for (size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != '&') continue;
        if (text[at + 1] == '&') {
            ++at;
            continue;
        }
        if (!key.empty()) return "&";
        size_t end = at + 2;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        key = text.substr(at + 1, end - at - 1);
        if (key.size() == 1) key[0] = static_cast<char>(tolower(static_cast<unsigned char>(key[0])));
    }
    return key;
}

bool ValidUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        if (more == 4 || at + more >= text.size()) return false;
        for (size_t i = 1; i <= more; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        }
        at += more + 1;
    }
    return true;
}

struct Language {
    std::string key;   // "040C"
    std::string setup; // the script of the setup program's texts
    std::string boot;  // the script of the bootstrap's texts
};

// Every language: English and German as their pairs, the others as one
// file each.
std::vector<Language> Languages() {
    std::vector<Language> languages = {
        {"0409", Read(Source("resources/setup/setup0409.rc")), Read(Source("resources/language/english.rc"))},
        {"0407", Read(Source("resources/setup/setup0407.rc")), Read(Source("resources/language/boot0407.rc"))},
    };
    for (const auto& entry : fs::directory_iterator(Source("resources/languages"))) {
        if (entry.path().extension() != ".rc") continue;
        std::string file = Read(entry.path());
        languages.push_back({entry.path().stem().string(), file, file});
    }
    return languages;
}

TEST(LanguageFiles, EveryLanguageHasEveryText) {
    std::string header = Read(Source("setup/setup_texts.h"));
    std::set<std::string> ids;
    std::regex define(R"(#define (TEXT_\w+) \d+)");
    for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it) ids.insert((*it)[1]);
    ASSERT_GT(ids.size(), 50u);

    std::set<std::string> ignored;
    const auto englishSetup = Texts(Read(Source("resources/setup/setup0409.rc")), kSetupLine, &ignored);
    const auto englishBoot = Texts(Read(Source("resources/language/english.rc")), kBootLine, &ignored);
    ASSERT_EQ(englishBoot.size(), 10u);

    std::vector<Language> languages = Languages();
    ASSERT_GE(languages.size(), 14u);
    for (const Language& language : languages) {
        SCOPED_TRACE(language.key);
        std::set<std::string> twice;
        const auto setup = Texts(language.setup, kSetupLine, &twice);
        const auto boot = Texts(language.boot, kBootLine, &twice);
        EXPECT_TRUE(twice.empty()) << *twice.begin() << " is given twice";
        for (const std::string& id : ids) {
            auto text = setup.find(id);
            if (text == setup.end() || text->second.empty()) {
                ADD_FAILURE() << id << " has no text";
                continue;
            }
            auto english = englishSetup.find(id);
            if (english != englishSetup.end()) {
                EXPECT_EQ(Conversions(text->second), Conversions(english->second)) << id;
            }
        }
        for (const auto& text : setup) EXPECT_EQ(ids.count(text.first), 1u) << text.first << " has no id";
        for (const auto& english : englishBoot) {
            auto text = boot.find(english.first);
            if (text == boot.end() || text->second.empty()) {
                ADD_FAILURE() << english.first << " has no text";
                continue;
            }
            EXPECT_EQ(Conversions(text->second), Conversions(english.second)) << english.first;
        }
        // The progress text's first value is a prefix the bootstrap puts in front.
        EXPECT_EQ(boot.at("T_PREPARING").rfind("%s", 0), 0u);
        // On the folder page Back, Next (or Install), Browse and Cancel
        // share one window: no two access keys alike, each caption one.
        std::set<std::string> keys;
        for (const char* id : {"TEXT_BACK", "TEXT_NEXT", "TEXT_BROWSE"}) {
            std::string key = AccessKey(setup.at(id));
            EXPECT_TRUE(!key.empty() && key != "&") << id << ": " << setup.at(id);
            EXPECT_TRUE(keys.insert(key).second) << id << " repeats the access key " << key;
        }
        EXPECT_NE(AccessKey(setup.at("TEXT_INSTALL_BUTTON")), AccessKey(setup.at("TEXT_BACK")));
        EXPECT_NE(AccessKey(setup.at("TEXT_INSTALL_BUTTON")), AccessKey(setup.at("TEXT_BROWSE")));
    }
}

// The one-file languages: UTF-8 throughout, declared so to the resource
// compiler; the name is the language identifier, which LANGUAGE states
// as its primary and sub-language; the two parts of the file are chosen by
// QST_BOOT_LIBRARY; and the language's own name is the one every language
// library carries under its identifier.
TEST(LanguageFiles, OneFileLanguagesAreWellFormed) {
    std::string names = Read(Source("resources/language/names.rc"));
    std::map<std::string, std::string> known;
    std::regex name(R"(\n[ \t]*0x([0-9A-F]{4}) "(.*)\")");
    for (std::sregex_iterator it(names.begin(), names.end(), name), end; it != end; ++it) known[(*it)[1]] = (*it)[2];

    for (const Language& language : Languages()) {
        SCOPED_TRACE(language.key);
        ASSERT_TRUE(known.count(language.key)) << "names.rc does not name the language";
        std::set<std::string> ignored;
        EXPECT_EQ(Texts(language.setup, kSetupLine, &ignored).at("TEXT_LANGUAGE"), known[language.key]);
        if (language.setup != language.boot) continue;  // English and German: their pairs
        const std::string& file = language.setup;
        ASSERT_TRUE(std::regex_match(language.key, std::regex("[0-9A-F]{4}"))) << "the file's name";
        EXPECT_TRUE(ValidUtf8(file));
        EXPECT_NE(file.find("\n#pragma code_page(65001)\n"), std::string::npos);
        unsigned id = std::stoul(language.key, nullptr, 16);
        char statement[32];
        snprintf(statement, sizeof statement, "\nLANGUAGE 0x%02X, 0x%02X\n", id & 0x3FF, id >> 10);
        EXPECT_NE(file.find(statement), std::string::npos) << "expected" << statement;
        size_t boot = file.find("\n#ifdef QST_BOOT_LIBRARY\n");
        size_t dialogs = file.find("\n#include \"dialogs.rc\"\n#else\n");
        size_t table = file.find("STRINGTABLE");
        EXPECT_TRUE(boot < dialogs && dialogs < table && table != std::string::npos)
            << "the boot texts, then dialogs.rc, then #else and the setup texts";
    }
}

}  // namespace

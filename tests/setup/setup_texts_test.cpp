// The setup program's texts: every id of setup_texts.h has a text in each
// language's resource script, and each text takes as many values ("%s") in
// every language, so no language shows an English fallback, an empty
// message, or a value in the wrong place.
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string ReadSource(const std::string& relative) {
    std::ifstream file(std::string(QST_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

size_t Values(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2)) count++;
    return count;
}

// Name -> text of one resource script's string table.
std::map<std::string, std::string> Table(const std::string& relative, std::set<std::string>* twice) {
    std::map<std::string, std::string> table;
    std::string script = ReadSource(relative);
    std::regex line(R"(\n[ \t]*(TEXT_\w+)[ \t]+"(.*)\"[ \t]*\r?(?=\n))");
    for (std::sregex_iterator it(script.begin(), script.end(), line), end; it != end; ++it) {
        if (!table.emplace((*it)[1].str(), (*it)[2].str()).second) twice->insert((*it)[1].str());
    }
    return table;
}

TEST(SetupTexts, EveryLanguageHasEveryText) {
    std::string header = ReadSource("setup/setup_texts.h");
    std::regex define(R"(#define (TEXT_\w+) (\d+))");
    std::set<std::string> names, numbers;
    for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it) {
        names.insert((*it)[1].str());
        EXPECT_TRUE(numbers.insert((*it)[2].str()).second) << (*it)[1].str() << " shares its number";
    }
    ASSERT_GT(names.size(), 50u);

    std::set<std::string> twice;
    const auto english = Table("resources/setup/setup0409.rc", &twice);
    for (const char* script : {"resources/setup/setup0409.rc", "resources/setup/setup0407.rc"}) {
        SCOPED_TRACE(script);
        const auto texts = Table(script, &twice);
        for (const std::string& name : names) {
            auto text = texts.find(name);
            if (text == texts.end()) {
                ADD_FAILURE() << name << " has no text";
                continue;
            }
            EXPECT_FALSE(text->second.empty()) << name;
            auto other = english.find(name);
            if (other != english.end()) {
                EXPECT_EQ(Values(text->second), Values(other->second)) << name;
            }
        }
        for (const auto& text : texts) EXPECT_EQ(names.count(text.first), 1u) << text.first << " has no id";
    }
    EXPECT_TRUE(twice.empty()) << *twice.begin() << " is given twice";
}

}  // namespace

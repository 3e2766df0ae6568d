// Code pages: the system's table of each supported code page gives the same
// characters on every platform, conversions take only exact characters, and
// names compare as Windows compares them.
#include <gtest/gtest.h>

#include "code_page.h"

namespace {

CodePage Loaded(unsigned number) {
    CodePage codePage;
    std::string reason;
    EXPECT_TRUE(codePage.Load(number, &reason)) << number << ": " << reason;
    return codePage;
}

}  // namespace

// A few characters of each script, as bytes of their code page and back.
TEST(ToolCodePage, CharactersOfEachScript) {
    struct Case {
        unsigned codePage;
        std::u32string text;
        std::string bytes;
    };
    const Case kCases[] = {
        {1252, U"Caf\u00E9 \u00DCbersicht \u20AC", "Caf\xE9 \xDC" "bersicht \x80"},
        {1250, U"\u0158\u00ED\u010Dn\u00FD", "\xD8\xED\xE8n\xFD"},
        {1251, U"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {1253, U"\u0391\u03B8\u03AE\u03BD\u03B1", "\xC1\xE8\xDE\xED\xE1"},
        {1254, U"\u0130stanbul \u015Fehir", "\xDDstanbul \xFE" "ehir"},
        {874, U"\u0E01\u0E02", "\xA1\xA2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.codePage);
        CodePage codePage = Loaded(c.codePage);
        std::string bytes;
        EXPECT_TRUE(codePage.Encode(c.text, &bytes));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(codePage.Decode(c.bytes), c.text);
    }
}

// No near match: a character without its own byte is refused, and a byte
// the code page leaves undefined reads as U+FFFD.
TEST(ToolCodePage, OnlyExactCharacters) {
    CodePage cp1252 = Loaded(1252);
    std::string bytes;
    for (const std::u32string& text : {std::u32string(U"\u03A9.txt"), std::u32string(U"\u0100"),
                                       std::u32string(U"e\u0301"), std::u32string(U"\U0001F600")}) {
        EXPECT_FALSE(cp1252.Encode(text, &bytes));
    }
    EXPECT_EQ(cp1252.Decode("\x81"), U"\uFFFD");
    CodePage cp1251 = Loaded(1251);
    EXPECT_FALSE(cp1251.Encode(U"Caf\u00E9", &bytes));
    CodePage unsupported;
    std::string reason;
    EXPECT_FALSE(unsupported.Load(932, &reason));
    EXPECT_FALSE(unsupported.Load(65001, &reason));
    EXPECT_NE(reason.find("65001"), std::string::npos);
}

// Names are the same file when they differ only in case, in any script of
// the code page; letters whose upper case lies outside it still compare.
TEST(ToolCodePage, NamesCompareWithoutCase) {
    CodePage cp1252 = Loaded(1252);
    EXPECT_EQ(cp1252.Fold("caf\xE9.txt"), cp1252.Fold("CAF\xC9.TXT"));
    EXPECT_EQ(cp1252.Fold("\xFF"), cp1252.Fold("\x9F"));  // y and Y with diaeresis
    EXPECT_NE(cp1252.Fold("a.txt"), cp1252.Fold("b.txt"));
    CodePage cp1251 = Loaded(1251);
    EXPECT_EQ(cp1251.Fold("\xEF\xF0\xE8"), cp1251.Fold("\xCF\xD0\xC8"));

    std::u32string decoded;
    EXPECT_TRUE(DecodeUtf8("Caf\xC3\xA9", &decoded));
    EXPECT_EQ(decoded, U"Caf\u00E9");
    EXPECT_EQ(EncodeUtf8(decoded), "Caf\xC3\xA9");
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"}) EXPECT_FALSE(DecodeUtf8(bad, &decoded));
}

// The language file's reads, the /l option and ResolveLanguage. Every case
// runs over our own profile reader; in the Windows tree the same cases run
// once more over the platform's profile functions on the same files, so both
// readers are shown to agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/bootstrap_state.h"
#include "driver/language.h"
#include "tests/driver/profile_file.h"
#ifdef _WIN32
#include <windows.h>

#include "driver/platform_win32.h"
#endif

namespace {

uint32_t userLocale = 0x0409;
uint32_t UserLocale() { return userLocale; }


const LanguagePlatform kOwnReader = {ReadProfileString, ReadProfileInt, ReadProfileKeys,
                                     UserLocale, RecodeAsciiOnly};

#ifdef _WIN32
const LanguagePlatform* PlatformReader() {
    static LanguagePlatform reader;
    reader = *Win32LanguagePlatform();
    reader.userDefaultLocale = UserLocale;
    return &reader;
}
#endif

class LanguageFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Unique per process: ctest may run the cases side by side.
        directory_ = std::filesystem::temp_directory_path() /
                     ("qst_language_" + std::to_string(std::random_device()()) + "_" +
                      std::to_string(counter_++));
        std::filesystem::create_directories(directory_);
        path_ = (directory_ / "SETUP.LNG").string();
#ifdef _WIN32
        reader_ = GetParam() ? PlatformReader() : &kOwnReader;
#else
        reader_ = &kOwnReader;
#endif
        SetLanguagePlatform(reader_);
        CreateBootstrapState(nullptr);
        snprintf(bootstrapState->languageFilePath, kPathSize, "%s", path_.c_str());
    }
    void TearDown() override {
        ReleaseBootstrapState();
        SetLanguagePlatform(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    // Lines are joined with CR LF, as the packaged file has them.
    void Write(const std::vector<std::string>& lines) {
        FILE* f = fopen(path_.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        for (const std::string& line : lines) {
            fputs(line.c_str(), f);
            fputs("\r\n", f);
        }
        fclose(f);
    }
    std::string String(const char* section, const char* key, const char* def, size_t size) {
        std::vector<char> buffer(size + 8, '#');
        size_t n = reader_->readString(path_.c_str(), section, key, def, buffer.data(), size);
        EXPECT_EQ(n, strlen(buffer.data()));
        EXPECT_EQ('#', buffer[size]) << "write past the buffer";
        return buffer.data();
    }
    std::string Keys(const char* section, size_t size) {
        std::vector<char> buffer(size + 8, '#');
        reader_->readKeys(path_.c_str(), section, buffer.data(), size);
        EXPECT_EQ('#', buffer[size]) << "write past the buffer";
        std::string joined;
        for (const char* k = buffer.data(); *k != '\0' && k < buffer.data() + size; k += strlen(k) + 1) {
            joined += std::string(k) + ";";
        }
        return joined;
    }

    static int counter_;
    std::filesystem::path directory_;
    std::string path_;
    const LanguagePlatform* reader_ = nullptr;
};
int LanguageFileTest::counter_ = 0;

// Names without regard to case, defaults, values cut to the buffer.
TEST_P(LanguageFileTest, ReadsValuesLikeTheProfileFunctions) {
    Write({"[Language]", "0409=English", "040c=Fran\xe7" "ais", "[Setup]", "Default Language=0409",
           "Wizard97=1", "ProductName=  Quill Demo  ", "Empty="});
    EXPECT_EQ("English", String("language", "0409", "x", 256));
    EXPECT_EQ("Fran\xe7" "ais", String("LANGUAGE", "040C", "x", 256));
    EXPECT_EQ("Quill Demo", String("Setup", "productname", "", 256));
    EXPECT_EQ("Qui", String("Setup", "ProductName", "", 4));
    EXPECT_EQ("", String("Setup", "Empty", "dflt", 256));
    EXPECT_EQ("dflt", String("Setup", "Missing", "dflt", 256));
    EXPECT_EQ("dflt", String("Nowhere", "0409", "dflt", 256));
    EXPECT_EQ(1, reader_->readInt(path_.c_str(), "SETUP", "wizard97", 0));
    EXPECT_EQ(7, reader_->readInt(path_.c_str(), "Setup", "Missing", 7));
    EXPECT_EQ("0409;040c;", Keys("Language", 1024));
}

// A missing file yields every default.
TEST_P(LanguageFileTest, MissingFileYieldsDefaults) {
    EXPECT_EQ("dflt", String("Setup", "Default Language", "dflt", 256));
    EXPECT_EQ(0, reader_->readInt(path_.c_str(), "Setup", "Wizard97", 0));
    EXPECT_EQ("", Keys("Language", 1024));
}

// The key list in file order, cut so that it stays well ended, even for a
// section of thousands of keys.
TEST_P(LanguageFileTest, KeyListIsCutButWellEnded) {
    std::vector<std::string> lines = {"[Language]"};
    for (int i = 0; i < 5000; ++i) {
        char line[32];
        snprintf(line, sizeof line, "%04X=Language %d", i + 0x100, i);
        lines.push_back(line);
    }
    Write(lines);
    std::string keys = Keys("Language", 1024);
    EXPECT_EQ(0u, keys.find("0100;0101;0102;"));
    EXPECT_GT(keys.size(), 1000u);

    Write({"[Language]", "0409=English", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=Long"});
    EXPECT_EQ("0409;ABCDEFGHIJKLMNOPQRSTUVWXY;", Keys("Language", 32));
    EXPECT_EQ("040;", Keys("Language", 5));
    if (reader_ == &kOwnReader) {
        // A key that ends one byte short of the end leaves no room for the next.
        Write({"[Language]", "AB=1", "C=2"});
        EXPECT_EQ("AB;", Keys("Language", 4));
    }
}

// What the bootstrap reads from the file: the wizard look, the product
// name, whether there is a choice, and each language's name, in the current
// language's own section when it has one.
TEST_P(LanguageFileTest, ReadsWhatTheBootstrapNeeds) {
    Write({"[Language]", "0409=English", "0407=Deutsch", "040C=Fran\xe7" "ais", "[Language (0407)]",
           "0409=Englisch", "[Setup]", "Wizard97=1", "ProductName=Quill Demo"});
    char text[256];
    EXPECT_EQ(1, ReadWizardStyle());
    EXPECT_EQ(10u, ReadProductName(text, sizeof text));
    EXPECT_STREQ("Quill Demo", text);
    EXPECT_TRUE(OffersSeveralLanguages());
    bootstrapState->languageId = 0x0407;
    ReadLanguageName("0409", text, sizeof text);
    EXPECT_STREQ("Englisch", text);
    ReadLanguageName("0407", text, sizeof text);
    EXPECT_STREQ("Deutsch", text);
    bootstrapState->languageId = 0x0409;
    ReadLanguageName("0409", text, sizeof text);
    EXPECT_STREQ("English", text);
    EXPECT_EQ(0u, ReadLanguageName("0411", text, sizeof text));
    EXPECT_STREQ("", text);

    Write({"[Language]", "0409=English", "[Setup]", "Wizard97=0"});
    EXPECT_EQ(0, ReadWizardStyle());
    EXPECT_EQ(0u, ReadProductName(text, sizeof text));
    EXPECT_FALSE(OffersSeveralLanguages());
    Write({});
    EXPECT_FALSE(OffersSeveralLanguages());

    // A name the system's code page cannot show exactly is left out, never
    // shown with other letters; without "CodePage" it is shown as stored.
    Write({"[Setup]", "ProductName=Caf\xe9", "CodePage=1253"});
    EXPECT_EQ(0u, ReadProductName(text, sizeof text));
    EXPECT_STREQ("", text);
    Write({"[Setup]", "ProductName=Quill Demo", "CodePage=1253"});
    EXPECT_STREQ("Quill Demo", (ReadProductName(text, sizeof text), text));
    Write({"[Setup]", "ProductName=Caf\xe9"});
    EXPECT_STREQ("Caf\xe9", (ReadProductName(text, sizeof text), text));
#ifdef _WIN32
    // The system's own code page: as it stands.
    if (GetParam()) {
        char own[64];
        snprintf(own, sizeof own, "CodePage=%u", GetACP());
        Write({"[Setup]", "ProductName=Caf\xe9", own});
        EXPECT_STREQ("Caf\xe9", (ReadProductName(text, sizeof text), text));
    }
#endif

    // Without a platform every read gives its default.
    Write({"[Language]", "0409=English", "0407=Deutsch", "[Setup]", "Wizard97=1", "ProductName=X"});
    SetLanguagePlatform(nullptr);
    EXPECT_EQ(0, ReadWizardStyle());
    EXPECT_EQ(0u, ReadProductName(text, sizeof text));
    EXPECT_FALSE(OffersSeveralLanguages());
}

// A language's name for the dialog: shown as stored when the system's code
// page shows it exactly; otherwise flagged, so that the dialog shows the
// language library's own name, and still given as stored for a language
// the library does not name. The localized section counts as "Language".
TEST_P(LanguageFileTest, FlagsNamesTheSystemCannotShow) {
    struct Case {
        std::vector<std::string> file;
        const char* key;
        const char* name;
        bool exact;
    } cases[] = {
        {{"[Language]", "040C=Fran\xe7" "ais", "[Setup]", "CodePage=1253"}, "040C", "Fran\xe7" "ais", false},
        {{"[Language]", "0409=English", "[Setup]", "CodePage=1253"}, "0409", "English", true},
        {{"[Language]", "040C=Fran\xe7" "ais"}, "040C", "Fran\xe7" "ais", true},
        {{"[Language (0409)]", "0419=Russe", "[Language]", "0419=\xd0\xf3\xf1", "[Setup]", "CodePage=1251"},
         "0419", "Russe", true},
        {{"[Language]", "0409=English", "[Setup]", "CodePage=1251"}, "0419", "", true},
    };
    bootstrapState->languageId = 0x0409;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.file);
        char text[64] = "x";
        bool exact = !c.exact;
        EXPECT_EQ(strlen(c.name), ReadShownLanguageName(c.key, text, sizeof text, &exact));
        EXPECT_STREQ(c.name, text);
        EXPECT_EQ(c.exact, exact);
    }
}

struct ResolveCase {
    const char* what;
    std::vector<std::string> file;
    uint32_t user;
    int given;        // 0: resolve from the user locale
    uint32_t id;      // command-line value when given
    const char* key;  // expected key
    uint32_t finalId;
};

// The language chosen from command line, user locale and file.
TEST_P(LanguageFileTest, ResolvesTheLanguage) {
    const std::vector<std::string> only0409 = {"[Language]", "0409=English", "[Setup]",
                                               "Default Language=0409"};
    const std::vector<std::string> german = {"[Language]", "0407=Deutsch", "0409=English",
                                             "[Setup]", "Default Language=0409"};
    const std::vector<std::string> noDefault = {"[Language]", "040C=Fran\xe7" "ais",
                                                "0409=English"};
    const ResolveCase kCases[] = {
        {"user listed", only0409, 0x0409, 0, 0, "0409", 0x0409},
        {"0407 falls to the default", only0409, 0x0407, 0, 0, "0409", 0x0409},
        {"0C07 to its primary 0407", german, 0x0C07, 0, 0, "0407", 0x0407},
        {"0807 tries 0007, then the default", german, 0x0807, 0, 0, "0409", 0x0409},
        {"1409 to 0409", german, 0x1409, 0, 0, "0409", 0x0409},
        {"sort identifier kept", german, 0x10407, 0, 0, "0409", 0x0409},
        {"no default: first key", noDefault, 0x0407, 0, 0, "040C", 0},
        {"given 040C finds 040c", {"[Language]", "0409=English", "040c=Fr"}, 0x0407, 1, 0x040C,
         "040C", 0x040C},
        {"given unlisted ignores the default", german, 0x0407, 1, 0x0411, "0407", 0},
        {"default equal to user, unlisted",
         {"[Language]", "0409=English", "[Setup]", "Default Language=0407"}, 0x0407, 0, 0,
         "0407", 0x0407},
        {"default not hexadecimal", {"[Language]", "0409=English", "[Setup]",
                                     "Default Language=zz"}, 0x0407, 0, 0, "0409", 0},
        {"empty file", {}, 0x0407, 0, 0, "", 0},
        {"long first key cut to 30", {"[Language]", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=x"},
         0x0407, 0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 0},
        {"value only in a localized section",
         {"[Language (0407)]", "0407=Deutsch", "[Language]", "0409=English"}, 0x0407, 0, 0,
         "0409", 0},
    };
    for (const ResolveCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Write(c.file);
        userLocale = c.user;
        bootstrapState->languageId = c.id;
        char key[kLanguageKeySize];
        memset(key, '#', sizeof key);
        ResolveLanguage(c.given, key, sizeof key);
        EXPECT_STREQ(c.key, key);
        EXPECT_EQ(c.finalId, bootstrapState->languageId);
    }
}

// The key handed back never overruns a small buffer.
TEST_P(LanguageFileTest, KeyIsCutToItsBuffer) {
    Write({"[Language]", "0409=English"});
    userLocale = 0x0409;
    char key[4 + 4];
    memset(key, '#', sizeof key);
    ResolveLanguage(0, key, 3);
    EXPECT_STREQ("04", key);
    EXPECT_EQ('#', key[3]);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Readers, LanguageFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Platform" : "Own";
                         });
#else
INSTANTIATE_TEST_SUITE_P(Readers, LanguageFileTest, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "Own"; });
#endif

// The "%04lX" scan of option and default values.
TEST(ScanLanguageId, ReadsAtMostFourHexDigits) {
    struct Case {
        const char* text;
        int read;
        uint32_t id;
    };
    const Case kCases[] = {
        {"0409", 1, 0x0409}, {"  0c0a", 1, 0x0C0A}, {"040C1", 1, 0x040C},
        {"7", 1, 0x7},       {"", 0, 0xDEAD},       {"zz", 0, 0xDEAD},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        uint32_t id = 0xDEAD;
        EXPECT_EQ(c.read, ScanLanguageId(c.text, &id));
        EXPECT_EQ(c.id, id);
    }
}

}  // namespace

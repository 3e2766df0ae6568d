// Entry names in both directions: one table of names that `create` refuses
// and `extract` refuses or places safely; links inside the target folder;
// names outside ASCII stored in the code page and brought back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "exit_codes.h"
#include "tool_platform.h"
#include "tool_test_support.h"

namespace fs = std::filesystem;

namespace {

FILE* Quiet() {
    static FILE* sink = tmpfile();
    return sink;
}

const CodePage& Cp1252() { return *Reading().codePage; }

// UTF-8 text as the code page's bytes.
std::string Stored(const std::string& utf8) {
    std::u32string text;
    std::string bytes;
    EXPECT_TRUE(DecodeUtf8(utf8, &text));
    EXPECT_TRUE(Cp1252().Encode(text, &bytes)) << utf8;
    return bytes;
}

// UTF-8 text as the command line carries it (the ANSI code page on Windows).
std::string HostText(const std::string& utf8) {
    std::u32string text;
    EXPECT_TRUE(DecodeUtf8(utf8, &text));
    return UnicodeToHostText(text);
}

// Packs one file per name through the command line's path: a bare input
// (a file of that name) or a --tree input, the walk, the name rules. True
// when the walk accepted them all.
bool Create(const ScratchFolder& scratch, const std::vector<std::string>& names, std::string* reason) {
    std::vector<PackInput> inputs;
    for (size_t i = 0; i < names.size(); i++) {
        bool bare = names[i].find('\\') == std::string::npos;
        std::string source = scratch.Path("src" + std::to_string(i) + "/" + (bare ? names[i] : "file.bin"));
        WriteBytes(source, SampleContent(10 + i, 2));
        inputs.push_back({source, bare ? "" : HostText(names[i])});
    }
    WalkOptions options;
    options.codePage = &Cp1252();
    std::vector<PackItem> items;
    return CollectInputs(inputs, options, &items, reason);
}

}  // namespace

// The same names through both commands. `create` refuses every one of them;
// `extract`, given a package that holds them anyway (made without the rules),
// refuses what would leave the folder, land on a device or overwrite an
// earlier entry, and extracts what is merely ambiguous for lookups.
TEST(ToolEntryNames, CreateAndExtractShareTheRules) {
    struct Case {
        const char* what;
        std::vector<std::string> names;  // UTF-8, full Windows paths
        int extractCode;
        unsigned extracted;              // files extract writes
    };
    const Case kCases[] = {
        {"climbs out", {"C:\\..\\..\\evil.txt"}, EXIT_DAMAGED, 0},
        {"device with a blank", {"C:\\App\\NUL .txt"}, EXIT_DAMAGED, 0},
        {"device with an extension", {"C:\\App\\NUL.txt"}, EXIT_DAMAGED, 0},
        {"console device", {"C:\\App\\CONIN$"}, EXIT_DAMAGED, 0},
        {"superscript port", {"C:\\App\\COM\xC2\xB9.log"}, EXIT_DAMAGED, 0},
        {"trailing dot", {"C:\\App\\trail."}, EXIT_DAMAGED, 0},
        {"wildcard", {"C:\\App\\what?.txt"}, EXIT_DAMAGED, 0},
        {"clash by case", {"C:\\App\\a.txt", "C:\\App\\A.TXT"}, EXIT_DAMAGED, 1},
        {"clash by case outside ASCII", {"C:\\App\\caf\xC3\xA9.txt", "C:\\App\\CAF\xC3\x89.txt"}, EXIT_DAMAGED, 1},
        {"clash by drive", {"C:\\App\\x.txt", "D:\\App\\x.txt"}, EXIT_DAMAGED, 1},
        {"bare name hides a tree entry", {"SETUP.LNG", "C:\\App\\SETUP.LNG"}, EXIT_OK, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const std::vector<std::string>& names = c.names;
        std::string reason;
        EXPECT_FALSE(Create(scratch, names, &reason));
        EXPECT_FALSE(reason.empty());

        std::vector<SampleFile> files;
        for (const std::string& name : names) files.push_back({Stored(name), SampleContent(7, 2)});
        std::vector<std::string> volumes;
        ASSERT_EQ(PackSamples(scratch.Path("pack"), files, scratch.Path("p.pkg"), WriteOptions{}, &volumes), EXIT_OK);
        EXPECT_EQ(ExtractPackage(scratch.Path("p.pkg"), scratch.Path("deep/x"), Reading(), Existing::REFUSE, nullptr,
                                 Quiet()),
                  c.extractCode);
        unsigned written = 0;
        std::error_code error;
        for (auto& item : fs::recursive_directory_iterator(scratch.Path("deep"), error)) {
            if (item.is_regular_file()) written++;
        }
        EXPECT_EQ(written, c.extracted);
        EXPECT_FALSE(Exists(scratch.Path("evil.txt")));
    }
}

// A link inside the target is never followed: not for a folder on the way,
// not for the file's own name (which --overwrite replaces, leaving what the
// link pointed to alone).
TEST(ToolEntryNames, LinksInTheTargetAreNotFollowed) {
    ScratchFolder scratch;
    std::vector<std::string> volumes;
    ASSERT_EQ(PackSamples(scratch.Path("src"),
                          {{"C:\\App\\Program\\a.txt", SampleContent(5, 2)}, {"C:\\App\\b.txt", SampleContent(6, 2)}},
                          scratch.Path("p.pkg"), WriteOptions{}, &volumes),
              EXIT_OK);
    WriteBytes(scratch.Path("outside/a.txt"), {'o', 'l', 'd'});
    WriteBytes(scratch.Path("outside/b.txt"), {'o', 'l', 'd'});
    fs::create_directories(scratch.Path("target/App"));
    std::error_code error;
    fs::create_directory_symlink(fs::path("..") / ".." / "outside", scratch.Path("target/App/Program"), error);
    if (!error) {
        fs::create_symlink(fs::path("..") / ".." / "outside" / "b.txt", scratch.Path("target/App/b.txt"), error);
    }
    if (error) GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();

    EXPECT_EQ(ExtractPackage(scratch.Path("p.pkg"), scratch.Path("target"), Reading(), Existing::OVERWRITE, nullptr,
                             Quiet()),
              EXIT_OUTPUT);
    EXPECT_EQ(ReadBytes(scratch.Path("outside/a.txt")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ReadBytes(scratch.Path("outside/b.txt")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::is_symlink(scratch.Path("target/App/b.txt")));
    EXPECT_EQ(ReadBytes(scratch.Path("target/App/b.txt")), SampleContent(6, 2));
}

// A name outside ASCII is stored as its code page's byte and comes back as
// the same name; one the code page cannot hold is refused with its path.
TEST(ToolEntryNames, NamesTravelInTheCodePage) {
    ScratchFolder scratch;
    fs::path cafe = fs::path(scratch.Path("in")) / UnicodeToNative(U"Caf\u00E9.txt");
    fs::path omega = fs::path(scratch.Path("odd")) / UnicodeToNative(U"\u03A9.txt");
    for (const fs::path& path : {cafe, omega}) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "content";
    }
    WalkOptions options;
    options.codePage = &Cp1252();
    std::vector<PackItem> items;
    std::string reason;
    ASSERT_TRUE(CollectInputs({{scratch.Path("in"), "C:\\App"}}, options, &items, &reason)) << reason;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].longName, "C:\\App\\Caf\xE9.txt");
    EXPECT_FALSE(CollectInputs({{scratch.Path("odd"), "C:\\App"}}, options, &items, &reason));
    EXPECT_NE(reason.find(PathText(omega)), std::string::npos) << reason;

    ASSERT_TRUE(CollectInputs({{scratch.Path("in"), "C:\\App"}}, options, &items, &reason)) << reason;
    std::vector<std::string> volumes;
    std::string written;
    ASSERT_EQ(WritePackage(scratch.Path("p.pkg"), items, WriteOptions{}, nullptr, &volumes, &reason), EXIT_OK)
        << reason;
    FILE* listing = tmpfile();
    ASSERT_EQ(ListPackage(scratch.Path("p.pkg"), Reading(), listing, Quiet()), EXIT_OK);
    rewind(listing);
    char line[512];
    while (fgets(line, sizeof line, listing) != nullptr) written += line;
    fclose(listing);
    EXPECT_NE(written.find(UnicodeToHostText(U"C:\\App\\Caf\u00E9.txt")), std::string::npos) << written;
    ASSERT_EQ(ExtractPackage(scratch.Path("p.pkg"), scratch.Path("x"), Reading({UnicodeToHostText(U"caf\u00E9.TXT")}),
                             Existing::REFUSE, nullptr, Quiet()),
              EXIT_OK);
    EXPECT_TRUE(fs::exists(fs::path(scratch.Path("x")) / "App" / UnicodeToNative(U"Caf\u00E9.txt")));
}

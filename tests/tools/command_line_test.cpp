// The command line: every option lands in its field, bad values and missing
// arguments are usage errors, --help succeeds.
#include <gtest/gtest.h>

#include <sstream>

#include "command_line.h"
#include "exit_codes.h"

namespace {

// Runs ParseCommandLine as main would see it: the program name goes first, argv points into the
// local copy args, which outlives the call, and both streams are captured so a test can check text
// the parser printed on either one.
int Parse(std::vector<std::string> args, CommandLine* line, std::string* output = nullptr) {
    args.insert(args.begin(), "qstpack");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    int code = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), line, out, err);
    if (output != nullptr) *output = out.str() + err.str();
    return code;
}

}  // namespace

// Each option of each command round-trips into CommandLine.
TEST(ToolCommandLine, OptionsRoundTrip) {
    CommandLine line;
    // A return of -1 means the line parsed and the command should run; --help instead returns
    // EXIT_OK, and every refusal returns an exit code.
    ASSERT_EQ(Parse({"create", "-o", "p.pkg", "a", "b", "--tree", "dist=C:\\App", "-t", "x=D:\\Y", "--method",
                     "stored", "--sequential", "--split", "1440K"},
                    &line),
              -1);
    EXPECT_EQ(line.command, "create");
    EXPECT_EQ(line.output, "p.pkg");
    EXPECT_EQ(line.inputs, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(line.trees, (std::vector<std::string>{"dist=C:\\App", "x=D:\\Y"}));
    EXPECT_EQ(line.method, "stored");
    EXPECT_TRUE(line.sequential);
    // 1440K reads as 1440 × 1024 = 1,474,560 bytes; --tree and its short form -t both append to
    // trees in the order given.
    EXPECT_EQ(line.splitSize, 1440u * 1024);

    CommandLine defaults;
    ASSERT_EQ(Parse({"create", "--output", "p.pkg", "a"}, &defaults), -1);
    // With no --method or --block-size, create takes zlib and a block size of 16.
    EXPECT_EQ(defaults.method, "zlib");
    EXPECT_EQ(defaults.blockSize, 16u);
    CommandLine lzmaDefault;
    ASSERT_EQ(Parse({"installer", "-o", "s.exe", "--tree", "d=C:\\App", "--name", "App", "--block-size", "4"},
                    &lzmaDefault), -1);
    // The installer's default method is lzma, not create's zlib, while --block-size still applies.
    EXPECT_EQ(lzmaDefault.method, "lzma");
    EXPECT_EQ(lzmaDefault.ship.arch, "");  // read from the product's programs
    EXPECT_EQ(lzmaDefault.blockSize, 4u);
    CommandLine split;
    ASSERT_EQ(Parse({"installer", "-o", "s.exe", "--tree", "d=C:\\App", "--name", "App", "--split", "1500K"}, &split),
              -1);
    // 1500K gives 1500 << 10 = 1,536,000 bytes, so the installer built from a tree takes --split
    // as well.
    EXPECT_EQ(split.splitSize, 1500u << 10);
    // Off and 0 are the defaults; 0 can only come from the default, since --split 0 is a usage
    // error.
    EXPECT_FALSE(defaults.sequential);
    EXPECT_EQ(defaults.splitSize, 0u);

    CommandLine extract;
    // For extract the first positional argument is the package, every later one a pattern, and -C
    // names the target folder.
    ASSERT_EQ(Parse({"extract", "setup.exe", "*.DLL", "SETUP.LNG", "-C", "out"}, &extract), -1);
    EXPECT_EQ(extract.command, "extract");
    EXPECT_EQ(extract.package, "setup.exe");
    EXPECT_EQ(extract.patterns, (std::vector<std::string>{"*.DLL", "SETUP.LNG"}));
    EXPECT_EQ(extract.folder, "out");

    // list and test share one form: the command and a single package.
    for (const char* command : {"list", "test"}) {
        CommandLine reading;
        ASSERT_EQ(Parse({command, "p.pkg"}, &reading), -1);
        EXPECT_EQ(reading.command, command);
        EXPECT_EQ(reading.package, "p.pkg");
    }

    CommandLine installer;
    // The installer built from a prebuilt package takes the bootstrap, the package and a settings
    // file, each as its own field.
    ASSERT_EQ(Parse({"installer", "-b", "boot.exe", "-p", "p.pkg", "-o", "setup.exe", "--settings", "s.bin"},
                    &installer),
              -1);
    EXPECT_EQ(installer.bootstrap, "boot.exe");
    EXPECT_EQ(installer.package, "p.pkg");
    EXPECT_EQ(installer.output, "setup.exe");
    EXPECT_EQ(installer.settings, "s.bin");

    CommandLine arch;
    ASSERT_EQ(Parse({"installer", "-o", "s.exe", "--tree", "d=C:\\App", "--name", "App", "--arch", "arm64"}, &arch),
              -1);
    EXPECT_EQ(arch.ship.arch, "arm64");
}

TEST(ToolCommandLine, UsageErrors) {
    // Each line must end in EXIT_USAGE: block sizes 0 and 257 fall outside what is accepted, split
    // sizes 0, 2G and an unknown suffix fail ParseSize, --split cannot be combined with -p, and
    // amd64 is not an accepted --arch value.
    const std::vector<std::vector<std::string>> kCases = {
        {},
        {"frobnicate"},
        {"create", "a"},                                   // no output
        {"create", "-o", "p.pkg"},                         // nothing to pack
        {"create", "-o", "p.pkg", "a", "--method", "bzip2"},
        {"create", "-o", "p.pkg", "a", "--block-size", "0"},
        {"create", "-o", "p.pkg", "a", "--block-size", "257"},
        {"create", "-o", "p.pkg", "a", "--split", "0"},
        {"create", "-o", "p.pkg", "a", "--split", "2G"},
        {"create", "-o", "p.pkg", "a", "--split", "12X"},
        {"list"},
        {"extract"},
        {"installer", "-b", "boot.exe", "-o", "x.exe"},    // no package
        {"installer", "-p", "p.pkg", "-o", "x.exe", "--sign", "sign %1"},  // names no file to sign
        {"installer", "-p", "p.pkg", "-o", "x.exe", "--split", "1M"},  // a package is put behind as it is
        {"installer", "-o", "x.exe", "--tree", "d=C:\\App", "--name", "App", "--split", "2G"},
        {"list", "a", "--bogus"},
        {"installer", "-o", "s.exe", "--tree", "d=C:\\App", "--name", "App", "--arch", "amd64"},
    };
    for (const auto& args : kCases) {
        CommandLine line;
        std::string output;
        // The failing line is named by its first argument, or by "(none)" for the empty line.
        EXPECT_EQ(Parse(args, &line, &output), EXIT_USAGE) << (args.empty() ? "(none)" : args[0]);
        // No usage error may be silent; something must reach out or err.
        EXPECT_FALSE(output.empty());
    }
}

TEST(ToolCommandLine, HelpShowsExamplesAndExitCodes) {
    CommandLine line;
    std::string output;
    // The same CommandLine is reused across these calls; only the code and the printed text are
    // checked.
    EXPECT_EQ(Parse({"--help"}, &line, &output), EXIT_OK);
    EXPECT_NE(output.find("Exit codes"), std::string::npos);
    for (const char* command : {"create", "list", "test", "extract", "installer"}) {
        EXPECT_EQ(Parse({command, "--help"}, &line, &output), EXIT_OK) << command;
        EXPECT_NE(output.find("Example"), std::string::npos) << command;
    }
}

TEST(ToolCommandLine, SizesAndSourceDateEpoch) {
    struct Case {
        const char* text;
        bool valid;
        uint64_t bytes;
    };
    // K, M and G multiply by 1024, 1024² and 1024³, and a lower-case suffix also works; 2147483647
    // is accepted while 2G, one byte more, is refused, as are zero, a bare suffix, a sign, a
    // fraction and 99999999999.
    const Case kCases[] = {
        {"4096", true, 4096},    {"1440K", true, 1440 * 1024}, {"100m", true, 100u << 20}, {"1G", true, 1u << 30},
        {"2147483647", true, 2147483647}, {"2G", false, 0}, {"0", false, 0}, {"K", false, 0}, {"-5", false, 0},
        {"1.5M", false, 0},      {"99999999999", false, 0},
    };
    for (const Case& c : kCases) {
        uint64_t bytes = 0;
        EXPECT_EQ(ParseSize(c.text, &bytes), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
    // Both outputs start with values the calls must overwrite, so a result that was never written
    // shows up as a failure.
    uint32_t time = 99;
    bool set = true;
    // A null value stands for an unset variable: the call succeeds and clears set.
    EXPECT_TRUE(SourceDateEpoch(nullptr, &set, &time));
    EXPECT_FALSE(set);
    EXPECT_TRUE(SourceDateEpoch("1700000000", &set, &time));
    EXPECT_TRUE(set);
    EXPECT_EQ(time, 1700000000u);
    // 0 is a time like any other (1970-01-01), not "unset".
    EXPECT_TRUE(SourceDateEpoch("0", &set, &time));
    EXPECT_TRUE(set);
    EXPECT_EQ(time, 0u);
    // Empty text, letters, a sign, 4294967296 (one past the uint32_t range) and exponent notation
    // all fail.
    for (const char* bad : {"", "abc", "-1", "4294967296", "17e8"}) {
        EXPECT_FALSE(SourceDateEpoch(bad, &set, &time)) << bad;
    }
}

// A control character in a product text of the installer (a tab, a line
// break, DEL) is refused with exit 3 and the option's name, whichever text
// holds it; the same text without one is taken.
TEST(ToolCommandLine, RefusesControlCharactersInProductTexts) {
    struct Case {
        const char* option;
        std::string value;
    };
    const Case kCases[] = {
        {"--name", "Example\tTool"},
        {"--id", "Example\\Tool\n"},
        {"--publisher", "Example\x01" "Corp"},
        {"--product-version", "1.0\r"},
        {"--url", "https://example.com/\t"},
        {"--help-url", "https://example.com/\x7F"},
        {"--shortcut", "bin\\app.exe=Ex\tample"},
        {"--path", "bin\\a\x1F"},
        {"--associate", ".exd=Ex.Doc=Do\tc=a.exe"},
        {"--start-menu-folder", "Example\nTools"},
        {"--prerequisite", "redist\\setup.exe /quiet\x1B"},
        {"--keep", "conf\\*.ini\n"},
        {"--id", std::string("Example\x7F")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.option);
        std::vector<std::string> args = {"installer", "-o", "x.exe", "--tree", "dist=C:\\Example", "--name", "Example"};
        // --name is already in the base arguments, so its value is replaced there rather than the
        // option being given twice.
        if (std::string(c.option) == "--name") args.back() = c.value;
        else args.insert(args.end(), {c.option, c.value});
        CommandLine line;
        std::string output;
        EXPECT_EQ(Parse(args, &line, &output), EXIT_INPUT);
        // The message must begin with the option's own name, so each case checks that the right
        // text was blamed.
        EXPECT_NE(output.find(std::string(c.option) + ": the value holds a control character"), std::string::npos)
            << output;
    }
    CommandLine line;
    // Backslashes, underscores and the UTF-8 bytes of é are not control characters, so this line
    // parses.
    EXPECT_EQ(Parse({"installer", "-o", "x.exe", "--tree", "dist=C:\\Example", "--name", "Example Tool", "--id",
                     "Example_Corp\\Tool", "--publisher", "Caf\xC3\xA9", "--shortcut", "bin\\app.exe=Example"},
                    &line),
              -1);
}

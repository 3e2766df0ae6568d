// --sign: the placeholder's substitution, the command's run on awkward file
// names and its failures, and a signed image recognised and its
// certificate table taken off. The run under Windows is the Wine end-to-end
// test's (tests/setup/sign_e2e.sh).
#include "code_signing.h"

#include <gtest/gtest.h>

#include "exit_codes.h"
#include "host_process.h"
#include "pe_resource.h"
#include "test_pe.h"
#include "tool_test_support.h"

namespace {

// Every placeholder takes the quoted path; a command without one is refused.
TEST(SignCommandLineTest, ReplacesEveryPlaceholder) {
    struct Case {
        const char* command;
        bool ok;
        const char* line;
    };
    const Case kCases[] = {
        {"sign {}", true, "sign 'f'"},
        {"sign -in {} -out {}.signed && mv {}.signed {}", true, "sign -in 'f' -out 'f'.signed && mv 'f'.signed 'f'"},
        {"{}", true, "'f'"},
        {"{{}}", true, "{'f'}"},
        {"sign %1", false, ""},
        {"sign { }", false, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        std::string line;
        EXPECT_EQ(SignCommandLine(c.command, "'f'", &line), c.ok);
        if (c.ok) {
            EXPECT_EQ(line, c.line);
        }
    }
}

// A signed image: data directory 4 names a table at the end of the file.
std::vector<uint8_t> Signed(std::vector<uint8_t> image, size_t padding) {
    const size_t kDirectory = 0x58 + 96 + 8 * 4;
    uint32_t start = static_cast<uint32_t>(image.size() + padding);
    image.resize(start, 0);
    const char table[] = "\x10\x00\x00\x00\x00\x02\x02\x00certificate";
    image.insert(image.end(), table, table + 16);
    for (int i = 0; i < 4; i++) image[kDirectory + i] = static_cast<uint8_t>(start >> (8 * i));
    image[kDirectory + 4] = 16;
    return image;
}

// A table is found, taken off with the signer's padding, and the image is
// again what it was; a table that does not end the file is left alone.
TEST(CertificateTableTest, RecognisedAndRemoved) {
    const std::vector<uint8_t> bare = MakeTestPe(true, MakeSettingsBlock('s'));
    EXPECT_FALSE(HasCertificateTable(bare));
    EXPECT_FALSE(HasCertificateTable(std::vector<uint8_t>{'M', 'Z', 0, 0}));
    for (size_t padding : {0, 4}) {
        SCOPED_TRACE(padding);
        std::vector<uint8_t> image = Signed(bare, padding);
        EXPECT_TRUE(HasCertificateTable(image));
        std::string reason;
        ASSERT_TRUE(RemoveCertificateTable(&image, &reason)) << reason;
        EXPECT_EQ(image, bare);
    }
    std::vector<uint8_t> followed = Signed(bare, 0);
    followed.push_back('!');
    std::string reason;
    EXPECT_FALSE(RemoveCertificateTable(&followed, &reason));
    EXPECT_NE(reason.find("not the last thing"), std::string::npos) << reason;
}

#ifndef _WIN32
// The command reaches exactly the file, whatever its name holds for the
// shell; a failing command, one that takes the file away and one that
// leaves no program each stop with EXIT_SIGN and a message naming the
// command and the file.
TEST(SignFileTest, QuotedForTheShellAndFailuresReported) {
    ScratchFolder scratch;
    const char* const kNames[] = {"a b.exe", "it's.exe", "$HOME.exe", "`x`;y&.exe", "-n.exe", "\"q\\.exe"};
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        std::string file = scratch.Path(name);
        WriteBytes(file, {'M', 'Z'});
        std::string reason;
        EXPECT_EQ(SignFile("printf signed >> {}", file, &reason), EXIT_OK) << reason;
        std::vector<uint8_t> bytes = ReadBytes(file);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "MZsigned");
    }

    struct Case {
        const char* command;
        const char* says;
    };
    const Case kFailures[] = {
        {"exit 3 # {}", "exit status 3"},
        {"rm {}", "left no program"},
        {"printf text > {}", "left no program"},
        {"kill -9 $$ # {}", "signal 9"},
    };
    std::string file = scratch.Path("setup program.exe");
    for (const Case& c : kFailures) {
        SCOPED_TRACE(c.command);
        WriteBytes(file, {'M', 'Z'});
        std::string reason;
        EXPECT_EQ(SignFile(c.command, file, &reason), EXIT_SIGN);
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        EXPECT_NE(reason.find(file), std::string::npos) << reason;
    }
}
#endif

}  // namespace

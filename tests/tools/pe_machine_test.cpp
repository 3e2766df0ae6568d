// A product's architecture from its programs' PE headers, and the key that
// tells the setup program.
#include "pe_machine.h"

#include <gtest/gtest.h>

#include "test_pe.h"
#include "tool_test_support.h"

namespace {

// The machine field read from a file, whatever the optional header; no PE
// image, no machine.
TEST(PeMachine, ReadsTheMachineField) {
    ScratchFolder folder;
    std::vector<uint8_t> image = MakeTestPe(false, {});
    const struct Case {
        uint16_t machine;
        uint16_t magic;  // PE32 or PE32+
    } kCases[] = {{0x014C, 0x10B}, {0x8664, 0x20B}, {0xAA64, 0x20B}, {0x01C4, 0x10B}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.machine);
        image[0x44] = static_cast<uint8_t>(c.machine);
        image[0x45] = static_cast<uint8_t>(c.machine >> 8);
        image[0x58] = static_cast<uint8_t>(c.magic);
        image[0x59] = static_cast<uint8_t>(c.magic >> 8);
        WriteBytes(folder.Path("app.exe"), image);
        uint16_t machine = 0;
        ASSERT_TRUE(ReadPeMachine(folder.Path("app.exe"), &machine));
        EXPECT_EQ(machine, c.machine);
    }
    uint16_t machine = 0;
    WriteBytes(folder.Path("text.dll"), {'M', 'Z', 'n', 'o'});
    EXPECT_FALSE(ReadPeMachine(folder.Path("text.dll"), &machine));
    WriteBytes(folder.Path("cut.exe"), std::vector<uint8_t>(image.begin(), image.begin() + 0x45));
    EXPECT_FALSE(ReadPeMachine(folder.Path("cut.exe"), &machine));
    EXPECT_FALSE(ReadPeMachine(folder.Path("missing.exe"), &machine));
}

// The choice: --arch wins; programs that agree on a known machine give
// theirs; anything else is x86, as every installer was before.
TEST(PeMachine, ChoosesTheProductsArchitecture) {
    const ProgramMachine x86{"bin\\old.dll", 0x014C}, x64{"bin\\app.exe", 0x8664}, x64b{"bin\\lib.dll", 0x8664},
        arm64{"bin\\app.exe", 0xAA64}, arm32{"bin\\arm.exe", 0x01C4};
    const struct Case {
        std::string given;
        std::vector<ProgramMachine> programs;
        std::string arch;
        std::string because;  // a part of the reason
    } kCases[] = {
        {"", {}, "x86", "no .exe or .dll"},
        {"", {x64}, "x64", "bin\\app.exe is x64"},
        {"", {x64, x64b}, "x64", "2 programs are x64"},
        {"", {arm64}, "arm64", "is arm64"},
        {"", {x86}, "x86", "is x86"},
        {"", {x64, x86}, "x86", "disagree (bin\\app.exe is x64, bin\\old.dll x86)"},
        {"", {arm64, x64}, "x86", "disagree"},
        {"", {arm32}, "x86", "of machine 0x01C4"},
        {"x64", {x86}, "x64", "though the product's programs are x86"},
        {"x86", {x64, x86}, "x86", "--arch"},
        {"arm64", {arm64}, "arm64", "--arch"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.given + " " + std::to_string(c.programs.size()) + " " + c.because);
        ArchChoice choice = ChooseProductArch(c.given, c.programs);
        EXPECT_EQ(choice.arch, c.arch);
        EXPECT_NE(choice.why.find(c.because), std::string::npos) << choice.why;
    }
    EXPECT_EQ(ArchKey("x86"), "");
    EXPECT_EQ(ArchKey("arm64"), "Architecture=arm64\r\n");
}

}  // namespace

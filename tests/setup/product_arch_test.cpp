// A product's architecture from SETUP.LNG against the system's: where it
// goes and when it is refused.
#include "product_arch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The names as SETUP.LNG may hold them; an old installer has none.
TEST(ProductArch, Names) {
    const struct Case {
        const wchar_t* name;
        Machine machine;
    } kCases[] = {
        {L"", Machine::X86},        {L"x86", Machine::X86},     {L"X64", Machine::X64},
        {L"arm64", Machine::Arm64}, {L"ARM64", Machine::Arm64}, {L"amd64", Machine::Unknown},
        {L"x64 ", Machine::Unknown}, {L"arm64ec", Machine::Unknown},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(MachineNamed(c.name), c.machine);
    }
    EXPECT_STREQ(MachineName(Machine::Arm64), "arm64");
}

// Every product on every system: whether it runs and which folder and
// registry view it takes.
TEST(ProductArch, Placement) {
    const struct Case {
        Machine product, system;
        bool runs, native;
    } kCases[] = {
        {Machine::X86, Machine::X86, true, false},      {Machine::X86, Machine::X64, true, false},
        {Machine::X86, Machine::Arm64, true, false},    {Machine::X86, Machine::Unknown, true, false},
        {Machine::X64, Machine::X64, true, true},       {Machine::X64, Machine::Arm64, true, true},
        {Machine::X64, Machine::X86, false, true},      {Machine::X64, Machine::Unknown, false, true},
        {Machine::Arm64, Machine::Arm64, true, true},   {Machine::Arm64, Machine::X64, false, true},
        {Machine::Arm64, Machine::X86, false, true},    {Machine::Unknown, Machine::X64, false, false},
        {Machine::Unknown, Machine::Arm64, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(MachineName(c.product)) + " on " + MachineName(c.system));
        Placement placement = PlaceProduct(c.product, c.system);
        EXPECT_EQ(placement.runs, c.runs);
        if (c.runs) {
            EXPECT_EQ(placement.native, c.native);
        }
        EXPECT_EQ(placement.why != nullptr, !c.runs);
    }
}

// Where an earlier install is looked for: the product's own view first;
// the other only for HKLM on a 64-bit Windows.
TEST(ProductArch, ViewsToSearch) {
    const struct Case {
        bool native, machine;
        Machine system;
        std::vector<bool> views;
    } kCases[] = {
        {true, true, Machine::X64, {true, false}},    {false, true, Machine::X64, {false, true}},
        {true, true, Machine::Arm64, {true, false}},  {false, true, Machine::X86, {false}},
        {false, true, Machine::Unknown, {false}},     {true, false, Machine::X64, {true}},
        {false, false, Machine::Arm64, {false}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.native ? "native " : "32-bit ") + (c.machine ? "HKLM on " : "HKCU on ") +
                     MachineName(c.system));
        EXPECT_EQ(ViewsToSearch(c.native, c.machine, c.system), c.views);
    }
}

// The folder proposed over an earlier install: its own, unless the product
// changed architecture and it is in the other architecture's program folder.
TEST(ProductArch, ProposedFolder) {
    const std::string x86 = "C:\\Program Files (x86)", x64 = "C:\\Program Files";
    const std::string newDefault = "C:\\Program Files\\Example", oldDefault = "C:\\Program Files (x86)\\Example";
    const struct Case {
        const char* previous;
        bool sameView;
        std::string other, expected;
    } kCases[] = {
        {"", true, x86, newDefault},                                        // none: the default
        {"C:\\Program Files (x86)\\Example", false, x86, newDefault},       // x86 became x64
        {"c:\\PROGRAM FILES (X86)\\Old\\Example", false, x86, newDefault},  // any case, any depth
        {"C:\\Program Files (x86)\\Example", true, x86, "C:\\Program Files (x86)\\Example"},  // an upgrade
        {"D:\\Apps\\Example", false, x86, "D:\\Apps\\Example"},             // chosen elsewhere: stays
        {"C:\\Program Files (x86)", false, x86, "C:\\Program Files (x86)"},   // the folder itself is not below it
        {"C:\\Program Files\\Example", false, x64, oldDefault},              // x64 became x86
        {"C:\\Program Files (x86)\\Example", false, x64, "C:\\Program Files (x86)\\Example"},  // a prefix is no folder
        {"C:\\Program Files (x86)\\Example", false, "", "C:\\Program Files (x86)\\Example"},   // no such folder named
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.previous) + (c.sameView ? " (same view)" : " (other view)"));
        const std::string& fallback = c.other == x64 ? oldDefault : newDefault;
        EXPECT_EQ(ProposedFolder(c.previous, c.sameView, c.other, fallback), c.expected);
    }
}

}  // namespace

// A product's architecture from SETUP.LNG against the system's: where it
// goes and when it is refused.
#include "product_arch.h"

#include <gtest/gtest.h>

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

}  // namespace

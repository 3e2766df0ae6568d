// The PE resource walk: finds the settings block among other resources,
// replaces it only when everything fits, and survives damaged images.
#include <gtest/gtest.h>

#include <cstring>

#include "pe_resource.h"
#include "pe_resource_writer.h"
#include "test_pe.h"
#include "tool_test_support.h"

TEST(ToolPeResource, FindsTheSettingsBlockPastOtherResources) {
    std::vector<uint8_t> image = MakeTestPe(true, MakeSettingsBlock('0'));
    std::vector<ResourceBlock> blocks;
    std::string reason;
    ASSERT_TRUE(FindResourceBlocks(image, kSettingsType, kSettingsId, &blocks, &reason)) << reason;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, 1024u);
    EXPECT_EQ(blocks[0].language, 0x409u);
    EXPECT_EQ(memcmp(&image[blocks[0].fileOffset], "KVPLS0", 6), 0);
}

TEST(ToolPeResource, ReplacesInPlaceAndRefusesWhatDoesNotFit) {
    struct Case {
        const char* what;
        bool withSettings;
        size_t resourceSize;
        std::vector<uint8_t> settings;
        bool replaced;
    };
    std::vector<uint8_t> good = MakeSettingsBlock('7');
    std::vector<uint8_t> shortBlock(good.begin(), good.end() - 1);
    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'X';
    const Case kCases[] = {
        {"replaced", true, 1024, good, true},
        {"no settings block", false, 1024, good, false},
        {"block of another size in the executable", true, 512, good, false},
        {"settings file one byte short", true, 1024, shortBlock, false},
        {"settings file without KVPLS", true, 1024, badMagic, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> resource = MakeSettingsBlock('0');
        resource.resize(c.resourceSize);
        std::vector<uint8_t> image = MakeTestPe(c.withSettings, resource);
        std::vector<uint8_t> before = image;
        std::string reason;
        EXPECT_EQ(ReplaceSettingsBlock(&image, c.settings, &reason), c.replaced) << reason;
        if (!c.replaced) {
            EXPECT_FALSE(reason.empty());
            EXPECT_EQ(image, before);
            continue;
        }
        std::vector<ResourceBlock> blocks;
        ASSERT_TRUE(FindResourceBlocks(image, kSettingsType, kSettingsId, &blocks, &reason));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + blocks[0].fileOffset,
                                       image.begin() + blocks[0].fileOffset + 1024),
                  good);
        EXPECT_EQ(image.size(), before.size());
    }
}

// Every cut and every single-byte change of the headers and the resource tree
// gives an answer (found or refused) without reading outside the image.
TEST(ToolPeResource, DamagedImagesAreRefusedNotOverrun) {
    std::vector<uint8_t> image = MakeTestPe(true, MakeSettingsBlock('0'));
    std::vector<ResourceBlock> blocks;
    std::string reason;
    for (size_t cut = 0; cut < 0x300; cut += 7) {
        std::vector<uint8_t> truncated(image.begin(), image.begin() + cut);
        EXPECT_FALSE(FindResourceBlocks(truncated, kSettingsType, kSettingsId, &blocks, &reason) && !blocks.empty())
            << cut;
    }
    for (size_t at = 0; at < 0x300; at++) {
        std::vector<uint8_t> damaged = image;
        damaged[at] ^= 0xFF;
        if (FindResourceBlocks(damaged, kSettingsType, kSettingsId, &blocks, &reason)) {
            for (const ResourceBlock& block : blocks) EXPECT_LE(block.fileOffset + uint64_t{block.size}, damaged.size());
        }
    }
    EXPECT_FALSE(FindResourceBlocks(std::vector<uint8_t>{'M', 'Z'}, kSettingsType, kSettingsId, &blocks, &reason));

    // An empty block in a second section whose data lies outside the file.
    std::vector<uint8_t> outside = image;
    auto put32 = [&outside](size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++) outside[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    outside[0x46] = 2;                      // sections
    const size_t second = 0x58 + 224 + 40;  // after the optional header and the first section
    put32(second + 12, 0x5000);             // virtual address
    put32(second + 16, 0x200);              // raw size...
    put32(second + 20, 0x50000000);         // ...far beyond the end of the file
    put32(0x200 + 0xD0, 0x5000);            // the settings block's data entry: there, 0 bytes
    put32(0x200 + 0xD4, 0);
    EXPECT_FALSE(FindResourceBlocks(outside, kSettingsType, kSettingsId, &blocks, &reason));
}

namespace {

void Put32At(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Offsets in MakeTestPe's image.
constexpr size_t kSectionCount = 0x46;
constexpr size_t kDirectoryCount = 0x58 + 92;
constexpr size_t kSectionHeader = 0x58 + 224;
constexpr size_t kResources = 0x200;  // the resource section's data: the root table first

// A second section entry behind the first (the image has room for it).
void AddSection(std::vector<uint8_t>* image, uint32_t rva, uint32_t virtualSize, uint32_t rawSize,
                uint32_t rawOffset) {
    (*image)[kSectionCount] = 2;
    Put32At(image, kSectionHeader + 40 + 8, virtualSize);
    Put32At(image, kSectionHeader + 40 + 12, rva);
    Put32At(image, kSectionHeader + 40 + 16, rawSize);
    Put32At(image, kSectionHeader + 40 + 20, rawOffset);
}

}  // namespace

// Headers and trees whose offsets and sizes lead where they must not: the
// reader refuses each and says why; the writer refuses each damaged header
// with the image left as it was, and replaces a damaged tree by a sound one
// (the sanitizer tree watches for a read or write out of bounds).
TEST(ToolPeResource, CraftedImagesAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>*);
        const char* reason;
        bool treeOnly;  // the headers are sound: the writer may build a new tree
    };
    const Case kCases[] = {
        {"section data inside the headers", [](std::vector<uint8_t>* i) { Put32At(i, kSectionHeader + 20, 0x40); },
         "inside the headers", false},
        {"section data from offset 0", [](std::vector<uint8_t>* i) { Put32At(i, kSectionHeader + 20, 0); },
         "inside the headers", false},
        {"section data far out of the file",
         [](std::vector<uint8_t>* i) { Put32At(i, kSectionHeader + 20, 0xFFFFFE00u); }, "outside the file", false},
        {"section data running past the end",
         [](std::vector<uint8_t>* i) { Put32At(i, kSectionHeader + 16, 0x10000); }, "outside the file", false},
        {"section size wrapping 32 bits",
         [](std::vector<uint8_t>* i) { Put32At(i, kSectionHeader + 16, 0xFFFFFF00u); }, "outside the file", false},
        {"section addresses past 4 GiB",
         [](std::vector<uint8_t>* i) { Put32At(i, kSectionHeader + 12, 0xFFFFFC00u); }, "past 4 GiB", false},
        {"sections sharing file data", [](std::vector<uint8_t>* i) { AddSection(i, 0x8000, 0x200, 0x200, 0x400); },
         "overlaps", false},
        {"sections sharing addresses", [](std::vector<uint8_t>* i) { AddSection(i, 0x1400, 0x1000, 0, 0); }, "overlaps", false},
        {"65535 sections", [](std::vector<uint8_t>* i) { Put32At(i, kSectionCount, 0xFFFF | 0x014C0000u); },
         "sections", false},
        {"no section", [](std::vector<uint8_t>* i) { (*i)[kSectionCount] = 0; }, "sections", false},
        {"2^32-1 data directories", [](std::vector<uint8_t>* i) { Put32At(i, kDirectoryCount, 0xFFFFFFFFu); },
         "data directories", false},
        {"optional header too short for its directories", [](std::vector<uint8_t>* i) { (*i)[0x54] = 96 + 8; },
         "data directories", false},
        {"type directory looping to the root",
         [](std::vector<uint8_t>* i) { Put32At(i, kResources + 16 + 8 + 4, 0x80000000u); }, "reached twice", true},
        {"two types sharing one id directory",
         [](std::vector<uint8_t>* i) { Put32At(i, kResources + 16 + 8 + 4, 0x80000030u); }, "reached twice", true},
        {"a table beyond the section",
         [](std::vector<uint8_t>* i) { Put32At(i, kResources + 16 + 8 + 4, 0x80000000u | 0x7FFFFFF0u); }, "damaged", true},
        {"65535 + 65535 root entries",
         [](std::vector<uint8_t>* i) { Put32At(i, kResources + 12, 0xFFFFFFFFu); }, "cut off", true},
        {"data entry size of 2^32-1", [](std::vector<uint8_t>* i) { Put32At(i, kResources + 0xD4, 0xFFFFFFFFu); },
         "outside the file", true},
        {"data entry before the section",
         [](std::vector<uint8_t>* i) { Put32At(i, kResources + 0xD0, 0x0FF0); }, "outside the file", true},
    };
    const std::vector<uint8_t> good = MakeTestPe(true, MakeSettingsBlock('0'));
    std::vector<ResourceData> resources;
    std::string reason;
    ASSERT_TRUE(ReadResources(good, &resources, &reason)) << reason;
    std::vector<uint8_t> rebuilt = good;
    ASSERT_TRUE(WriteResources(&rebuilt, resources, &reason)) << reason;  // the fixture itself is fine
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = good;
        c.damage(&image);
        const std::vector<uint8_t> before = image;
        std::vector<ResourceBlock> blocks;
        reason.clear();
        EXPECT_FALSE(ListResources(image, &blocks, &reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_FALSE(ReplaceSettingsBlock(&image, MakeSettingsBlock('1'), &reason));
        EXPECT_EQ(image, before);
        reason.clear();
        EXPECT_EQ(WriteResources(&image, resources, &reason), c.treeOnly) << reason;
        if (c.treeOnly) {
            EXPECT_TRUE(ListResources(image, &blocks, &reason)) << reason;
        } else {
            EXPECT_FALSE(reason.empty());
            EXPECT_EQ(image, before);
        }
    }
}

#ifdef QST_SETTINGS_FIXTURE
// What windres and the mingw linker make: the same walk finds the block, and
// the checksum the linker wrote is renewed after the change.
TEST(ToolPeResource, RealExecutableFromWindres) {
    std::vector<uint8_t> image = ReadBytes(QST_SETTINGS_FIXTURE);
    ASSERT_FALSE(image.empty());
    auto StoredChecksum = [](const std::vector<uint8_t>& bytes) {
        uint32_t field = (bytes[0x3C] | bytes[0x3D] << 8) + 24 + 64;
        return static_cast<uint32_t>(bytes[field] | bytes[field + 1] << 8 | bytes[field + 2] << 16 |
                                     static_cast<uint32_t>(bytes[field + 3]) << 24);
    };
    uint32_t linkerChecksum = StoredChecksum(image);
    ASSERT_NE(linkerChecksum, 0u);
    EXPECT_EQ(PeChecksum(image), linkerChecksum);
    std::string reason;
    ASSERT_TRUE(ReplaceSettingsBlock(&image, MakeSettingsBlock('9'), &reason)) << reason;
    std::vector<ResourceBlock> blocks;
    ASSERT_TRUE(FindResourceBlocks(image, kSettingsType, kSettingsId, &blocks, &reason));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(image[blocks[0].fileOffset + 1023], '9');
    EXPECT_NE(StoredChecksum(image), linkerChecksum);
    EXPECT_EQ(StoredChecksum(image), PeChecksum(image));
}
#endif

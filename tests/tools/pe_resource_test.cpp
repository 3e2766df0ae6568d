// The PE resource walk: finds the settings block among other resources,
// replaces it only when everything fits, and survives damaged images.
#include <gtest/gtest.h>

#include <cstring>

#include "pe_resource.h"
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

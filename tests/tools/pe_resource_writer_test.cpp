// The resource writer: a real linked program keeps every resource and gains
// a version record and an icon; what it cannot rebuild safely is refused
// with the image unchanged; icon files and version records are read the way
// Windows reads them.
#include "pe_resource_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pe_resource.h"
#include "test_pe.h"
#include "tool_test_support.h"

namespace {

// An .ico file of `count` images of `size` bytes each.
std::vector<uint8_t> MakeIco(uint16_t count, uint32_t size) {
    uint32_t offset = 6 + 16u * count;
    std::vector<uint8_t> ico(offset + count * size);
    ico[2] = 1;
    ico[4] = static_cast<uint8_t>(count);
    for (uint16_t i = 0; i < count; i++) {
        size_t at = 6 + 16u * i;
        ico[at] = ico[at + 1] = static_cast<uint8_t>(16 * (i + 1));
        ico[at + 4] = 1;
        ico[at + 6] = 32;
        for (int b = 0; b < 4; b++) ico[at + 8 + b] = static_cast<uint8_t>(size >> (8 * b));
        for (int b = 0; b < 4; b++) ico[at + 12 + b] = static_cast<uint8_t>((offset + i * size) >> (8 * b));
    }
    for (uint32_t i = offset; i < ico.size(); i++) ico[i] = static_cast<uint8_t>(i * 7);
    return ico;
}

std::u16string Utf16Of(const std::vector<uint8_t>& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    return text;
}

// Icons: one RT_ICON per image, the group lists them by id; broken files refused.
TEST(ToolPeResourceWriter, ReadsIconFiles) {
    std::vector<ResourceData> resources;
    std::string reason;
    ASSERT_TRUE(MakeIconResources(MakeIco(2, 40), 1, 0x409, &resources, &reason)) << reason;
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_EQ(resources[0].type, kIconType);
    EXPECT_EQ(resources[1].id, 2u);
    EXPECT_EQ(resources[1].bytes.size(), 40u);
    const std::vector<uint8_t>& group = resources[2].bytes;
    EXPECT_EQ(resources[2].type, kGroupIconType);
    ASSERT_EQ(group.size(), 6u + 2 * 14);
    EXPECT_EQ(group[6 + 14 + 12], 2);  // the second entry names icon 2
    struct Case {
        const char* what;
        std::vector<uint8_t> ico;
    };
    std::vector<uint8_t> cut = MakeIco(2, 40), outside = MakeIco(1, 40), cursor = MakeIco(1, 8);
    cut.resize(20);
    outside.resize(outside.size() - 1);
    cursor[2] = 2;
    const Case kBad[] = {{"empty", {}}, {"directory cut", cut}, {"image outside", outside}, {"a cursor", cursor}};
    for (const Case& c : kBad) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(MakeIconResources(c.ico, 1, 0x409, &resources, &reason));
    }
}

// The record's length fields add up and the texts are there in UTF-16.
TEST(ToolPeResourceWriter, MakesVersionRecords) {
    VersionTexts texts{"Example Corp", "Example", "Example Setup", "1.2.3", "setup.exe"};
    std::vector<uint8_t> record;
    std::string reason;
    ASSERT_TRUE(MakeVersionRecord(texts, &record, &reason)) << reason;
    EXPECT_EQ(record[0] | record[1] << 8, static_cast<int>(record.size()));
    EXPECT_EQ(record[2] | record[3] << 8, 52);  // VS_FIXEDFILEINFO
    std::u16string text = Utf16Of(record);
    for (const char16_t* expected : {u"VS_VERSION_INFO", u"040904B0", u"Example Corp", u"Example Setup",
                                     u"OriginalFilename", u"setup.exe", u"Translation"}) {
        EXPECT_NE(text.find(expected), std::u16string::npos);
    }
    EXPECT_FALSE(MakeVersionRecord(VersionTexts{"", "", "", "1.2.x", ""}, &record, &reason));
}

// A pre-release: the numbers before '-' in the fixed part, flagged as a
// pre-release, the version as given in the texts; a name beyond any one
// code page in UTF-16 (given as the host's text).
TEST(ToolPeResourceWriter, VersionRecordOfAPreRelease) {
    VersionTexts texts{"", "Ship4 \xD0\xA1\xD1\x82\xD1\x83\xD0\xB4\xD0\xB8\xD1\x8F", "Setup", "1.2.3-beta.1", "setup.exe"};
    std::vector<uint8_t> record;
    std::string reason;
    ASSERT_TRUE(MakeVersionRecord(texts, &record, &reason)) << reason;
    auto Word32 = [&](size_t at) {
        return static_cast<uint32_t>(record[at] | record[at + 1] << 8 | record[at + 2] << 16 | record[at + 3] << 24);
    };
    // VS_FIXEDFILEINFO after the 6-byte header and the padded key.
    size_t fixed = 6 + sizeof(u"VS_VERSION_INFO") + 2;
    ASSERT_EQ(Word32(fixed), 0xFEEF04BDu);
    EXPECT_EQ(Word32(fixed + 8), 0x00010002u);   // file version 1.2
    EXPECT_EQ(Word32(fixed + 12), 0x00030000u);  // .3.0
    EXPECT_EQ(Word32(fixed + 24) & 2, 2u);       // VS_FF_PRERELEASE
    std::u16string text = Utf16Of(record);
    EXPECT_NE(text.find(u"1.2.3-beta.1"), std::u16string::npos);
#ifndef _WIN32  // (the texts are the host's: UTF-8 here; under Windows, the ANSI code page)
    EXPECT_NE(text.find(u"Ship4 \u0421\u0442\u0443\u0434\u0438\u044F"), std::u16string::npos);
#endif
}

#ifdef QST_STRIPPED_FIXTURE
// A program from the mingw linker: its resources survive, the new ones are
// found where the loader looks, the settings block is still replaceable,
// the section behind moves and the checksum is renewed.
TEST(ToolPeResourceWriter, RebuildsTheSectionOfARealProgram) {
    std::vector<uint8_t> image = ReadBytes(QST_STRIPPED_FIXTURE);
    ASSERT_FALSE(image.empty());
    std::vector<ResourceData> resources;
    std::string reason;
    ASSERT_TRUE(ReadResources(image, &resources, &reason)) << reason;
    size_t before = resources.size();
    std::vector<ResourceData> icons;
    ASSERT_TRUE(MakeIconResources(MakeIco(3, 5000), 1, 0x409, &icons, &reason));
    resources.insert(resources.end(), icons.begin(), icons.end());
    ResourceData version{kVersionType, 1, 0x409, {}};
    ASSERT_TRUE(MakeVersionRecord(VersionTexts{"", "Example", "Example Setup", "2.0", "x.exe"}, &version.bytes, &reason));
    resources.push_back(version);
    std::vector<uint8_t> rebuilt = image;
    ASSERT_TRUE(WriteResources(&rebuilt, resources, &reason)) << reason;
    EXPECT_GT(rebuilt.size(), image.size());

    std::vector<ResourceData> read;
    ASSERT_TRUE(ReadResources(rebuilt, &read, &reason)) << reason;
    EXPECT_EQ(read.size(), before + 5);
    for (const ResourceData& resource : resources) {
        SCOPED_TRACE(testing::Message() << resource.type << "/" << resource.id);
        auto found = std::find_if(read.begin(), read.end(), [&](const ResourceData& r) {
            return r.type == resource.type && r.id == resource.id && r.language == resource.language;
        });
        ASSERT_NE(found, read.end());
        EXPECT_EQ(found->bytes, resource.bytes);
    }
    EXPECT_TRUE(ReplaceSettingsBlock(&rebuilt, MakeSettingsBlock('7'), &reason)) << reason;
    uint32_t field = (rebuilt[0x3C] | rebuilt[0x3D] << 8) + 24 + 64;
    uint32_t stored = rebuilt[field] | rebuilt[field + 1] << 8 | rebuilt[field + 2] << 16 |
                      static_cast<uint32_t>(rebuilt[field + 3]) << 24;
    EXPECT_EQ(stored, PeChecksum(rebuilt));
}

// What cannot be rebuilt safely is refused, the image left as it was.
TEST(ToolPeResourceWriter, RefusesWhatItCannotRebuild) {
    std::vector<uint8_t> stripped = ReadBytes(QST_STRIPPED_FIXTURE);
    std::vector<ResourceData> resources;
    std::string reason;
    ASSERT_TRUE(ReadResources(stripped, &resources, &reason));
    std::vector<uint8_t> withPackage = stripped;
    withPackage.insert(withPackage.end(), 100, 0x55);
    std::vector<ResourceData> twice = resources;
    twice.push_back(resources.front());
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        const std::vector<ResourceData>* resources;
    };
    const Case kCases[] = {
        {"data behind the last section", withPackage, &resources},
        {"debug sections behind the resources", ReadBytes(QST_SETTINGS_FIXTURE), &resources},
        {"a resource twice", stripped, &twice},
        {"no PE image", std::vector<uint8_t>(512, 0), &resources},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = c.image;
        EXPECT_FALSE(WriteResources(&image, *c.resources, &reason));
        EXPECT_EQ(image, c.image);
    }
}
// Each byte of the headers and of the resource section set to 0x00 and to
// 0xFF in turn: read and rebuilt, or refused, never read or written out of
// bounds (the sanitizer tree watches).
TEST(ToolPeResourceWriter, DamagedImagesAreRefusedOrRebuiltNotOverrun) {
    const std::vector<uint8_t> image = ReadBytes(QST_STRIPPED_FIXTURE);
    std::vector<ResourceBlock> blocks;
    std::string reason;
    ASSERT_TRUE(ListResources(image, &blocks, &reason));
    ASSERT_FALSE(blocks.empty());
    uint32_t first = blocks.front().fileOffset, last = first;
    for (const ResourceBlock& block : blocks) {
        first = std::min(first, block.fileOffset);
        last = std::max(last, block.fileOffset + block.size);
    }
    // The directory lies before the first data, within the section's file alignment.
    uint32_t sectionStart = first & ~0x1FFu;
    std::vector<uint32_t> offsets;
    for (uint32_t at = 0; at < 0x400 && at < image.size(); at++) offsets.push_back(at);
    for (uint32_t at = sectionStart; at < last; at++) offsets.push_back(at);
    size_t rebuilt = 0;
    for (uint32_t at : offsets) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
            std::vector<uint8_t> damaged = image;
            damaged[at] = value;
            std::vector<ResourceData> resources;
            if (!ReadResources(damaged, &resources, &reason)) continue;
            if (WriteResources(&damaged, resources, &reason)) rebuilt++;
        }
    }
    EXPECT_GT(rebuilt, 0u);
}
#endif

}  // namespace

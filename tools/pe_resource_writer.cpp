// The resource section's layout as written here:
//   root directory (16 bytes + 8 per type)
//   per type: a directory of ids; per id: a directory of languages
//   data entries (16 bytes each: RVA, size, code page, reserved)
//   the data, each piece on an 8-byte boundary
// Directory offsets are relative to the section; data entries hold RVAs.
#include "pe_resource_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "archive/archive_locate_pe.h"
#include "pe_resource.h"
#include "tool_platform.h"

namespace {

// Little-endian reads with no bounds check: the caller keeps `at + 1` (`at + 3` for U32) inside
// `b`.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more does
    // not land in an int's sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = static_cast<uint8_t>(v);
    (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Overwrites bytes already in `b`; the caller must have appended them first, as AppendDirectory
// does for every slot BuildSection fills.
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append16(std::vector<uint8_t>* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
void Append32(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; i++) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Rounds up to a multiple of `alignment`, which must not be 0: Align64(1000, 512) = 1511 / 512 *
// 512 = 1024, while 1024 stays 1024.
uint64_t Align64(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The directory table of `count` entries at the end of `out`.
void AppendDirectory(std::vector<uint8_t>* out, uint32_t count) {
    for (int i = 0; i < 12; i++) out->push_back(0);  // characteristics, time, version
    Append16(out, 0);                                // named entries
    Append16(out, count);                            // id entries
    // The entries are left as zeros for the caller to fill with Put32 at table + 16 + 8 * k; no
    // named entries are ever written.
    for (uint32_t i = 0; i < count * 8; i++) out->push_back(0);
}

// Works in three passes: the directory tree depth first, then one 16-byte data entry per language
// leaf, then the data. With one type, id and language: root 0..24, id table 24..48, language table
// 48..72, data entry 72..88, data at 88, whose RVA is `sectionRva` + 88.
std::vector<uint8_t> BuildSection(const std::vector<ResourceData>& sorted, uint32_t sectionRva) {
    // std::map keeps types and ids ascending; languages keep the order of `sorted`, which
    // CheckResources sorted, so every table ascends.
    std::map<uint32_t, std::map<uint32_t, std::vector<const ResourceData*>>> tree;
    for (const ResourceData& resource : sorted) tree[resource.type][resource.id].push_back(&resource);
    std::vector<uint8_t> out;
    AppendDirectory(&out, static_cast<uint32_t>(tree.size()));
    // The top bit marks an entry's offset as that of a subdirectory rather than of a data entry.
    const uint32_t kSubdirectory = 0x80000000u;
    // Each language slot's offset field, filled only once all tables are laid out and the data
    // entries' place is known.
    std::vector<std::pair<size_t, const ResourceData*>> dataEntries;  // field to fill, resource
    size_t typeSlot = 16;
    for (const auto& type : tree) {
        Put32(&out, typeSlot, type.first);
        // out.size() is where the subdirectory appended next will begin, so the slot can point at
        // it before it exists.
        Put32(&out, typeSlot + 4, kSubdirectory | static_cast<uint32_t>(out.size()));
        typeSlot += 8;
        size_t idTable = out.size();
        AppendDirectory(&out, static_cast<uint32_t>(type.second.size()));
        size_t idSlot = idTable + 16;
        for (const auto& id : type.second) {
            Put32(&out, idSlot, id.first);
            Put32(&out, idSlot + 4, kSubdirectory | static_cast<uint32_t>(out.size()));
            idSlot += 8;
            size_t languageTable = out.size();
            AppendDirectory(&out, static_cast<uint32_t>(id.second.size()));
            size_t languageSlot = languageTable + 16;
            for (const ResourceData* resource : id.second) {
                Put32(&out, languageSlot, resource->language);
                dataEntries.emplace_back(languageSlot + 4, resource);
                languageSlot += 8;
            }
        }
    }
    std::vector<size_t> entries;
    for (const auto& entry : dataEntries) {
        // The leaf points at its data entry by section offset, without the top bit.
        Put32(&out, entry.first, static_cast<uint32_t>(out.size()));
        entries.push_back(out.size());
        for (int i = 0; i < 16; i++) out.push_back(0);
    }
    for (size_t i = 0; i < dataEntries.size(); i++) {
        while (out.size() % 8 != 0) out.push_back(0);
        const ResourceData* resource = dataEntries[i].second;
        // Unlike the directory offsets this is an RVA; the code page and reserved fields stay 0.
        Put32(&out, entries[i], sectionRva + static_cast<uint32_t>(out.size()));
        Put32(&out, entries[i] + 4, static_cast<uint32_t>(resource->bytes.size()));
        out.insert(out.end(), resource->bytes.begin(), resource->bytes.end());
    }
    return out;
}

// UTF-8 to UTF-16 code units.
bool Utf16Units(const std::string& text, std::vector<uint16_t>* units) {
    std::u32string decoded;
    if (!HostTextToUnicode(text, &decoded)) return false;
    units->clear();
    for (char32_t c : decoded) {
        // A code point above 0xFFFF becomes a surrogate pair: U+1F600 gives 0xF600, so 0xD800 +
        // 0x3D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            units->push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units->push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units->push_back(static_cast<uint16_t>(c));
        }
    }
    return true;
}

// One node of a version record: length, value length, type, key, value, children.
struct VersionNode {
    // The key's UTF-16 units without their terminator; AppendNode writes the terminating 0.
    std::vector<uint16_t> key;
    std::vector<uint8_t> value;
    uint32_t valueLength;  // in words for text, bytes for binary
    bool text;
    std::vector<VersionNode> children;
};

// Each node starts on a 4-byte boundary; its length is written last, once its value and children
// are in, and counts from its start to its last child's end, not the padding that the next node
// adds.
void AppendNode(std::vector<uint8_t>* out, const VersionNode& node) {
    while (out->size() % 4 != 0) out->push_back(0);
    size_t start = out->size();
    // A placeholder for the length, filled in at the end.
    Append16(out, 0);
    Append16(out, node.valueLength);
    Append16(out, node.text ? 1 : 0);
    for (uint16_t unit : node.key) Append16(out, unit);
    Append16(out, 0);
    while (out->size() % 4 != 0) out->push_back(0);
    out->insert(out->end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) AppendNode(out, child);
    Put16(out, start, static_cast<uint32_t>(out->size() - start));
}

VersionNode Node(const char* key, bool text) {
    VersionNode node;
    // The ASCII key is widened byte by byte to UTF-16 units; valueLength stays 0 until the caller
    // sets it.
    for (const char* c = key; *c != 0; c++) node.key.push_back(static_cast<uint8_t>(*c));
    node.valueLength = 0;
    node.text = text;
    return node;
}

// The numbers of a version, its pre-release after '-' aside (the caller
// checked its form).
bool VersionNumbers(const std::string& version, uint16_t numbers[4]) {
    for (int i = 0; i < 4; i++) numbers[i] = 0;
    if (version.empty()) return true;
    std::string text = version.substr(0, version.find('-'));
    size_t start = 0;
    for (int i = 0; i < 4; i++) {
        size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // The length and digit checks come before std::stoul, so it neither throws nor overflows;
        // "1..2" and "1." fail on an empty part.
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(part) > 65535) {
            return false;
        }
        numbers[i] = static_cast<uint16_t>(std::stoul(part));
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
    // Reached only after a fourth part still followed by a dot, as in "1.2.3.4.5".
    return false;
}

}  // namespace

bool ReadResources(const std::vector<uint8_t>& image, std::vector<ResourceData>* resources, std::string* reason) {
    std::vector<ResourceBlock> blocks;
    if (!ListResources(image, &blocks, reason)) return false;
    resources->clear();
    for (const ResourceBlock& block : blocks) {
        // A set top bit in type, id or language marks a name, which ResourceData cannot hold.
        if ((block.type | block.id | block.language) & 0x80000000u) {
            *reason = "a resource with a name instead of a number";
            return false;
        }
        // The copy relies on ListResources having checked that each block lies inside `image`.
        resources->push_back(ResourceData{block.type, block.id, block.language,
                                          std::vector<uint8_t>(image.begin() + block.fileOffset,
                                                               image.begin() + block.fileOffset + block.size)});
    }
    return true;
}

namespace {

// The layout WriteResources can rebuild: the resource section `index`
// begins after the headers, only .reloc follows it, the sections are in
// address order with their data before the resources', and nothing lies
// behind the last one. True, or false with the reason.
bool CheckSectionLayout(const PeHeaders& headers, const std::vector<PeSection>& sections, size_t index,
                        size_t imageSize, std::string* reason) {
    const PeSection& resource = sections[index];
    // The new section is written at the old one's place and what lies in
    // the file before it is kept: that must be the headers and the
    // sections before it, whole.
    uint64_t headersEnd = uint64_t{headers.optional} + headers.optionalSize + sections.size() * 40ull;
    if (resource.rawOffset < headersEnd) {
        *reason = "the resource section's data begins inside the headers";
        return false;
    }
    uint64_t end = 0;
    for (size_t i = 0; i < sections.size(); i++) {
        const PeSection& section = sections[i];
        if (i > index && section.name != ".reloc") {
            *reason = "the section " + section.name + " follows the resources and cannot move";
            return false;
        }
        if (i > 0 && section.virtualAddress < sections[i - 1].virtualAddress) {
            *reason = "the section " + section.name + " lies at a lower address than the one before it";
            return false;
        }
        // Everything before the resource data is copied as is and everything after it rebuilt, so
        // an earlier section's data ending behind that point would be lost.
        if (i < index && section.rawSize != 0 && uint64_t{section.rawOffset} + section.rawSize > resource.rawOffset) {
            *reason = "the section " + section.name + " comes before the resources but its data lies behind them";
            return false;
        }
        end = std::max<uint64_t>(end, static_cast<uint64_t>(section.rawOffset) + section.rawSize);
    }
    // `end` is the furthest raw end of any section; only when it is the file's end does the
    // rebuild drop nothing.
    if (end != imageSize) {
        *reason = "data behind the last section (a package or a signature)";
        return false;
    }
    return true;
}

// Sorts the resources by type, id and language and checks that a resource
// directory can hold them: numbers only, no two in one language, at most
// 65535 per directory, 1 GiB in all. True, or false with the reason.
bool CheckResources(std::vector<ResourceData>* resources, std::string* reason) {
    // The sort puts duplicates side by side for the check below and gives BuildSection its
    // ascending order.
    std::sort(resources->begin(), resources->end(), [](const ResourceData& a, const ResourceData& b) {
        return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
    });
    // Names (the top bit) are not written; a directory counts its entries in 16 bits.
    const uint32_t kName = 0x80000000u;
    uint64_t dataSize = 0;
    uint32_t types = 0, ids = 0, languages = 0;
    for (size_t i = 0; i < resources->size(); i++) {
        const ResourceData& r = (*resources)[i];
        if ((r.type | r.id | r.language) & kName) {
            *reason = "a resource with a name instead of a number";
            return false;
        }
        bool sameType = i > 0 && r.type == (*resources)[i - 1].type;
        bool sameId = sameType && r.id == (*resources)[i - 1].id;
        if (sameId && r.language == (*resources)[i - 1].language) {
            *reason = "two resources of type " + std::to_string(r.type) + ", id " + std::to_string(r.id) +
                      " in one language";
            return false;
        }
        // `types` counts types so far, `ids` ids in the current type, `languages` languages in the
        // current id: for (3,1,0x407), (3,1,0x409), (3,2,0x409), (14,1,0x409) they run 1,1,1,2 /
        // 1,1,2,1 / 1,2,1,1.
        types = sameType ? types : types + 1;
        ids = sameType ? (sameId ? ids : ids + 1) : 1;
        languages = sameId ? languages + 1 : 1;
        if (types > 0xFFFF || ids > 0xFFFF || languages > 0xFFFF) {
            *reason = "more than 65535 resources in one directory";
            return false;
        }
        // An upper bound per resource: its bytes, at most 7 bytes of padding, its data entry, and
        // a 16-byte header plus an 8-byte entry at each of three levels.
        dataSize += r.bytes.size() + 8 + 16 + 3 * 24;  // data, alignment, data entry, a share of the tables
    }
    // Each section's size and address must stay far inside 32 bits.
    const uint64_t kMaxSection = 0x40000000u;
    if (dataSize > kMaxSection) {
        *reason = "the resources would take more than 1 GiB";
        return false;
    }
    return true;
}

}  // namespace

bool WriteResources(std::vector<uint8_t>* image, std::vector<ResourceData> resources, std::string* reason) {
    PeHeaders headers;
    std::vector<PeSection> sections;
    if (!ReadPeSections(*image, &headers, &sections, reason)) return false;
    // `in` still refers to the old bytes, which are read until `*image` is replaced at the end.
    const std::vector<uint8_t>& in = *image;
    uint32_t directoryCount = U32(in, headers.directoryCount);  // ReadPeSections: at most 16, all inside
    if (headers.magic != kPeMagic32 || directoryCount < 6) {
        *reason = "not a 32-bit PE image with a resource directory";
        return false;
    }
    // Offsets 32 and 36 of the PE32 optional header hold SectionAlignment and FileAlignment.
    uint32_t sectionAlignment = U32(in, headers.optional + 32), fileAlignment = U32(in, headers.optional + 36);
    auto PowerOfTwo = [](uint32_t value) { return value != 0 && (value & (value - 1)) == 0; };
    // These checks keep Align64's divisor non-zero and every rounding a power of two.
    if (!PowerOfTwo(fileAlignment) || fileAlignment < 512 || fileAlignment > 65536 || !PowerOfTwo(sectionAlignment) ||
        sectionAlignment < fileAlignment) {
        *reason = "the PE image's alignments are damaged";
        return false;
    }
    uint32_t resourceRva = U32(in, headers.directories + 2 * 8);
    size_t index = 0;
    while (index < sections.size() && sections[index].virtualAddress != resourceRva) index++;
    if (resourceRva == 0 || index == sections.size()) {
        *reason = "the image has no resource section of its own";
        return false;
    }
    const PeSection& resource = sections[index];
    if (!CheckSectionLayout(headers, sections, index, in.size(), reason)) return false;
    if (!CheckResources(&resources, reason)) return false;

    // The resource section keeps its address; only the sections behind it move.
    std::vector<uint8_t> section = BuildSection(resources, resource.virtualAddress);
    uint64_t rawSize = Align64(section.size(), fileAlignment);
    // A first pass to check the sizes before anything is built: a 0x1234-byte section at 0x5000
    // with alignments 512 and 0x1000 takes 0x1400 file bytes, and the next section starts at
    // 0x7000.
    uint64_t nextRva = Align64(uint64_t{resource.virtualAddress} + section.size(), sectionAlignment);
    uint64_t outSize = uint64_t{resource.rawOffset} + rawSize;
    for (size_t i = index + 1; i < sections.size(); i++) {
        outSize += sections[i].rawSize;
        // A virtual size of 0 counts as 1, so each moved section gets an address of its own.
        nextRva = Align64(nextRva + std::max(sections[i].virtualSize, 1u), sectionAlignment);
    }
    if (outSize > 0xFFFFFFFFu || nextRva > 0xFFFFFFFFu) {
        *reason = "the rebuilt image would not fit in 4 GiB";
        return false;
    }
    std::vector<uint8_t> out(in.begin(), in.begin() + resource.rawOffset);
    out.insert(out.end(), section.begin(), section.end());
    // Zeros pad the new section to FileAlignment.
    out.resize(resource.rawOffset + rawSize, 0);
    // The check's loop advanced nextRva, so it starts again behind the resource section.
    nextRva = Align64(uint64_t{resource.virtualAddress} + section.size(), sectionAlignment);
    // Offsets 8 and 16 of a section table entry are VirtualSize and SizeOfRawData; 12 and 20,
    // below, VirtualAddress and PointerToRawData.
    Put32(&out, resource.header + 8, static_cast<uint32_t>(section.size()));
    Put32(&out, resource.header + 16, static_cast<uint32_t>(rawSize));
    for (size_t i = index + 1; i < sections.size(); i++) {
        const PeSection& moved = sections[i];
        // A section without data keeps PointerToRawData 0.
        uint32_t rawOffset = moved.rawSize == 0 ? 0 : static_cast<uint32_t>(out.size());
        if (moved.rawSize != 0) {
            out.insert(out.end(), in.begin() + moved.rawOffset, in.begin() + moved.rawOffset + moved.rawSize);
        }
        Put32(&out, moved.header + 12, static_cast<uint32_t>(nextRva));
        Put32(&out, moved.header + 20, rawOffset);
        // The old address range covers the larger of the virtual and raw sizes.
        uint64_t movedEnd = uint64_t{moved.virtualAddress} + std::max(moved.virtualSize, moved.rawSize);
        for (uint32_t d = 0; d < directoryCount; d++) {
            uint32_t rva = U32(in, headers.directories + d * 8);
            // Directory 4 (the certificate table) holds a file offset, not an address.
            if (d != 4 && rva >= moved.virtualAddress && rva < movedEnd) {
                Put32(&out, headers.directories + d * 8, static_cast<uint32_t>(nextRva + (rva - moved.virtualAddress)));
            }
        }
        nextRva = Align64(nextRva + std::max(moved.virtualSize, 1u), sectionAlignment);
    }
    Put32(&out, headers.directories + 2 * 8 + 4, static_cast<uint32_t>(section.size()));
    // SizeOfImage becomes the aligned end of the last section.
    Put32(&out, headers.optional + 56, static_cast<uint32_t>(nextRva));  // SizeOfImage
    *image = std::move(out);
    RenewPeChecksum(image);
    return true;
}

bool MakeVersionRecord(const VersionTexts& texts, std::vector<uint8_t>* record, std::string* reason) {
    uint16_t numbers[4];
    if (!VersionNumbers(texts.version, numbers)) {
        *reason = "the version " + texts.version + " is not up to four numbers below 65536";
        return false;
    }
    VersionNode root = Node("VS_VERSION_INFO", false);
    std::vector<uint8_t>& fixed = root.value;
    Append32(&fixed, 0xFEEF04BD);  // signature
    Append32(&fixed, 0x00010000);  // structure version
    // File and product version take the same numbers, two per 32-bit word: "1.2.3" gives
    // 0x00010002 and 0x00030000.
    for (int twice = 0; twice < 2; twice++) {  // file version, product version
        Append32(&fixed, (static_cast<uint32_t>(numbers[0]) << 16) | numbers[1]);
        Append32(&fixed, (static_cast<uint32_t>(numbers[2]) << 16) | numbers[3]);
    }
    Append32(&fixed, 0x3F);        // flags mask
    Append32(&fixed, texts.version.find('-') == std::string::npos ? 0 : 2);  // flags: VS_FF_PRERELEASE
    Append32(&fixed, 0x00040004);  // VOS_NT_WINDOWS32
    Append32(&fixed, 1);           // VFT_APP
    Append32(&fixed, 0);           // subtype
    Append32(&fixed, 0);           // date
    Append32(&fixed, 0);
    // Thirteen 32-bit fields: 52 bytes, in bytes since the value is binary.
    root.valueLength = static_cast<uint32_t>(fixed.size());

    VersionNode strings = Node("StringFileInfo", true);
    VersionNode table = Node("040904B0", true);
    const std::pair<const char*, const std::string*> kTexts[] = {
        {"CompanyName", &texts.companyName},   {"FileDescription", &texts.fileDescription},
        {"FileVersion", &texts.version},       {"OriginalFilename", &texts.originalFilename},
        {"ProductName", &texts.productName},   {"ProductVersion", &texts.version},
    };
    for (const auto& text : kTexts) {
        // An empty text gets no entry at all.
        if (text.second->empty()) continue;
        std::vector<uint16_t> units;
        if (!Utf16Units(*text.second, &units)) {
            *reason = std::string(text.first) + ": " + *text.second + ": not valid text";
            return false;
        }
        VersionNode value = Node(text.first, true);
        units.push_back(0);
        for (uint16_t unit : units) Append16(&value.value, unit);
        // The count is in UTF-16 units and includes the terminator: "Acme" gives 5 units in 10
        // bytes.
        value.valueLength = static_cast<uint32_t>(units.size());
        table.children.push_back(value);
    }
    strings.children.push_back(table);
    VersionNode variables = Node("VarFileInfo", true);
    // Language 0x0409 and code page 1200, matching the key of the string table above.
    VersionNode translation = Node("Translation", false);
    Append16(&translation.value, 0x0409);
    Append16(&translation.value, 1200);
    translation.valueLength = 4;
    variables.children.push_back(translation);
    root.children = {strings, variables};
    record->clear();
    // `record` is emptied first, so the root starts at offset 0 with no padding in front.
    AppendNode(record, root);
    return true;
}

bool MakeIconResources(const std::vector<uint8_t>& ico, uint32_t group, uint32_t language,
                       std::vector<ResourceData>* resources, std::string* reason) {
    if (ico.size() < 6 || U16(ico, 0) != 0 || U16(ico, 2) != 1 || U16(ico, 4) == 0) {
        *reason = "not an icon file (.ico)";
        return false;
    }
    uint32_t count = U16(ico, 4);
    // A 6-byte header, then 16 bytes per image; computed in 64 bits.
    if (6 + count * 16ull > ico.size()) {
        *reason = "the icon file's directory is cut off";
        return false;
    }
    // The group resource starts with the same reserved, type 1 and count fields as the file.
    ResourceData groupIcon{kGroupIconType, group, language, {}};
    Append16(&groupIcon.bytes, 0);
    Append16(&groupIcon.bytes, 1);
    Append16(&groupIcon.bytes, count);
    resources->clear();
    for (uint32_t i = 0; i < count; i++) {
        size_t at = 6 + i * 16;
        // Bytes 8 and 12 of a file entry hold the image's size and its offset in the file.
        uint32_t size = U32(ico, at + 8), offset = U32(ico, at + 12);
        if (size == 0 || static_cast<uint64_t>(offset) + size > ico.size()) {
            *reason = "image " + std::to_string(i + 1) + " of the icon file lies outside it";
            return false;
        }
        // The icons take ids 1 to count in order; two icon files given the same language would
        // clash, and WriteResources then refuses the duplicate.
        resources->push_back(ResourceData{kIconType, i + 1, language,
                                          std::vector<uint8_t>(ico.begin() + offset, ico.begin() + offset + size)});
        // The group's entry: the file's entry up to its size, then the icon's id.
        groupIcon.bytes.insert(groupIcon.bytes.end(), ico.begin() + at, ico.begin() + at + 12);
        Append16(&groupIcon.bytes, i + 1);
    }
    // The group comes last; on a failure above, `resources` holds the icons read so far.
    resources->push_back(groupIcon);
    return true;
}

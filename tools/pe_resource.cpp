// PE resource directory walk: DOS header -> PE header -> data directory 2 ->
// resource tree type / name / language -> data entry (RVA, size) -> file
// offset through the section table. Every read is checked against the file.
#include "pe_resource.h"

#include <cstring>

#include "archive/archive_locate_pe.h"

namespace {

struct Reader {
    const std::vector<uint8_t>& bytes;
    bool Has(uint64_t offset, uint64_t length) const { return offset + length <= bytes.size(); }
    uint32_t U16(uint64_t offset) const { return bytes[offset] | (bytes[offset + 1] << 8); }
    uint32_t U32(uint64_t offset) const {
        return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
               (static_cast<uint32_t>(bytes[offset + 3]) << 24);
    }
};

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t length, uint32_t* offset) {
    for (const Section& section : sections) {
        // A section without data in the file holds nothing, not even an
        // empty block (whose offset would lie outside the file).
        if (section.rawSize == 0) continue;
        uint64_t span = section.rawSize;
        if (rva >= section.virtualAddress && static_cast<uint64_t>(rva) + length <= section.virtualAddress + span) {
            *offset = section.rawOffset + (rva - section.virtualAddress);
            return true;
        }
    }
    return false;
}

bool ReadFromImage(const void* source, uint32_t offset, void* bytes, size_t length) {
    const std::vector<uint8_t>& image = *static_cast<const std::vector<uint8_t>*>(source);
    if (static_cast<uint64_t>(offset) + length > image.size()) return false;
    memcpy(bytes, image.data() + offset, length);
    return true;
}

// The file offset of the optional header's CheckSum field in a PE image.
uint32_t ChecksumField(const std::vector<uint8_t>& image) {
    PeHeaders headers;
    ReadPeHeaders(ReadFromImage, &image, &headers);
    return headers.checksum;
}

// Entries of one resource directory table: (id or name, offset field).
bool DirectoryEntries(const Reader& in, uint32_t tableOffset, std::vector<std::pair<uint32_t, uint32_t>>* entries) {
    if (!in.Has(tableOffset, 16)) return false;
    uint32_t count = in.U16(tableOffset + 12) + in.U16(tableOffset + 14);
    if (!in.Has(tableOffset + 16, static_cast<uint64_t>(count) * 8)) return false;
    entries->clear();
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = tableOffset + 16 + static_cast<uint64_t>(i) * 8;
        entries->emplace_back(in.U32(at), in.U32(at + 4));
    }
    return true;
}

}  // namespace

namespace {

// The walk under FindResourceBlocks (one type and id) and ListResources (`all`).
bool WalkResources(const std::vector<uint8_t>& image, bool all, uint16_t type, uint16_t id,
                   std::vector<ResourceBlock>* blocks, std::string* reason) {
    Reader in{image};
    blocks->clear();
    PeHeaders headers;
    PeHeadersResult read = ReadPeHeaders(ReadFromImage, &image, &headers);
    if (read == PeHeadersResult::NoMzHeader) {
        *reason = "not an executable (no MZ header)";
        return false;
    }
    if (read == PeHeadersResult::NoPeHeader) {
        *reason = "not a PE executable (no PE header)";
        return false;
    }
    uint32_t sectionCount = headers.sectionCount;
    uint32_t optionalSize = headers.optionalSize;
    uint32_t optional = headers.optional;
    if (read == PeHeadersResult::OptionalCutOff || !in.Has(optional, optionalSize) || optionalSize < 2) {
        *reason = "the PE optional header is cut off";
        return false;
    }
    uint32_t directories = headers.directories;
    if (read != PeHeadersResult::Read || directories + 24 > optional + optionalSize ||
        in.U32(headers.directoryCount) < 3) {
        *reason = "the PE optional header has no resource directory entry";
        return false;
    }
    uint32_t resourceRva = in.U32(directories + 16);
    uint32_t resourceSize = in.U32(directories + 20);
    std::vector<Section> sections;
    uint32_t table = optional + optionalSize;
    if (!in.Has(table, static_cast<uint64_t>(sectionCount) * 40)) {
        *reason = "the PE section table is cut off";
        return false;
    }
    for (uint32_t i = 0; i < sectionCount; i++) {
        uint32_t at = table + i * 40;
        Section section{in.U32(at + 12), in.U32(at + 8), in.U32(at + 16), in.U32(at + 20)};
        if (!in.Has(section.rawOffset, section.rawSize)) section.rawSize = 0;
        sections.push_back(section);
    }
    if (resourceRva == 0 || resourceSize == 0) return true;
    uint32_t root = 0;
    if (!RvaToOffset(sections, resourceRva, 16, &root)) {
        *reason = "the resource directory lies outside the file";
        return false;
    }
    const uint32_t kSubdirectory = 0x80000000u;
    std::vector<std::pair<uint32_t, uint32_t>> level;
    auto Child = [&](uint32_t field, bool wantDirectory, uint32_t* offset) {
        if (((field & kSubdirectory) != 0) != wantDirectory) return false;
        uint64_t target = static_cast<uint64_t>(root) + (field & ~kSubdirectory);
        if (!in.Has(target, 16)) return false;
        *offset = static_cast<uint32_t>(target);
        return true;
    };
    if (!DirectoryEntries(in, root, &level)) {
        *reason = "the resource directory is cut off";
        return false;
    }
    for (const auto& typeEntry : level) {
        if (!all && typeEntry.first != type) continue;
        uint32_t names = 0;
        std::vector<std::pair<uint32_t, uint32_t>> nameLevel;
        if (!Child(typeEntry.second, true, &names) || !DirectoryEntries(in, names, &nameLevel)) {
            *reason = "the resource type directory is damaged";
            return false;
        }
        for (const auto& nameEntry : nameLevel) {
            if (!all && nameEntry.first != id) continue;
            uint32_t languages = 0;
            std::vector<std::pair<uint32_t, uint32_t>> languageLevel;
            if (!Child(nameEntry.second, true, &languages) || !DirectoryEntries(in, languages, &languageLevel)) {
                *reason = "the resource name directory is damaged";
                return false;
            }
            for (const auto& languageEntry : languageLevel) {
                uint32_t data = 0;
                uint32_t offset = 0;
                if (!Child(languageEntry.second, false, &data) ||
                    !RvaToOffset(sections, in.U32(data), in.U32(data + 4), &offset)) {
                    *reason = "the resource data lies outside the file";
                    return false;
                }
                blocks->push_back(
                    ResourceBlock{offset, in.U32(data + 4), languageEntry.first, typeEntry.first, nameEntry.first});
            }
        }
    }
    return true;
}

}  // namespace

bool FindResourceBlocks(const std::vector<uint8_t>& image, uint16_t type, uint16_t id,
                        std::vector<ResourceBlock>* blocks, std::string* reason) {
    return WalkResources(image, false, type, id, blocks, reason);
}

bool ListResources(const std::vector<uint8_t>& image, std::vector<ResourceBlock>* blocks, std::string* reason) {
    return WalkResources(image, true, 0, 0, blocks, reason);
}

uint32_t PeChecksum(const std::vector<uint8_t>& image) {
    uint64_t field = ChecksumField(image);
    uint32_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return ((sum & 0xFFFF) + (sum >> 16)) + static_cast<uint32_t>(image.size());
}

bool ReplaceSettingsBlock(std::vector<uint8_t>* image, const std::vector<uint8_t>& settings,
                          std::string* reason) {
    if (settings.size() != kSettingsSize) {
        *reason = "the settings file holds " + std::to_string(settings.size()) + " bytes, not " +
                  std::to_string(kSettingsSize);
        return false;
    }
    if (memcmp(settings.data(), "KVPLS", 5) != 0) {
        *reason = "the settings file does not begin with \"KVPLS\"";
        return false;
    }
    std::vector<ResourceBlock> blocks;
    if (!FindResourceBlocks(*image, kSettingsType, kSettingsId, &blocks, reason)) return false;
    if (blocks.empty()) {
        *reason = "the executable has no settings block (resource type 260, id 3)";
        return false;
    }
    for (const ResourceBlock& block : blocks) {
        if (block.size != kSettingsSize) {
            *reason = "the executable's settings block holds " + std::to_string(block.size) + " bytes, not " +
                      std::to_string(kSettingsSize);
            return false;
        }
    }
    for (const ResourceBlock& block : blocks) memcpy(image->data() + block.fileOffset, settings.data(), kSettingsSize);
    RenewPeChecksum(image);
    return true;
}

void RenewPeChecksum(std::vector<uint8_t>* image) {
    Reader in{*image};
    uint32_t field = ChecksumField(*image);
    if (in.Has(field, 4) && in.U32(field) != 0) {
        uint32_t sum = PeChecksum(*image);
        for (int i = 0; i < 4; i++) (*image)[field + i] = static_cast<uint8_t>(sum >> (8 * i));
    }
}

bool IsLibraryImage(const std::vector<uint8_t>& image) {
    Reader in{image};
    uint32_t pe = in.Has(0x3C, 4) ? in.U32(0x3C) : 0;
    const uint32_t kDll = 0x2000;  // IMAGE_FILE_DLL
    return in.Has(pe, 24) && (in.U16(pe + 22) & kDll) != 0;
}

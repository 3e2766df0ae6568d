// PE resource directory walk: DOS header -> PE header -> data directory 2 ->
// resource tree type / name / language -> data entry (RVA, size) -> file
// offset through the section table. Every read is checked against the file.
#include "pe_resource.h"

#include <cstring>
#include <set>

#include "archive/archive_locate_pe.h"

namespace {

// Little-endian reads over the image; U16 and U32 check nothing, so each read must follow a Has
// that covers its bytes.
struct Reader {
    const std::vector<uint8_t>& bytes;
    // Offsets are 64-bit so that a 32-bit offset plus length cannot wrap.
    bool Has(uint64_t offset, uint64_t length) const { return offset + length <= bytes.size(); }
    uint32_t U16(uint64_t offset) const { return bytes[offset] | (bytes[offset + 1] << 8); }
    uint32_t U32(uint64_t offset) const {
        return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
               (static_cast<uint32_t>(bytes[offset + 3]) << 24);
    }
};

// The file offset of `length` bytes at `rva`, all inside the file data of
// one section. A section without data in the file holds nothing, not even
// an empty block (whose offset would lie outside the file).
bool RvaToOffset(const std::vector<PeSection>& sections, uint32_t rva, uint32_t length, uint32_t* offset,
                 uint64_t* sectionEnd = nullptr) {
    for (const PeSection& section : sections) {
        // Sections with no file data are skipped, so an RVA they cover finds no offset.
        if (section.rawSize == 0) continue;
        // The whole block of length bytes must fit within the section's file data, not merely its
        // start; the sums are 64-bit so they cannot wrap.
        if (rva >= section.virtualAddress &&
            uint64_t{rva} + length <= uint64_t{section.virtualAddress} + section.rawSize) {
            *offset = section.rawOffset + (rva - section.virtualAddress);
            // sectionEnd, when asked for, is the end of that section's file data, used to bound
            // the resource tree.
            if (sectionEnd != nullptr) *sectionEnd = uint64_t{section.rawOffset} + section.rawSize;
            return true;
        }
    }
    return false;
}

bool ReadFromImage(const void* source, uint32_t offset, void* bytes, size_t length) {
    const std::vector<uint8_t>& image = *static_cast<const std::vector<uint8_t>*>(source);
    // The 64-bit sum keeps an offset near 4 GiB from wrapping past the test.
    if (static_cast<uint64_t>(offset) + length > image.size()) return false;
    memcpy(bytes, image.data() + offset, length);
    return true;
}

// The file offset of the optional header's CheckSum field in a PE image.
uint32_t ChecksumField(const std::vector<uint8_t>& image) {
    PeHeaders headers;
    // The parser's result is not checked; the field's offset comes from whatever headers it
    // filled.
    ReadPeHeaders(ReadFromImage, &image, &headers);
    return headers.checksum;
}

// The part of the resource section the tree may use: [root, end).
struct ResourceArea {
    const Reader& in;
    uint64_t root;
    uint64_t end;
    // Unlike Reader::Has, the range must also start at or after root, keeping every table inside
    // the resource section's file data.
    bool Has(uint64_t offset, uint64_t length) const { return offset >= root && offset + length <= end; }
};

// Entries of one resource directory table: (id or name, offset field).
bool DirectoryEntries(const ResourceArea& area, uint32_t tableOffset,
                      std::vector<std::pair<uint32_t, uint32_t>>* entries) {
    if (!area.Has(tableOffset, 16)) return false;
    // A table's 16-byte header ends with two 16-bit counts, named entries then id entries, at 12
    // and 14; their sum is the number of 8-byte entries that follow, e.g. 2 and 1 give 3 entries,
    // 24 bytes after the header, 40 in all.
    uint32_t count = area.in.U16(tableOffset + 12) + area.in.U16(tableOffset + 14);
    if (!area.Has(uint64_t{tableOffset} + 16, static_cast<uint64_t>(count) * 8)) return false;
    entries->clear();
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = tableOffset + 16 + static_cast<uint64_t>(i) * 8;
        entries->emplace_back(area.in.U32(at), area.in.U32(at + 4));
    }
    return true;
}

}  // namespace

bool ReadPeSections(const std::vector<uint8_t>& image, PeHeaders* headers, std::vector<PeSection>* sections,
                    std::string* reason) {
    Reader in{image};
    // Results map to reasons in order: no MZ, no PE signature, a cut-off optional header, then any
    // other result short of Read as an unknown kind.
    PeHeadersResult read = ReadPeHeaders(ReadFromImage, &image, headers);
    if (read == PeHeadersResult::NoMzHeader) {
        *reason = "not an executable (no MZ header)";
        return false;
    }
    if (read == PeHeadersResult::NoPeHeader) {
        *reason = "not a PE executable (no PE header)";
        return false;
    }
    // The optional header must lie wholly in the file and hold at least its two-byte magic.
    if (read == PeHeadersResult::OptionalCutOff || !in.Has(headers->optional, headers->optionalSize) ||
        headers->optionalSize < 2) {
        *reason = "the PE optional header is cut off";
        return false;
    }
    if (read != PeHeadersResult::Read) {
        *reason = "the PE optional header is of an unknown kind";
        return false;
    }
    uint64_t optionalEnd = uint64_t{headers->optional} + headers->optionalSize;
    // The data directories must begin inside the optional header.
    if (headers->directories > optionalEnd) {
        *reason = "the PE optional header is too short for its data directories";
        return false;
    }
    // Only the directories the optional header holds count, and no more
    // than the 16 the format defines.
    uint64_t room = (optionalEnd - headers->directories) / 8;
    // E.g. an optional header of 0xE0 bytes whose directories start 0x60 into it has room for
    // (0xE0 - 0x60) / 8 = 16.
    uint32_t count = in.U32(headers->directoryCount);
    if (count > room || count > 16) {
        *reason = "the PE optional header claims " + std::to_string(count) + " data directories; it has room for " +
                  std::to_string(room < 16 ? room : 16);
        return false;
    }
    // A section count of zero or above kMaxPeSections is rejected.
    if (headers->sectionCount == 0 || headers->sectionCount > kMaxPeSections) {
        *reason = "the PE image claims " + std::to_string(headers->sectionCount) + " sections (1 to " +
                  std::to_string(kMaxPeSections) + " are allowed)";
        return false;
    }
    // The section table directly follows the optional header, 40 bytes per section.
    uint64_t table = optionalEnd;
    uint64_t headersEnd = table + uint64_t{headers->sectionCount} * 40;
    if (!in.Has(table, headersEnd - table)) {
        *reason = "the PE section table is cut off";
        return false;
    }
    sections->clear();
    for (uint32_t i = 0; i < headers->sectionCount; i++) {
        // The cast is in range, as the whole table was checked to lie inside the file.
        uint32_t at = static_cast<uint32_t>(table + i * 40);
        // Nine zeroed bytes, so an eight-character name still ends.
        char name[9] = {};
        memcpy(name, image.data() + at, 8);
        // VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData are read from offsets 8,
        // 12, 16 and 20 of the section header.
        PeSection section{at, name, in.U32(at + 8), in.U32(at + 12), in.U32(at + 16), in.U32(at + 20)};
        std::string which = "the PE section " + std::to_string(i + 1) + " (" + section.name + ")";
        uint64_t rawEnd = uint64_t{section.rawOffset} + section.rawSize;
        // Sections without file data are exempt from both file-range checks.
        if (section.rawSize != 0 && section.rawOffset < headersEnd) {
            *reason = which + ": its data begins inside the headers";
            return false;
        }
        if (section.rawSize != 0 && rawEnd > image.size()) {
            *reason = which + ": its data lies outside the file";
            return false;
        }
        // A zero VirtualSize is taken as the raw size.
        uint64_t virtualEnd =
            uint64_t{section.virtualAddress} + (section.virtualSize != 0 ? section.virtualSize : section.rawSize);
        if (virtualEnd > 0xFFFFFFFFu) {
            *reason = which + ": its addresses run past 4 GiB";
            return false;
        }
        // Each section is checked only against those before it, so every pair is compared once;
        // raw ranges are compared only when both have file data, virtual ranges always.
        for (const PeSection& other : *sections) {
            uint64_t otherRawEnd = uint64_t{other.rawOffset} + other.rawSize;
            uint64_t otherVirtualEnd =
                uint64_t{other.virtualAddress} + (other.virtualSize != 0 ? other.virtualSize : other.rawSize);
            bool rawOverlap = section.rawSize != 0 && other.rawSize != 0 && section.rawOffset < otherRawEnd &&
                              other.rawOffset < rawEnd;
            bool virtualOverlap = section.virtualAddress < otherVirtualEnd && other.virtualAddress < virtualEnd;
            if (rawOverlap || virtualOverlap) {
                *reason = which + ": overlaps the section " + other.name;
                return false;
            }
        }
        sections->push_back(section);
    }
    return true;
}

namespace {

// The walk under FindResourceBlocks (one type and id) and ListResources (`all`).
bool WalkResources(const std::vector<uint8_t>& image, bool all, uint16_t type, uint16_t id,
                   std::vector<ResourceBlock>* blocks, std::string* reason) {
    Reader in{image};
    blocks->clear();
    PeHeaders headers;
    std::vector<PeSection> sections;
    if (!ReadPeSections(image, &headers, &sections, reason)) return false;
    // The resource table is data directory 2, so at least three directories are needed;
    // directories are eight bytes each, putting its RVA and size at 16 and 20.
    if (in.U32(headers.directoryCount) < 3) {
        *reason = "the PE optional header has no resource directory entry";
        return false;
    }
    uint32_t resourceRva = in.U32(headers.directories + 16);
    uint32_t resourceSize = in.U32(headers.directories + 20);
    // An empty resource directory entry gives true with no blocks.
    if (resourceRva == 0 || resourceSize == 0) return true;
    uint32_t root = 0;
    uint64_t sectionEnd = 0;
    // Only the root table's 16 bytes must fit here; the section's file end then bounds every later
    // read of the tree.
    if (!RvaToOffset(sections, resourceRva, 16, &root, &sectionEnd)) {
        *reason = "the resource directory lies outside the file";
        return false;
    }
    ResourceArea area{in, root, sectionEnd};
    // A set high bit in an entry's offset field marks a subdirectory; the remaining bits are an
    // offset from the root.
    const uint32_t kSubdirectory = 0x80000000u;
    // A tree reaches each of its tables once: a table reached again is a
    // loop or a share that could multiply the walk without end.
    std::set<uint32_t> visited{root};
    auto Child = [&](uint32_t field, bool wantDirectory, uint32_t* offset) {
        // An entry of the wrong kind fails: directories are expected at the type and name levels,
        // data entries at the language level.
        if (((field & kSubdirectory) != 0) != wantDirectory) return false;
        // E.g. field 0x80000018 names a subdirectory 0x18 bytes past the root.
        uint64_t target = static_cast<uint64_t>(root) + (field & ~kSubdirectory);
        if (!area.Has(target, 16)) return false;
        *offset = static_cast<uint32_t>(target);
        if (!wantDirectory) return true;
        // Only directory tables go into visited; data entries may be reached more than once.
        return visited.insert(*offset).second;
    };
    std::vector<std::pair<uint32_t, uint32_t>> level;
    if (!DirectoryEntries(area, root, &level)) {
        *reason = "the resource directory is cut off";
        return false;
    }
    for (const auto& typeEntry : level) {
        // With all false, only the wanted type's subtree and, below it, the wanted id's are
        // walked; every language under that id yields a block.
        if (!all && typeEntry.first != type) continue;
        uint32_t names = 0;
        std::vector<std::pair<uint32_t, uint32_t>> nameLevel;
        if (!Child(typeEntry.second, true, &names) || !DirectoryEntries(area, names, &nameLevel)) {
            *reason = "the resource type directory is damaged (outside its section, or reached twice)";
            return false;
        }
        for (const auto& nameEntry : nameLevel) {
            if (!all && nameEntry.first != id) continue;
            uint32_t languages = 0;
            std::vector<std::pair<uint32_t, uint32_t>> languageLevel;
            if (!Child(nameEntry.second, true, &languages) || !DirectoryEntries(area, languages, &languageLevel)) {
                *reason = "the resource name directory is damaged (outside its section, or reached twice)";
                return false;
            }
            for (const auto& languageEntry : languageLevel) {
                uint32_t data = 0;
                uint32_t offset = 0;
                // A data entry holds the data's RVA at 0 and its size at 4; the whole data must
                // fit in one section's file data.
                if (!Child(languageEntry.second, false, &data) ||
                    !RvaToOffset(sections, in.U32(data), in.U32(data + 4), &offset)) {
                    *reason = "the resource data lies outside the file";
                    return false;
                }
                // Each block records the data's file offset and size with the first words of the
                // language, type and name entries that led to it.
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
    // The CheckSum field's offset, widened so the comparisons below are done in 64 bits.
    uint64_t field = ChecksumField(image);
    uint32_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
        // Both 16-bit words of the four-byte CheckSum field are left out, so the value already
        // stored does not affect the result.
        if (i == field || i == field + 2) continue;
        // Words are little-endian; an odd final byte is added alone.
        sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
        // Each step folds the carry back in: 0xFFFF plus 0x0002 is 0x10001, which folds to 0x0002.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // A last fold, then the file's length is added.
    return ((sum & 0xFFFF) + (sum >> 16)) + static_cast<uint32_t>(image.size());
}

bool ReplaceSettingsBlock(std::vector<uint8_t>* image, const std::vector<uint8_t>& settings,
                          std::string* reason) {
    // The new block must be exactly kSettingsSize bytes and begin with the five-character marker.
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
    // Every language's block is checked before any is written, so a size mismatch leaves the image
    // unchanged.
    for (const ResourceBlock& block : blocks) {
        if (block.size != kSettingsSize) {
            *reason = "the executable's settings block holds " + std::to_string(block.size) + " bytes, not " +
                      std::to_string(kSettingsSize);
            return false;
        }
    }
    // All matching blocks receive the same settings.
    for (const ResourceBlock& block : blocks) memcpy(image->data() + block.fileOffset, settings.data(), kSettingsSize);
    // The blocks' bytes changed, so the checksum is renewed.
    RenewPeChecksum(image);
    return true;
}

void RenewPeChecksum(std::vector<uint8_t>* image) {
    Reader in{*image};
    uint32_t field = ChecksumField(*image);
    // A zero checksum, or a field outside the file, is left as it is; otherwise the new sum is
    // written little-endian.
    if (in.Has(field, 4) && in.U32(field) != 0) {
        uint32_t sum = PeChecksum(*image);
        for (int i = 0; i < 4; i++) (*image)[field + i] = static_cast<uint8_t>(sum >> (8 * i));
    }
}

bool IsLibraryImage(const std::vector<uint8_t>& image) {
    Reader in{image};
    // The PE header's offset is read from 0x3C; a file too short for that field reads the header
    // from offset 0.
    uint32_t pe = in.Has(0x3C, 4) ? in.U32(0x3C) : 0;
    const uint32_t kDll = 0x2000;  // IMAGE_FILE_DLL
    // Characteristics lies 22 bytes past the PE header's start, after the four-byte signature and
    // 18 bytes into the file header, so 24 bytes must be present.
    return in.Has(pe, 24) && (in.U16(pe + 22) & kDll) != 0;
}
